#include "store/BackupRestore.h"
#include "store/BackupFolder.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/JobContext.h"
#include "store/Lv2Bundle.h"
#include "store/Lv2Detection.h"
#include "store/DurableFiles.h"
#include "store/FileNames.h"
#include "store/OutsideFiles.h"
#include "store/PackageInstall.h"
#include "store/Sha256.h"
#include "store/Text.h"
#include "platform/Platform.h"


namespace backups
{
    namespace
    {
        /** A failure worded here: the restore's own cases have no cause of their own. */
        engine::Outcome said (const juce::String& words)
        {
            return engine::Outcome::fail (engine::Cause::described, {}, words);
        }

        const char* const setAsideSuffix = ".zlv-old";
        const char* const noteName = ".restaurando";
        const char* const placesName = "lugares.txt";

        void logIfFailed (bool done, const juce::String& slug, const juce::String& what, const juce::File& entry)
        {
            if (! done)
                appendLog ("restaurar " + escapeControls (slug) + utf8 (": não consegui ") + what + " "
                           + escapeControls (entry.getFullPathName()));
        }

        /** A name in the product's backup folder for the copy a restore puts away, unused yet. */
        juce::String freshPreservedName (const juce::File& folder, const juce::String& bundle)
        {
            const auto base = bundle + preservedInfix + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");

            for (int n = 1; n < 1000; ++n)
                if (const auto name = n == 1 ? base : base + "-" + juce::String (n); ! isPresent (folder.getChildFile (name)))
                    return name;

            return {};
        }

        /** Every file the receipt lists is in the folder with its SHA-256: two versions of one
            bundle may have files of the same size and time, which the quick check takes for equal. */
        bool holdsExactly (const std::optional<receipts::Receipt>& receipt, const juce::String& bundle, const juce::File& folder)
        {
            if (! receipt || receipt->bundle != bundle || ! isOwnFolder (folder))
                return false;

            for (const auto& f : receipt->files)
            {
                const auto file = folder.getChildFile (f.path.replaceCharacter ('/', juce::File::getSeparatorChar()));

                if (f.sha256.startsWith ("->"))
                {
                    if (! file.isSymbolicLink() || "->" + file.getNativeLinkedTarget() != f.sha256)
                        return false;
                }
                else if (file.isSymbolicLink() || ! file.existsAsFile() || file.getSize() != f.size
                         || sha256OfFile (file, f.size) != f.sha256)
                {
                    return false;
                }
            }

            return true;
        }

        /** Puts the receipts where the bundles are: the installed bundle's in the receipts
            folder (naming its place), the backup's beside it; none where there is none. */
        void placeReceipts (const juce::File& target, const juce::File& backupRoot, const juce::File& receiptsFolder,
                            const juce::String& slug, const std::optional<receipts::Receipt>& forTarget,
                            const std::optional<receipts::Receipt>& forBackup)
        {
            if (forTarget)
            {
                auto receipt = *forTarget;
                receipt.path = target.getFullPathName();
                receipt.setAside.clear();
                logIfFailed (receipts::write (receiptsFolder, receipt), slug, "gravar o recibo em", receiptsFolder);
            }
            else
            {
                receipts::remove (receiptsFolder, slug);
            }

            if (forBackup)
                logIfFailed (keepReceipt (backupRoot, *forBackup), slug, "gravar o recibo em", folderOf (backupRoot, slug));
            else
                dropReceipt (backupRoot, slug);
        }

        /** After a stop: whichever of the three receipts (the two, and the one the note kept)
            holds a bundle's files exactly is that bundle's. */
        void settleReceipts (const juce::File& vst3Dir, const juce::File& backupRoot, const juce::File& receiptsFolder,
                             const juce::String& slug, const juce::String& bundle)
        {
            const auto folder = folderOf (backupRoot, slug);
            const auto target = vst3Dir.getChildFile (bundle);
            const std::optional<receipts::Receipt> found[] = { receipts::read (receiptsFolder, slug),
                                                               receipts::read (folder, slug),
                                                               receipts::read (folder.getChildFile (noteName), slug) };

            auto matchFor = [&] (const juce::File& bundleFolder) -> std::optional<receipts::Receipt> {
                for (const auto& receipt : found)
                    if (holdsExactly (receipt, bundle, bundleFolder))
                        return receipt;

                return std::nullopt;
            };

            placeReceipts (target, backupRoot, receiptsFolder, slug, matchFor (target), matchFor (folder.getChildFile (bundle)));
        }

