#pragma once

#include <juce_core/juce_core.h>

/** Replaces a file's contents so that a power cut leaves either the old file or the
    whole new one: the text goes to a hidden file beside it, which is written to disk
    with its folder before the rename that publishes it, and the folder again after.
    False when any step failed; the old file is then untouched. */
[[nodiscard]] bool replaceFileDurably (const juce::File& file, const juce::String& text);

/** Renames a finished file of one folder over another name there, durably in the same
    way: the file and the folder reach the disk before the rename, the folder after. */
[[nodiscard]] bool publishFileDurably (const juce::File& finished, const juce::File& destination);
