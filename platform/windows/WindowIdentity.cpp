#include "platform/Platform.h"

namespace platform
{
    // Windows takes a window's application and icon from the executable (its icon
    // resource and JUCE's window class), so there is nothing to tell it.
    bool setWindowIdentity (void*, const juce::String&, const juce::String&, const std::vector<WindowIcon>&)
    {
        return true;
    }
}
