#include "platform/Platform.h"

namespace platform
{
    // A Windows GUI program always has its desktop.
    bool hasGraphicalSession()
    {
        return true;
    }

    // JUCE reads each monitor's scale from Windows itself (the manifest makes the
    // program per-monitor aware), so there is nothing to add.
    double desktopScaleHint()
    {
        return 0.0;
    }

    // Windows takes a window's application and icon from the executable (its icon
    // resource and JUCE's window class), so there is nothing to tell it.
    bool setWindowIdentity (void*, const juce::String&, const juce::String&, const std::vector<WindowIcon>&)
    {
        return true;
    }
}
