#pragma once

#include "platform/Platform.h"

#include <juce_core/juce_core.h>

/*  Files that came from outside the program, read through the platform's door
    (platform::readOutsideFile): never through a final link, never a FIFO, a device
    or a folder, never more than the caller's cap. A refused file reads as a missing
    one (empty text, void JSON), and the log names it and why.
*/

/** The caps of the files the program reads back. */
namespace outsideCaps
{
    constexpr juce::int64 settings = 1024 * 1024;
    constexpr juce::int64 receipt = 16 * 1024 * 1024;   // lists every file of a bundle
    constexpr juce::int64 windowPlace = 4096;
    constexpr juce::int64 desktopEntry = 1024 * 1024;
    constexpr juce::int64 font = 64 * 1024 * 1024;
}

/** The whole file as text (textFromBytes), empty when missing or refused. */
juce::String readOutsideText (const juce::File& file, juce::int64 maxBytes);

/** At most the first maxBytes of a file as text, for files whose useful part is
    near the top and whose size is not ours to trust. */
juce::String readOutsideTextHead (const juce::File& file, int maxBytes);

/** The whole file's bytes, or nothing when missing or refused. */
std::optional<juce::MemoryBlock> readOutsideBytes (const juce::File& file, juce::int64 maxBytes);

/** The file through parseUntrustedJson: void when missing, refused, too deep or not JSON. */
juce::var readOutsideJson (const juce::File& file, juce::int64 maxBytes);

/** The log's words for a refusal: "é um link", "não é um arquivo comum", ... */
juce::String describeOutsideRefusal (platform::OutsideRefusal refusal, juce::int64 cap);
