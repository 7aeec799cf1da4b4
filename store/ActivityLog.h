#pragma once

#include <juce_core/juce_core.h>

/** Appends one time-stamped line to vessa.log in the shared data folder.
    Callable from any thread; failures are silent. */
void appendLog (const juce::String& text);

/** Logs why a request got no usable answer (libcurl's reason), which the user's
    message leaves out: "falha de conexão " + the address without its query or
    any user name + ": " + the reason. */
void logConnectionFailure (const juce::String& url, const juce::String& reason);

/** The log restarts from empty once it has grown past this many bytes. */
constexpr juce::int64 maximumLogSize = 2097152;

/** Turns every lone line feed into CR LF, leaving existing CR LF pairs alone. */
juce::String withCrLf (const juce::String& text);

/** Text from outside (the store's answers, package contents, names typed or given on
    the command line) as it may go into the log or onto standard output: line breaks,
    escape and every other control character written out as "\n", "\r", "\t" or
    "\x1b" (C1 controls, the Unicode line separators, the bidirectional controls and
    the zero-width characters and byte-order mark as "\u202e"), so that no text can
    start a line of its own, drive the terminal or show itself other than it is. */
juce::String escapeControls (const juce::String& text);
