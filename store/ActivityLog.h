#pragma once

#include <juce_core/juce_core.h>

/** Appends one time-stamped line to vessa.log in the shared data folder.
    Callable from any thread; failures are silent. */
void appendLog (const juce::String& text);

/** The log restarts from empty once it has grown past this many bytes. */
constexpr juce::int64 maximumLogSize = 2097152;

/** Turns every lone line feed into CR LF, leaving existing CR LF pairs alone. */
juce::String withCrLf (const juce::String& text);