        /** The note: the installed bundle's receipt, the VST3 folder and the three names (bundle,
            what comes in, where the installed one goes; empty when nothing is installed), on the disk first. */
        [[nodiscard]] bool writeNote (const juce::File& note, const std::optional<receipts::Receipt>& installed,
                                      const juce::StringArray& places)
        {
            if (! note.createDirectory())
                return false;

            if (installed && ! receipts::write (note, *installed))
                return false;

            return replaceFileDurably (note.getChildFile (placesName), places.joinIntoString ("\n") + "\n")
                   && platform::flushToDisk (note.getParentDirectory());
        }
    }

    //==============================================================================
    engine::Outcome restoreBundle (const BundleRestore& job)
    {
        auto step = [&job] (const char* name) {
            if (job.step != nullptr)
                job.step (name);
        };

        step ("restore:start");

        if (! isPlainFileName (job.slug) || ! isPlainFileName (job.bundle)
            || (job.preservedCopy.isNotEmpty() && ! isPreservedCopyOf (job.preservedCopy, job.bundle)))
            return said (utf8 ("Não há cópia guardada de ") + job.name + utf8 (" com esse nome."));

        if (job.progress != nullptr)
            job.progress (-1.0f, "Restaurando " + job.name + "...");

        const auto folder = folderOf (job.backupRoot, job.slug);
        const auto note = folder.getChildFile (noteName);
        const bool preserved = job.preservedCopy.isNotEmpty();
        const auto source = folder.getChildFile (preserved ? job.preservedCopy : job.bundle);
        const auto target = job.vst3Dir.getChildFile (job.bundle);
        const auto old = job.vst3Dir.getChildFile (job.bundle + setAsideSuffix);

        // What a stopped restore left is put in order before this one looks at anything.
        recoverInterruptedRestore (job.vst3Dir, job.backupRoot, job.receiptsFolder, job.slug);

        if (! isOwnFolder (source))
            return said (utf8 ("Não há cópia guardada de ") + job.name + utf8 (" para restaurar."));

        // The backup must still be the bundle its receipt describes, or it is no version Vessa knows.
        const auto kept = preserved ? std::nullopt : previousVersion (job.backupRoot, job.slug, job.bundle);

        if (! preserved && ! kept)
            return said (utf8 ("A cópia guardada de ") + job.name
                                       + utf8 (" mudou desde que foi guardada e não pode ser restaurada."));

        if (! job.vst3Dir.isDirectory() && job.vst3Dir.createDirectory().failed())
            return engine::Outcome::fail (engine::Cause::couldNotCreateFolder, job.vst3Dir);

        if (auto cleared = clearLeftovers (job.vst3Dir, job.slug, job.bundle, job.backupRoot, job.receiptsFolder); cleared.failed())
            return cleared;

        const bool installed = isPresent (target);

        if (installed)
            if (auto refused = refuseIfInUse ("restaurar", job.slug, job.name, target, job.notes); refused.failed())
                return refused;

        // Where the installed bundle goes: the backup's place when it is Vessa's own and the backup
        // comes in, else a preserved copy of its own (a bundle Vessa did not install is never deleted).
        const auto current = installed ? receipts::matching (job.receiptsFolder, job.slug, target) : std::nullopt;
        const auto putAwayName = ! installed              ? juce::String()
                                 : preserved || ! current ? freshPreservedName (folder, job.bundle)
                                                          : job.bundle;

        if (installed && putAwayName.isEmpty())
            return engine::Outcome::fail (engine::Cause::couldNotKeepForeignCopy, target);

        const auto putAway = folder.getChildFile (putAwayName);

        step ("restore:note");

        if (! writeNote (note, current,
                         { job.vst3Dir.getFullPathName(), job.bundle, source.getFileName(), putAwayName }))
        {
            (void) platform::deleteTree (note);
            return engine::Outcome::fail (engine::Cause::couldNotWrite, folder);
        }

        auto failWithNoteRemoved = [&note] (const engine::Outcome& result) {
            (void) platform::deleteTree (note);
            return result;
        };

        bool swapped = false;

        if (installed && job.allowExchange)
        {
            step ("restore:exchange");
            swapped = platform::exchangePaths (source, target);
        }

        if (swapped)
        {
            // The installed bundle now lies where the kept one was; a preserved copy's place
            // takes the name of the time it was put away.
            step ("restore:put-away");

            if (source != putAway)
                logIfFailed (platform::moveEntry (source, putAway), job.slug, "dar o nome certo a", source);
        }
        else
        {
            if (installed)
            {
                step ("restore:move-aside");

                if (! platform::moveEntry (target, old))
                    return failWithNoteRemoved (whyBundleCannotMove (target, job.name));
            }

            step ("restore:move-in");

            // A rename only: a backup on another file system than the VST3 folder cannot be swapped in.
            if (! platform::moveEntry (source, target))
            {
                if (installed)
                    logIfFailed (platform::moveEntry (old, target), job.slug, utf8 ("devolver ao lugar"), old);

                return failWithNoteRemoved (said (utf8 ("Não consegui mover ") + source.getFullPathName()
                                                                + " para " + target.getFullPathName()));
            }

            if (installed)
            {
                step ("restore:put-away");
                logIfFailed (platform::moveEntry (old, putAway), job.slug, "guardar", old);
            }
        }

        logIfFailed (platform::flushToDisk (job.vst3Dir), job.slug, utf8 ("gravar no disco a pasta"), job.vst3Dir);
        logIfFailed (platform::flushToDisk (folder), job.slug, utf8 ("gravar no disco a pasta"), folder);

        // The times stay as they were kept: they differ from the replaced bundle's anyway, so
        // hosts that cache their scan by modification time look again, and the receipt still
        // matches without hashing every file.
        step ("restore:receipts");

        // Each receipt goes with its bundle; the one the backup kept names the place it is in now.
        if (preserved)
            receipts::remove (job.receiptsFolder, job.slug);
        else
            placeReceipts (target, job.backupRoot, job.receiptsFolder, job.slug, kept, putAwayName == job.bundle ? current : std::nullopt);

        // Done only once the old bundle is away: otherwise the next start finishes it.
        if (! isPresent (old))
            (void) platform::deleteTree (note);

        appendLog ("restaurar " + escapeControls (job.slug) + ": " + escapeControls (source.getFullPathName()) + utf8 (" → ")
                   + escapeControls (target.getFullPathName())
                   + (installed ? "; o anterior em " + escapeControls (putAway.getFullPathName()) : juce::String()));

        if (job.notes != nullptr && installed && putAwayName != job.bundle)
            job.notes->keptIn = putAway;

        step ("restore:done");

        if (job.progress != nullptr)
            job.progress (1.0f, "Pronto");

        return engine::Outcome::ok();
    }

