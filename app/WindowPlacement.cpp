#include "app/WindowPlacement.h"
#include "platform/Platform.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/OutsideFiles.h"
#include "store/Text.h"

namespace windowPlacement
{
    juce::File file()
    {
        return userDataFolder().getChildFile ("janela.txt");
    }

    bool restore (juce::ResizableWindow& window)
    {
        const auto saved = readOutsideText (file(), outsideCaps::windowPlace).trim();

        if (saved.isEmpty() || ! window.restoreWindowStateFromString (saved))
            return false;

        // A hand-edited or older file may hold a size the window would not allow itself.
        if (auto* limits = window.getConstrainer())
        {
            auto bounds = window.getBounds();
            bounds.setSize (juce::jlimit (limits->getMinimumWidth(), limits->getMaximumWidth(), bounds.getWidth()),
                            juce::jlimit (limits->getMinimumHeight(), limits->getMaximumHeight(), bounds.getHeight()));

            if (bounds != window.getBounds())
                window.setBounds (bounds);
        }

        return true;
    }

    bool save (juce::ResizableWindow& window)
    {
        // Through a temporary file: a crash mid-write leaves the last good line.
        return file().replaceWithText (window.getWindowStateAsString() + "\n");
    }
}

void applyDesktopIdentity (juce::ComponentPeer& peer, const juce::Image& icon)
{
    // Scaled once: JUCE makes several native windows for the one main window.
    static std::vector<platform::WindowIcon> icons;

    if (icons.empty() && icon.isValid())
    {
        for (int side : { 16, 24, 32, 48, 64, 128, 256 })
        {
            const auto scaled = icon.rescaled (side, side, juce::Graphics::highResamplingQuality);
            const juce::Image::BitmapData pixels (scaled, juce::Image::BitmapData::readOnly);

            platform::WindowIcon picture;
            picture.width = side;
            picture.height = side;
            picture.argb.reserve ((size_t) (side * side));

            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    picture.argb.push_back (pixels.getPixelColour (x, y).getARGB());

            icons.push_back (std::move (picture));
        }
    }

    // Without the names the desktop shows a generic icon; the window itself works.
    if (! platform::setWindowIdentity (peer.getNativeHandle(), identity::applicationId, icons))
        appendLog (utf8 ("janela: não foi possível dar à janela o nome e o ícone do programa"));
}
