#include "platform/Platform.h"

// On Windows JUCE's own rule (a named mutex and a message to the running window)
// hands a second start's command line over, quotes intact, so this class has
// nothing to add there.
namespace platform
{
    struct SingleInstance::Impl {};

    bool frameworkKeepsSingleInstance()
    {
        return true;
    }

    SingleInstance::SingleInstance (const juce::String&) {}
    SingleInstance::~SingleInstance() = default;

    bool SingleInstance::acquire()                  { return true; }
    bool SingleInstance::handOver (const juce::String&)  { return false; }
}
