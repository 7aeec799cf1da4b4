#pragma once

#include <juce_core/juce_core.h>

/** A value as JSON on one line, as juce::JSON::toString writes it, except that every
    control character in a string is written as "\u00XX". JUCE writes BEL as "\a",
    which no JSON parser takes, so a name holding one would make a script's whole
    document unreadable. */
juce::String toJsonText (const juce::var& value);