    void recoverInterruptedRestore (const juce::File& vst3Dir, const juce::File& backupRoot,
                                    const juce::File& receiptsFolder, const juce::String& slug)
    {
        if (! isPlainFileName (slug))
            return;

        const auto folder = folderOf (backupRoot, slug);
        const auto note = folder.getChildFile (noteName);

        if (! isOwnFolder (note))
            return;

        juce::StringArray places;
        places.addLines (readOutsideText (note.getChildFile (placesName), 64 * 1024));

        // Another VST3 folder's restore is finished by a job that works in that folder.
        if (places.size() >= 4 && places[0] != vst3Dir.getFullPathName())
            return;

        const auto bundle = places[1];
        const auto putAwayName = places[3];

        // A note without its names was cut before the swap began.
        if (places.size() >= 4 && isPlainFileName (bundle) && (putAwayName.isEmpty() || putAwayName == bundle
                                                                || isPreservedCopyOf (putAwayName, bundle)))
        {
            const auto target = vst3Dir.getChildFile (bundle);
            const auto old = vst3Dir.getChildFile (bundle + setAsideSuffix);
            const auto putAway = folder.getChildFile (putAwayName);

            // Stopped between the two renames: as it was. After the second: the old one goes where it was going.
            if (! isPresent (target) && isOwnFolder (old))
                logIfFailed (platform::moveEntry (old, target), slug, utf8 ("devolver ao lugar"), old);
            else if (isOwnFolder (old) && putAwayName.isNotEmpty() && ! isPresent (putAway))
                logIfFailed (platform::moveEntry (old, putAway), slug, "guardar", old);

            // A bundle that was not Vessa's, swapped into the backup's place, goes on to its own name.
            const auto backup = folder.getChildFile (bundle);

            if (places[2] == bundle && putAwayName.isNotEmpty() && putAwayName != bundle && isOwnFolder (backup)
                && ! isPresent (putAway) && ! holdsExactly (receipts::read (folder, slug), bundle, backup))
                logIfFailed (platform::moveEntry (backup, putAway), slug, "guardar", backup);

            if (isPresent (old))
                return;

            settleReceipts (vst3Dir, backupRoot, receiptsFolder, slug, bundle);
            appendLog ("restaurar " + escapeControls (slug) + utf8 (": concluída a restauração interrompida"));
        }

        (void) platform::deleteTree (note);
    }

