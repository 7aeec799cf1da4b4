/*
 * Keeps the main window's place as one line of text and turns it back into bounds that fit the
 * monitors present. On the way in, restore() reads the file, parse() checks the line and fit()
 * moves the area onto a monitor; on the way out, save() writes what toLine() makes. parse() and
 * toLine() have to agree on the token order and on the word for a maximised window. Separately,
 * applyDesktopIdentity() gives a native window its names and icons.
 */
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

    std::optional<Place> parse (const juce::String& line)
    {
        auto tokens = juce::StringArray::fromTokens (line, false);
        tokens.removeEmptyStrings();

        Place place;

        // JUCE's own lines begin with "fs" when the window filled the screen.
        if (tokens[0] == "fs")
        {
            place.maximised = true;
            // With the mark gone, the four numbers stand at indices 0 to 3 in both forms of the
            // line.
            tokens.remove (0);
        }

        if (tokens.size() < 4)
            return std::nullopt;

        // A minus is let through because a monitor left of or above the primary one has negative
        // coordinates. Six characters, sign included, keep each number far inside int's range.
        for (int i = 0; i < 4; ++i)
            if (! tokens[i].trimCharactersAtStart ("-").containsOnly ("0123456789") || tokens[i].length() > 6)
                return std::nullopt;

        place.area = { tokens[0].getIntValue(), tokens[1].getIntValue(), tokens[2].getIntValue(), tokens[3].getIntValue() };
        // tokens[4] is an empty string when the line ends after the height, so the word may be
        // absent.
        place.maximised = place.maximised || tokens[4] == "maximizada";

        if (place.area.isEmpty())
            return std::nullopt;

        return place;
    }

    juce::String toLine (const Place& place)
    {
        const auto& a = place.area;
        return juce::String (a.getX()) + " " + juce::String (a.getY()) + " " + juce::String (a.getWidth()) + " "
             + juce::String (a.getHeight()) + (place.maximised ? " maximizada" : "");
    }

    // With one 1920 × 1080 monitor whose work area is 1920 × 1040, a 1200 × 800 area saved at
    // (3000, 100) overlaps nothing, goes to that monitor and lands at (720, 100), as x may be at
    // most 1920 - 1200.
    juce::Rectangle<int> fit (juce::Rectangle<int> saved, const std::vector<Monitor>& monitors, juce::Point<int> least)
    {
        const Monitor* home = nullptr;
        int covered = 0;

        for (auto& m : monitors)
        {
            const auto common = m.total.getIntersection (saved);

            // Starting from 0, a monitor that only touches the area does not count, and on a tie
            // the earlier one stays.
            if (const auto area = common.getWidth() * common.getHeight(); area > covered)
            {
                covered = area;
                home = &m;
            }
        }

        for (auto& m : monitors)
            if (home == nullptr && m.primary)
                home = &m;

        if (home == nullptr && ! monitors.empty())
            home = &monitors.front();

        if (home == nullptr)
            return saved;

        const auto work = home->work.isEmpty() ? home->total : home->work;
        // The work area's limit is applied last, so it wins over the least size. It also keeps
        // each jlimit range below from turning upside down.
        auto w = juce::jmin (juce::jmax (saved.getWidth(), least.x), work.getWidth());
        auto h = juce::jmin (juce::jmax (saved.getHeight(), least.y), work.getHeight());
        return { juce::jlimit (work.getX(), work.getRight() - w, saved.getX()),
                 juce::jlimit (work.getY(), work.getBottom() - h, saved.getY()), w, h };
    }

    std::vector<Monitor> monitorsNow()
    {
        std::vector<Monitor> monitors;

        for (auto& d : juce::Desktop::getInstance().getDisplays().displays)
            monitors.push_back ({ d.totalArea, d.userArea, d.isMain });

        return monitors;
    }

    std::optional<Place> restore (juce::ResizableWindow& window, juce::Point<int> least)
    {
        const auto place = parse (readOutsideText (file(), outsideCaps::windowPlace).trim());

        if (place.has_value())
        {
            // With the desktop's title bar the window has no border of its own, but just in case.
            const auto border = window.getContentComponentBorder();
            // The file holds the content area while setBounds() takes the whole window, hence the
            // border.
            window.setBounds (fit (border.addedTo (place->area), monitorsNow(), least));
        }

        // This is the area as saved, not as fitted; the window's own bounds hold the fitted one.
        return place;
    }

    bool save (const Place& place)
    {
        // Through a temporary file: a crash mid-write leaves the last good line.
        return file().replaceWithText (toLine (place) + "\n");
    }
}

void applyDesktopIdentity (juce::ComponentPeer& peer, const juce::Image& icon)
{
    // Scaled once: JUCE makes several native windows for the one main window.
    static std::vector<platform::WindowIcon> icons;

    // An invalid icon leaves the list empty, so a later call can still fill it; once filled, later
    // images are ignored.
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

            // Row by row from the top, so pixel (x, y) ends up at index y * side + x.
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    picture.argb.push_back (pixels.getPixelColour (x, y).getARGB());

            icons.push_back (std::move (picture));
        }
    }

    // Without the names the desktop shows a generic icon; the window itself works.
    if (! platform::setWindowIdentity (peer.getNativeHandle(), identity::applicationId, identity::applicationName, icons))
        appendLog (utf8 ("janela: não foi possível dar à janela o nome e o ícone do programa"));
}
