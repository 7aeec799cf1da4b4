/*
 * Passes the window's requests on to the platform layer or to JUCE and keeps no state. Only
 * openFolder and readFontFile add a rule of their own.
 */
#include "store/Desktop.h"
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

    juce::Array<juce::File> fontFilesFor (juce::juce_wchar character)
    {
        return platform::fontFilesFor (character);
    }

    juce::MemoryBlock readFontFile (const juce::File& fontFile)
    {
        juce::MemoryBlock data;

        // A read that breaks off can leave bytes behind, so the caller gets the whole file or
        // nothing.
        if (! fontFile.loadFileAsData (data))
            data.reset();

        return data;
    }

    void withoutSystemFontScan (const std::function<void()>& createFaces)
    {
        platform::withoutSystemFontScan (createFaces);
    }
}
