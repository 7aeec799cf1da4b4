#include "platform/Platform.h"

namespace platform
{
    // The framework's chooser on Windows is the system's own dialog, owned by the window.
    bool chooseFolderOnDesktop (void*, const juce::String&, const juce::File&, std::function<void (std::optional<juce::File>)>)
    {
        return false;
    }
}
