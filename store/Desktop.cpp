#include "store/Desktop.h"
#include "platform/Platform.h"

namespace desktop
{
    bool showInFileManager (const juce::File& item)
    {
        return platform::openInFileManager (item);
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

    void withoutSystemFontScan (const std::function<void()>& createFaces)
    {
        platform::withoutSystemFontScan (createFaces);
    }
}
