#pragma once

#include <juce_core/juce_core.h>

#include "store/BackupFolder.h"
#include "store/Failure.h"
#include "store/InstallReceipts.h"
#include "store/Job.h"

#include <functional>
#include <optional>

/** Going back to what a product's backup folder keeps (see BackupFolder.h): the version
    an update replaced, with the receipt it was installed with, or one of the copies of
    bundles Vessa did not install.

    A restore trades the kept bundle and the installed one: with the atomic exchange
    where the file system has it, else through the two renames of an installation
    (bundle".zlv-old" between them). The bundle it replaces takes the kept one's place:
    the backup becomes the version that was installed, so a second restore goes
    forward again, and a preserved copy's place takes a preserved copy of what was
    installed, never deleted. No download, no unpacking: the restored bundle is the
    kept one, file for file, and its receipt is the one it was installed with.

    Before the swap a note goes into backupRoot/slug/".restaurando": the receipt of the
    installed bundle and where it is going. A restore stopped at any point is finished
    from that note (recoverInterruptedRestores): the installed bundle is always the old
    one or the new one, and each receipt ends beside the bundle it describes. */
namespace backups
{
    /** One restore as plain values. preservedCopy empty: the backup. */
    struct BundleRestore
    {
        juce::String slug, name, bundle;
        juce::String preservedCopy;
        juce::File vst3Dir;
        juce::File backupRoot;
        juce::File receiptsFolder;
        bool allowExchange = true; // off: always the two renames

        std::function<void (float fraction, const juce::String& status)> progress;

        /** Before each step: "restore:start", "restore:note", then "restore:exchange" (the swap)
            or "restore:move-aside", "restore:move-in" (the two renames), then "restore:put-away",
            "restore:receipts", "restore:done". */
        std::function<void (const char* step)> step;
        JobNotes* notes = nullptr;
    };

    /** Runs the restore; fails with the message to show, and the installed bundle untouched. */
    [[nodiscard]] engine::Outcome restoreBundle (const BundleRestore& job);

    /** Finishes the restore of slug that a stop left half done, if its note is there. */
    void recoverInterruptedRestore (const juce::File& vst3Dir, const juce::File& backupRoot,
                                    const juce::File& receiptsFolder, const juce::String& slug);

    /** recoverInterruptedRestore for every product of the backups folder. Run at start-up. */
    void recoverInterruptedRestores (const juce::File& vst3Dir, const juce::File& backupRoot, const juce::File& receiptsFolder);
}

namespace engine
{
    struct JobContext;
}

namespace backups
{
    /** The restore a queued job does: the product, the VST3 folder and the progress of its
        context, the shared data folder's backups and receipts. */
    BundleRestore restoreFor (const engine::JobContext& context, const juce::String& preservedCopy,
                              std::function<void (const char* step)> step);

    /** A restore job's work: plug-ins only; an application installed by its own installer has no backup. */
    [[nodiscard]] engine::Outcome restoreProduct (const engine::JobContext& context, const juce::String& preservedCopy,
                                               std::function<void (const char* step)> step);
}