    void recoverInterruptedRestores (const juce::File& vst3Dir, const juce::File& backupRoot, const juce::File& receiptsFolder)
    {
        for (const auto& entry : platform::walkTree (backupRoot, 2, 100000).entries)
            if (entry.isFolder && ! entry.isLink && entry.relativePath.endsWith (juce::String ("/") + noteName))
                recoverInterruptedRestore (vst3Dir, backupRoot, receiptsFolder, entry.relativePath.upToFirstOccurrenceOf ("/", false, false));
    }
}

namespace backups
{
    BundleRestore restoreFor (const engine::JobContext& context, const juce::String& preservedCopy,
                              std::function<void (const char* step)> step)
    {
        BundleRestore job;
        job.slug = context.product.slug;
        job.name = context.product.name;
        job.bundle = context.product.bundle;
        job.preservedCopy = preservedCopy;
        job.vst3Dir = context.settings.vst3Dir;
        job.backupRoot = sharedDataFolder().getChildFile ("backup");
        job.receiptsFolder = receipts::defaultFolder();
        job.progress = context.progress;
        job.step = std::move (step);
        job.notes = context.notes.get();
        return job;
    }

    engine::Outcome restoreProduct (const engine::JobContext& context, const juce::String& preservedCopy,
                                 std::function<void (const char* step)> step)
    {
        const auto& product = context.product;

        if (! product.isPlugin())
            return said (product.name + utf8 (" é instalado pelo seu próprio instalador e não tem versão anterior guardada."));

        const auto vst3 = restoreFor (context, preservedCopy, step);

        // A product with an LV2 bundle goes back in both formats, the LV2 one first (its backup
        // beside its own receipt key); when the VST3 one cannot, the LV2 one goes forward again.
        auto lv2 = vst3;
        lv2.slug = lv2ReceiptKey (product.slug);
        lv2.bundle = product.lv2Bundle;
        lv2.vst3Dir = lv2bundle::folderOf (context.settings);
        lv2.progress = nullptr;

        if (step != nullptr)
            lv2.step = [step] (const char* name) { step (("lv2:" + std::string (name)).c_str()); };

        const bool withLv2 = product.hasLv2() && preservedCopy.isEmpty() && isPlainFileName (product.lv2Bundle)
                             && previousVersion (lv2.backupRoot, lv2.slug, lv2.bundle).has_value();

        if (withLv2)
            if (auto restored = restoreBundle (lv2); restored.failed())
                return restored;

        auto restored = restoreBundle (vst3);

        if (restored.failed() && withLv2)
            if (auto back = restoreBundle (lv2); back.failed())
                appendLog ("restaurar " + escapeControls (lv2.slug) + utf8 (": não consegui devolver o LV2: ") + back.getErrorMessage());

        return restored;
    }
}
