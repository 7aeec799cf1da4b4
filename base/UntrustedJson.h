#pragma once

#include <juce_core/juce_core.h>

/*  The one way to read JSON that came from outside the program: answers, files,
    socket messages. juce::JSON::parse recurses once per level with no limit of its
    own, so a deep enough text overflows the stack; these readers refuse such a text
    (and one past a size limit, or bytes that are not strict UTF-8) as no JSON at all.
    juce::JSON::parse stays for text the program wrote itself in the same run.
*/

/** Real documents nest a handful of levels. */
constexpr int maximumJsonNesting = 256;

/** The deepest nesting of [ and { outside strings, counted the way JUCE's
    parser descends (both quote kinds open a string, a backslash escapes, and
    the character after a minus and its white space belongs to the number).
    INT_MAX when the text ends in such a minus: JUCE's parser would read on
    past the end of the text. */
int jsonNestingDepth (const juce::String& text);

/** juce::JSON::parse for text from outside: void when it nests deeper than
    maximumJsonNesting. A \\u escape pair for one character beyond U+FFFF (which
    is how juce::JSON writes one) reads as that character, not as two halves.
    An escaped NUL reads as escapedNulMarker. */
juce::var parseUntrustedJson (const juce::String& text);

/** The same for raw bytes: void when there are none or more than maxBytes. A byte
    that starts no strict UTF-8 sequence reads as escapedNulMarker. */
juce::var parseUntrustedJson (const void* data, size_t size, size_t maxBytes);

/** What an escaped NUL (\\u0000), and a byte that is not UTF-8, read as. JUCE's
    parser refuses a NUL for the whole text, so one bad value would lose everything
    around it; U+FFFF is a noncharacter no real text holds, so a reader can leave
    out just the item that held one. */
constexpr juce::juce_wchar escapedNulMarker = 0xffff;

/** True when a string anywhere in the value (keys aside) holds escapedNulMarker. */
bool holdsEscapedNul (const juce::var& value);
