#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What Vessa knows about a bundle it installed itself: a record written after each
    zip installation, one file per product in the data folder's "recibos" folder.

    A receipt is sealed with a MAC under a key of the user's own, so one written by
    hand (or by another program) is not Vessa's. It lists the files the package
    unpacked, with their sizes and SHA-256. A bundle counts as Vessa's own only while
    a sealed receipt of its product names its path and every one of those files is
    still there unchanged; files the plug-in added since (a licence, presets, a cache)
    do not count. Anything else is someone else's and is never deleted. */
namespace receipts
{
    /** One entry the package unpacked: a file, or a link (sha256 then holds "->" and its target). */
    struct PackageFile
    {
        juce::String path;          // below the bundle folder, '/' between the parts
        juce::int64 size = 0;
        juce::String sha256;
        juce::int64 modifiedMs = 0; // as installed; a file with the same size and time is not hashed again
    };

    struct Receipt
    {
        juce::String slug, bundle;
        juce::String path;          // the bundle folder's full path
        juce::String version;       // the catalogue version installed
        juce::String sha256;        // of the package
        juce::Time installedAt;
        juce::String fingerprint;   // fingerprintOf (the bundle) as the installation left it
        juce::String setAside;      // fingerprintOf the previous bundle, when it was Vessa's own and set aside
        std::vector<PackageFile> files; // empty in write(): the bundle's at path as they are now
    };

    /** sharedDataFolder()/"recibos". */
    juce::File defaultFolder();

    /** A digest of the bundle's whole file list: each entry's relative path, size and
        modification time. Empty for a path that is not a folder, or a tree past the
        walk's caps. */
    juce::String fingerprintOf (const juce::File& bundleFolder);

    /** Every file and link of the bundle with its size and SHA-256; none when the
        bundle is no folder or the walk hit its caps. */
    std::optional<std::vector<PackageFile>> packageFilesOf (const juce::File& bundleFolder);

    /** True when every listed file is in the bundle unchanged (a file whose time
        alone changed counts as unchanged once its SHA-256 is checked). */
    bool filesMatch (const std::vector<PackageFile>& files, const juce::File& bundleFolder);

    /** The relative paths of the bundle's files that are not among the listed ones. */
    juce::StringArray filesAddedTo (const std::vector<PackageFile>& files, const juce::File& bundleFolder);

    /** Writes slug's receipt, sealed, through a temporary file, replacing any earlier one. */
    [[nodiscard]] bool write (const juce::File& folder, const Receipt& receipt);

    /** slug's receipt, if there is a readable one whose seal holds. */
    std::optional<Receipt> read (const juce::File& folder, const juce::String& slug);

    void remove (const juce::File& folder, const juce::String& slug);

    /** slug's receipt when it describes this bundle folder: its path, and the package's
        files unchanged in it. */
    std::optional<Receipt> matching (const juce::File& folder, const juce::String& slug, const juce::File& bundleFolder);

    /** Receipts written before they were sealed: each one whose bundle still matches its
        old fingerprint is sealed, once, the first time this runs for the folder; after
        that an unsealed receipt is never trusted. Returns how many were sealed. */
    int sealEarlierReceipts (const juce::File& folder);
}
