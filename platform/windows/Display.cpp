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
}
