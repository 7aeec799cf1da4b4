#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What Vessa knows about a bundle it installed itself: a record written after each
    zip installation, one file per product in the data folder's "recibos" folder.

    A bundle counts as Vessa's own only while a receipt of its product names its path
    and its fingerprint still matches the bundle on disk; anything else (a bundle put
    there by hand, another vendor's folder of the same name, a bundle changed since)
    is someone else's and is never deleted. */
namespace receipts
{
    struct Receipt
    {
        juce::String slug, bundle;
        juce::String path;          // the bundle folder's full path
        juce::String version;       // the catalogue version installed
        juce::String sha256;        // of the package
        juce::Time installedAt;
        juce::String fingerprint;   // fingerprintOf (the bundle) as the installation left it
        juce::String setAside;      // fingerprintOf the previous bundle, when it was Vessa's own and set aside
    };

    /** sharedDataFolder()/"recibos". */
    juce::File defaultFolder();

    /** A digest of the bundle's file list: each file's relative path, size and
        modification time. Empty for a path that is not a folder. */
    juce::String fingerprintOf (const juce::File& bundleFolder);

    /** Writes slug's receipt through a temporary file, replacing any earlier one. */
    [[nodiscard]] bool write (const juce::File& folder, const Receipt& receipt);

    /** slug's receipt, if there is a readable one. */
    std::optional<Receipt> read (const juce::File& folder, const juce::String& slug);

    void remove (const juce::File& folder, const juce::String& slug);

    /** slug's receipt when it describes exactly this bundle folder as it is now. */
    std::optional<Receipt> matching (const juce::File& folder, const juce::String& slug, const juce::File& bundleFolder);
}
