#include "platform/Platform.h"

namespace platform
{
    // A Linux program writes to the terminal it was started from as it is.
    void attachParentConsole() {}

    juce::StringArray programArguments (int argc, char** argv)
    {
        juce::StringArray arguments;

        for (int i = 1; i < argc; ++i)
            arguments.add (juce::String::fromUTF8 (argv[i]));

        return arguments;
    }
}
