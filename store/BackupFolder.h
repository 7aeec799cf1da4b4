#pragma once

#include <juce_core/juce_core.h>

#include "store/InstallReceipts.h"

#include <optional>

/** What a product's backup folder, backupRoot/slug, keeps: the version an update replaced
    at backupRoot/slug/bundle, with the receipt it was installed with beside it
    (backupRoot/slug/slug.json, sealed like every receipt), and the copies of bundles Vessa
    did not install, bundle".preservado-"date, which are never deleted. */
namespace backups
{
    /** What a preserved copy's name holds between the bundle and the date. */
    inline const char* const preservedInfix = ".preservado-";

    /** backupRoot/slug. */
    juce::File folderOf (const juce::File& backupRoot, const juce::String& slug);

    /** The backups folder beside a receipts folder: both live in the shared data folder. */
    juce::File rootBeside (const juce::File& receiptsFolder);

    /** A folder of this user's own, not a link: the only kind of entry a restore moves. */
    bool isOwnFolder (const juce::File& entry);

    /** The name is one of the bundle's preserved copies (a plain name, bundle".preservado-"...). */
    bool isPreservedCopyOf (const juce::String& name, const juce::String& bundle);

    /** The receipt kept with the backup, when the bundle there is still the one it describes. */
    std::optional<receipts::Receipt> previousVersion (const juce::File& backupRoot, const juce::String& slug,
                                                      const juce::String& bundle);

    /** The names of the preserved copies of the bundle in backupRoot/slug, newest first. */
    juce::StringArray preservedCopies (const juce::File& backupRoot, const juce::String& slug, const juce::String& bundle);

    /** The date and time in a preserved copy's name, as the page shows it ("03/12/2026 14:22");
        the name itself when it has none. */
    juce::String preservedCopyLabel (const juce::String& copyName);

    /** Keeps the receipt of the bundle an installation just moved into the backup. */
    [[nodiscard]] bool keepReceipt (const juce::File& backupRoot, const receipts::Receipt& receipt);

    /** Drops the backup's receipt, before the bundle it describes goes. */
    void dropReceipt (const juce::File& backupRoot, const juce::String& slug);
}
