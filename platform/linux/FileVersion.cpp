#include "platform/Platform.h"

namespace platform
{
    // Linux executables carry no version resource.
    juce::String readFileVersion (const juce::File&)              { return "?"; }
    juce::String applicationExecutableName (const juce::String& bundle)  { return bundle; }
}
