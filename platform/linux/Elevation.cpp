#include "platform/Platform.h"

// Linux has no elevation prompt: the client runs as the user.
namespace platform
{
    bool isElevationAvailable()                      { return false; }
    bool isElevated()                                { return false; }
    bool restartElevated (const juce::String&)       { return false; }
}
