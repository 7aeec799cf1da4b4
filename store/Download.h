#pragma once

#include <juce_core/juce_core.h>

/** A byte count as the screens show it: whole kilobytes below one megabyte
    (at least "1 KB"), otherwise megabytes with one decimal and a decimal comma. */
juce::String formatSize (juce::int64 bytes);

/** One number with exactly one decimal, halves rounded up, and a decimal comma. */
juce::String formatOneDecimal (double value);

/** What the progress bar and the status text show while a package arrives. */
struct TransferProgress
{
    float fraction = -1.0f;     // 0 to 0.9 of the whole job, or -1 when the size is unknown
    juce::String status;
};

/** The progress after `received` of `total` bytes (total 0: unknown) in `elapsedSeconds`;
    the rate appears only after the first 0.2 s. */
TransferProgress transferProgress (juce::int64 received, juce::int64 total, double elapsedSeconds);

/** The name a package is stored under in the downloads folder: the ticket's
    file name made legal for the file system, or an empty string when nothing
    usable is left of it (empty, ".", "..", or anything that would not name a
    plain file directly inside the folder). */
juce::String packageFileName (const juce::String& ticketFile);
