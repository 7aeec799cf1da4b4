#pragma once

#include "store/TufUpdate.h"

/** Where the signed metadata a client trusts for one server is kept: a folder of
    the data folder per server and first root, so that naming another root file
    starts a walk of its own. Each file is written through the durable-file path,
    so a power cut leaves the old one or the whole new one. */
namespace tuf
{
    /** The folder for a server (its URL) anchored at the given first root. */
    juce::File trustFolderFor (const juce::File& dataFolder, const juce::String& server, const juce::MemoryBlock& firstRoot);

    /** What the folder holds, verified again, or the first root when it holds
        nothing usable. Fails only when the first root itself does not verify. */
    [[nodiscard]] juce::Result loadTrust (const juce::File& folder, const juce::MemoryBlock& firstRoot, TrustedMetadata& trusted);

    /** Writes what changed since before (the files are compared); false when a write failed. */
    [[nodiscard]] bool saveTrust (const juce::File& folder, const TrustedMetadata& before, const TrustedMetadata& now);
}
