/*
 * Builds and checks the paths under a product's backup folder, and decides from the disk alone
 * what there can be restored; nothing is cached between calls. A replaced version counts only
 * while its receipt still matches the bundle, whereas a preserved copy has no receipt and is known
 * by its name. keepReceipt and dropReceipt write and remove the receipt that previousVersion later
 * reads, so all three go through folderOf.
 */
#include "store/BackupFolder.h"
#include "store/FileNames.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace backups
{
    juce::File folderOf (const juce::File& backupRoot, const juce::String& slug)
    {
        return backupRoot.getChildFile (slug);
    }

    // The bare prefix with nothing after it is refused.
    bool isPreservedCopyOf (const juce::String& name, const juce::String& bundle)
    {
        return isPlainFileName (name) && name.startsWith (bundle + preservedInfix)
               && name.length() > bundle.length() + (int) std::strlen (preservedInfix);
    }

    bool isOwnFolder (const juce::File& entry)
    {
        const auto facts = platform::inspectEntry (entry);
        return facts.exists && facts.isFolder && ! facts.isLink && facts.ownedByCurrentUser;
    }

    // restoreFor builds the same "backup" name by itself, so the two must stay equal.
    juce::File rootBeside (const juce::File& receiptsFolder)
    {
        return receiptsFolder.getSiblingFile ("backup");
    }

    std::optional<receipts::Receipt> previousVersion (const juce::File& backupRoot, const juce::String& slug,
                                                      const juce::String& bundle)
    {
        // getChildFile follows ".." and accepts absolute paths, so both names are checked before
        // they are joined to the root.
        if (! isPlainFileName (slug) || ! isPlainFileName (bundle) || backupRoot.getFullPathName().isEmpty())
            return std::nullopt;

        const auto folder = folderOf (backupRoot, slug);
        const auto backup = folder.getChildFile (bundle);
        auto receipt = receipts::read (folder, slug);

        // The receipt is tested first because the later conditions read through it.
        if (! receipt || receipt->bundle != bundle || ! isOwnFolder (backup) || ! receipts::filesMatch (receipt->files, backup))
            return std::nullopt;

        return receipt;
    }

    juce::StringArray preservedCopies (const juce::File& backupRoot, const juce::String& slug, const juce::String& bundle)
    {
        juce::StringArray names;

        if (! isPlainFileName (slug) || ! isPlainFileName (bundle) || backupRoot.getFullPathName().isEmpty())
            return names;

        for (const auto& entry : platform::walkTree (folderOf (backupRoot, slug), 1, 10000).entries)
            if (entry.isFolder && ! entry.isLink && isPreservedCopyOf (entry.relativePath, bundle))
                names.add (entry.relativePath);

        // The date and time in the name sort as text.
        names.sort (false);
        // Ascending order puts "-142205-2" after "-142205", so reversing lists the later copy
        // first.
        std::reverse (names.begin(), names.end());
        return names;
    }

    juce::String preservedCopyLabel (const juce::String& copyName)
    {
        const auto stamp = copyName.fromLastOccurrenceOf (preservedInfix, false, false);

        // "20261203-142205", maybe with "-2" after it.
        if (stamp.length() < 15 || stamp[8] != '-' || ! stamp.substring (0, 8).containsOnly ("0123456789")
            || ! stamp.substring (9, 15).containsOnly ("0123456789"))
            return copyName;

        // "20261203-142205" gives 03, 12, 2026, 14 and 22; seconds are dropped, so copies from one
        // minute share a label.
        return stamp.substring (6, 8) + "/" + stamp.substring (4, 6) + "/" + stamp.substring (0, 4) + " "
               + stamp.substring (9, 11) + ":" + stamp.substring (11, 13);
    }

    bool keepReceipt (const juce::File& backupRoot, const receipts::Receipt& receipt)
    {
        return receipts::write (folderOf (backupRoot, receipt.slug), receipt);
    }

    // With the receipt gone, previousVersion no longer offers a bundle that is only partly
    // deleted.
    void dropReceipt (const juce::File& backupRoot, const juce::String& slug)
    {
        if (isPlainFileName (slug))
            receipts::remove (folderOf (backupRoot, slug), slug);
    }

}
