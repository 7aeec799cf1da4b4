#pragma once

#include <juce_core/juce_core.h>

/** The client's command line: the raw parameter string and its arguments. */
struct CommandLine
{
    /** Splits at spaces, tabs, CR and LF, a double-quoted stretch staying one
        argument; then surrounding quotes are removed from each argument. Runs of
        separators give no empty arguments. */
    static CommandLine parse (const juce::String& parameters);

    /** True when an argument equals the option exactly. */
    bool has (const juce::String& option) const;

    /** The n-th value after the option (0 = the first); empty when missing. */
    juce::String value (const juce::String& option, int n = 0) const;

    /** The test runs are recognised by a substring test on the raw string. */
    bool isTestRun() const;

    juce::String raw;
    juce::StringArray args;
};
