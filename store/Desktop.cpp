#include "store/Desktop.h"
#include "store/OutsideFiles.h"
#include "platform/Platform.h"

namespace desktop
{
    bool showInFileManager (const juce::File& item)
    {
        return platform::openInFileManager (item);
    }

    bool openFolder (const juce::File& folder)
    {
        // The checks run left to right, so an empty path, a missing folder or a plain file never
        // reaches the file manager.
        return folder.getFullPathName().isNotEmpty() && folder.isDirectory() && platform::openInFileManager (folder);
    }

    bool chooseFolder (void* nativeWindow, const juce::String& title, const juce::File& start,
                       std::function<void (std::optional<juce::File>)> done)
    {
        return platform::chooseFolderOnDesktop (nativeWindow, title, start, std::move (done));
    }

    juce::File homeFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    juce::File defaultPluginFolder()
    {
        return platform::defaultVst3Folder();
    }

    double scaleHint()
    {
        return platform::desktopScaleHint();
    }

    juce::Array<juce::File> fontFilesFor (juce::juce_wchar character, bool bold)
    {
        return platform::fontFilesFor (character, bold);
    }

    juce::MemoryBlock readFontFile (const juce::File& fontFile)
    {
        // Font packages often link a face from another folder; the path itself comes
        // from the system's font list, so its links are followed, a few deep.
        auto target = fontFile;

        for (int i = 0; i < 8 && target.isSymbolicLink(); ++i)
            target = target.getLinkedTarget();

        auto data = readOutsideBytes (target, outsideCaps::font);
        return data ? std::move (*data) : juce::MemoryBlock();
    }

    void withoutSystemFontScan (const std::function<void()>& createFaces)
    {
        platform::withoutSystemFontScan (createFaces);
    }
}
