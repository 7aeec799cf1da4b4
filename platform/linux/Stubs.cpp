#include "platform/Platform.h"

// Operations whose Linux forms arrive with the features that need them.
namespace platform
{
    std::vector<DesktopEntry> scanDesktopEntries()                     { return {}; }
    DesktopEntry parseDesktopEntry (const juce::String&)                { return {}; }
    juce::StringArray splitCommandLine (const juce::String&)            { return {}; }
    ProcessOutcome runAndWait (const juce::String&, int)                { return { ProcessOutcome::Kind::startFailed, 38, 0 }; }
    bool startDetached (const juce::File&, const juce::StringArray&)   { return false; }
    bool makeExecutable (const juce::File&)                             { return false; }
    bool isInUse (const juce::File&)                                    { return false; }
    bool exchangePaths (const juce::File&, const juce::File&)           { return false; }
}
