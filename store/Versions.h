#pragma once

#include <juce_core/juce_core.h>

/** The one version ordering of the program: -1 if a is older than b, 0 if equal,
    1 if newer. Tokens split at "." and "-", each read as the C library's atoi does. */
int compareVersions (const juce::String& a, const juce::String& b);
