#include "store/PackageInstall.h"
#include "store/ActivityLog.h"
#include "store/BackupFolder.h"
#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
#include "store/PackagePaths.h"
#include "store/Text.h"
#include "store/ZipExtract.h"
#include "platform/Platform.h"

#include <cstring>

using engine::Cause;
using engine::Failure;
using engine::Outcome;

juce::String inUseMessage (const juce::String& productName)
{
    return engine::describe ({ Cause::inUse, {}, productName });
}

namespace
{
    const char* const oldSuffix = ".zlv-old";
    const char* const stagingPrefix = ".zlv-staging-";
    const char* const stagedSuffix = ".zlv-new";

    /** A step that tidies up or puts things back. The job goes on with its own
        result (or already fails with the first cause), so a step that fails too
        only goes to the log. */
    void logIfFailed (bool done, const juce::String& slug, const juce::String& what, const juce::File& entry)
    {
        if (! done)
            appendLog ("instalar " + escapeControls (slug) + utf8 (": não consegui ") + what + " "
                       + escapeControls (entry.getFullPathName()));
    }

    /** A stop between moving the installed bundle aside and moving the new one in
        leaves nothing at the target; the bundle set aside is the installed one. */
    void restoreSetAside (const juce::String& slug, const juce::File& target, const juce::File& old)
    {
        if (! isPresent (target) && isPresent (old) && platform::inspectEntry (old).ownedByCurrentUser)
            logIfFailed (platform::moveEntry (old, target), slug, utf8 ("devolver ao lugar"), old);
    }

    [[nodiscard]] Outcome notOurs (const juce::File& entry)
    {
        return Outcome::fail (Cause::notOwnedByUser, entry);
    }

    [[nodiscard]] Outcome busyElsewhere()
    {
        return Outcome::fail (Cause::otherWindowInstalling);
    }

    /** Removes what an earlier job left of a staging, old or trash entry; only this
        user's own entries are touched, and a link is never followed. */
    [[nodiscard]] Outcome removeLeftover (const juce::File& entry, bool mustBeFolder)
    {
        const auto facts = platform::inspectEntry (entry);

        if (! facts.exists)
            return Outcome::ok();

        if (! facts.ownedByCurrentUser || (mustBeFolder && facts.isLink))
            return notOurs (entry);

        if (! platform::deleteTree (entry))
            return Outcome::fail (Cause::noPermissionToRemove, entry);

        return Outcome::ok();
    }

    /** A staging folder that no live process holds locked is a leftover and goes. */
    [[nodiscard]] Outcome clearStaging (const juce::File& staging)
    {
        const auto facts = platform::inspectEntry (staging);

        if (! facts.exists)
            return Outcome::ok();

        // The lock stays taken while the folder goes, so its owner cannot start on it meanwhile.
        platform::ExclusiveLock probe (staging);

        if (facts.isFolder && ! facts.isLink && facts.ownedByCurrentUser && ! probe.tryAcquire())
            return busyElsewhere();

        return removeLeftover (staging, true);
    }

    /** The staging folder of one installation, locked by this process while it lives, so
        another process (or a later start) knows it is not a leftover. */
    struct Staging
    {
        explicit Staging (const juce::File& f) : folder (f), lock (f) {}

        /** Clears a leftover and makes the folder afresh, this user's own. */
        [[nodiscard]] Outcome create()
        {
            if (auto cleared = clearStaging (folder); cleared.failed())
                return cleared;

            if (folder.createDirectory().failed())
                return Outcome::fail (Cause::noPermissionToWrite, folder.getParentDirectory());

            if (! lock.tryAcquire())
                return busyElsewhere();

            const auto facts = platform::inspectEntry (folder);

            if (! facts.isFolder || facts.isLink || ! facts.ownedByCurrentUser)
                return notOurs (folder);

            return Outcome::ok();
        }

        void remove()
        {
            // Best effort: a staging folder left behind is cleared at the start of the next job.
            (void) platform::deleteTree (folder);
            lock.release();
        }

        juce::File folder;
        platform::ExclusiveLock lock;
    };

    /** A bundle set aside by an earlier job that stopped, with the new one already in
        place: deleted when it is the one the receipt describes, else kept in the backups. */
    [[nodiscard]] Outcome clearSetAside (const juce::File& old, const juce::String& slug,
                                              const juce::File& backupRoot, const juce::File& receiptsFolder)
    {
        const auto facts = platform::inspectEntry (old);

        if (! facts.exists || ! facts.ownedByCurrentUser)
            return removeLeftover (old, false);

        // Vessa's own: the bundle the receipt describes, or the one its installation set aside.
        const auto receipt = receipts::read (receiptsFolder, slug);
        const auto fingerprint = receipts::fingerprintOf (old);

        if (receipt && fingerprint.isNotEmpty()
            && (receipt->fingerprint == fingerprint || receipt->setAside == fingerprint
                || receipts::filesMatch (receipt->files, old)))
            return removeLeftover (old, false);

        if (! keepForeignBundle ("instalar", slug, old, backupRoot))
            return Outcome::fail (Cause::noPermissionToMove, old);

        return Outcome::ok();
    }

    /** Copies the files added to the installed bundle since its receipt into the staged
        one, each where the new package has nothing; a link goes as a link. */
    [[nodiscard]] Outcome carryAddedFiles (const juce::String& slug, const std::vector<receipts::PackageFile>& files,
                                           const juce::File& installed, const juce::File& staged)
    {
        juce::StringArray carried;

        for (const auto& path : receipts::filesAddedTo (files, installed))
        {
            const auto from = installed.getChildFile (path);
            const auto to = staged.getChildFile (path);

            if (isPresent (to))
                continue;

            if (! to.getParentDirectory().createDirectory() || ! platform::copyEntry (from, to))
                return Outcome::fail (Cause::couldNotCarryFile, from);

            carried.add (path);
        }

        if (carried.isEmpty())
            return Outcome::ok();

        if (! platform::flushTreeToDisk (staged))
            return Outcome::fail (Cause::couldNotWrite, staged);

        appendLog ("instalar " + escapeControls (slug) + utf8 (": mantidos da versão anterior: ")
                   + escapeControls (carried.joinIntoString (", ")));
        return Outcome::ok();
    }

    juce::File orDefault (const juce::File& folder, const juce::File& fallback)
    {
        return folder.getFullPathName().isNotEmpty() ? folder : fallback;
    }
}

Outcome refuseIfInUse (const juce::String& verb, const juce::String& slug,
                       const juce::String& productName, const juce::File& bundle, JobNotes* notes)
{
    const auto users = platform::findFolderUsers (bundle);

    if (users.empty())
        return Outcome::ok();

    // Any program can name itself, and the names come from the store: written out as plain text.
    juce::StringArray holders;

    for (const auto& user : users)
        holders.add (escapeControls (user.programName) + " (pid " + juce::String (user.processId) + ")");

    appendLog (verb + " " + escapeControls (slug) + ": " + escapeControls (bundle.getFullPathName()) + " aberto por "
               + holders.joinIntoString (", "));

    if (notes != nullptr)
        notes->holders = holders;

    return Outcome::fail (Cause::inUse, {}, productName);
}

juce::String keptInBackupMessage (const juce::File& keptIn)
{
    return utf8 ("não foi instalado pelo Vessa; foi guardado em ") + escapeControls (keptIn.getFullPathName())
           + " em vez de apagado";
}

juce::String holdersLine (const juce::StringArray& holders)
{
    return holders.isEmpty() ? juce::String() : "Aberto por: " + holders.joinIntoString (", ");
}

bool stampInstallTime (const juce::File& bundle)
{
    const auto now = juce::Time::getCurrentTime();
    bool stamped = true;

    for (const auto& folder : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false))
    {
        if (folder.getFileName() == "Resources" || folder.isSymbolicLink())
            continue;

        for (const auto& binary : folder.findChildFiles (juce::File::findFiles, false))
            if (! binary.isSymbolicLink())
                stamped = platform::setModificationTime (binary, now) && stamped;

        stamped = platform::setModificationTime (folder, now) && stamped;
    }

    return platform::setModificationTime (bundle, now) && stamped;
}

bool keepForeignBundle (const juce::String& verb, const juce::String& slug,
                        const juce::File& bundle, const juce::File& backupRoot, juce::File* keptIn,
                        const juce::String& why)
{
    const auto folder = backupRoot.getChildFile (slug);

    // A bundle already set aside is named, and logged, by the place it was installed at.
    const auto bundleName = bundle.getFileName().endsWith (oldSuffix)
                                ? bundle.getFileName().dropLastCharacters ((int) std::strlen (oldSuffix))
                                : bundle.getFileName();
    const auto installedAt = bundle.getSiblingFile (bundleName);
    const auto base = bundleName + ".preservado-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    bool kept = false;
    juce::File destination;

    // Named by the time it was kept. A name already taken is skipped, and the move never
    // replaces one; across file systems it is a copy on disk before the original goes.
    if (folder.isDirectory() || folder.createDirectory().wasOk())
    {
        for (int n = 1; n < 1000 && ! kept; ++n)
        {
            destination = folder.getChildFile (n == 1 ? base : base + "-" + juce::String (n));

            if (isPresent (destination))
                continue;

            kept = platform::moveToAnyFolder (bundle, destination);

            if (! kept)
                break;
        }
    }

    if (kept && ! platform::flushToDisk (folder))
        appendLog (verb + " " + escapeControls (slug) + utf8 (": não consegui gravar no disco a pasta ")
                   + escapeControls (folder.getFullPathName()));

    const auto reason = why.isNotEmpty() ? " " + why : utf8 (" não foi instalado pelo Vessa");
    appendLog (verb + " " + escapeControls (slug) + ": " + escapeControls (installedAt.getFullPathName())
               + (kept ? reason + "; guardado em " + escapeControls (destination.getFullPathName())
                       : reason + utf8 (" e não pôde ser guardado; ficou onde estava")));

    if (kept && keptIn != nullptr)
        *keptIn = destination;

    return kept;
}

bool isPresent (const juce::File& entry)
{
    return entry.exists() || entry.isSymbolicLink();
}

Outcome whyBundleCannotMove (const juce::File& entry, const juce::String& productName,
                             const std::optional<Failure>& otherwise)
{
    // Only a process that really holds the bundle makes it "in use".
    if (platform::isInUse (entry))
        return Outcome::fail (Cause::inUse, {}, productName);

    if (! platform::mayMoveOrDelete (entry))
        return Outcome::fail (Cause::noPermissionToMove, entry);

    return Outcome::fail (otherwise.value_or (Failure { Cause::couldNotMove, entry, {} }));
}

juce::File stagingFolderFor (const juce::File& vst3Dir, const juce::String& slug)
{
    return vst3Dir.getChildFile (stagingPrefix + slug);
}

Outcome clearLeftovers (const juce::File& vst3Dir, const juce::String& slug, const juce::String& bundle,
                             const juce::File& backupRoot, const juce::File& receiptsFolder)
{
    if (! isPlainFileName (slug) || ! isPlainFileName (bundle) || ! vst3Dir.isDirectory())
        return Outcome::ok();

    if (auto cleared = clearStaging (stagingFolderFor (vst3Dir, slug)); cleared.failed())
        return cleared;

    const auto target = vst3Dir.getChildFile (bundle);
    const auto old = setAsideFolderFor (vst3Dir, bundle).getChildFile (bundle + oldSuffix);
    restoreSetAside (slug, target, old);

    if (auto cleared = clearSetAside (old, slug, orDefault (backupRoot, sharedDataFolder().getChildFile ("backup")),
                                      orDefault (receiptsFolder, receipts::defaultFolder()));
        cleared.failed())
        return cleared;

    return removeLeftover (setAsideFolderFor (vst3Dir, bundle).getChildFile (bundle + removalSuffix), false);
}

juce::File setAsideFolderFor (const juce::File& pluginFolder, const juce::String& bundle)
{
    return bundle.endsWith (".lv2") ? pluginFolder.getChildFile (lv2AsideFolderName) : pluginFolder;
}

void recoverInterruptedInstalls (const juce::File& vst3Dir)
{
    const juce::String suffix (oldSuffix);

    // Listed first, so nothing is renamed while the folder is being read. LV2 bundles are
    // set aside in a folder of their own.
    for (const auto& folder : { vst3Dir, vst3Dir.getChildFile (lv2AsideFolderName) })
    {
        for (const auto& old : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*" + suffix))
        {
            const auto bundle = old.getFileName().dropLastCharacters (suffix.length());

            if (isPlainFileName (bundle) && setAsideFolderFor (vst3Dir, bundle) == folder)
                restoreSetAside (bundle, vst3Dir.getChildFile (bundle), old);
        }
    }
}

void removeAbandonedStaging (const juce::File& vst3Dir)
{
    for (const auto& staging : vst3Dir.findChildFiles (juce::File::findDirectories, false, juce::String (stagingPrefix) + "*"))
    {
        // Another user's entry, a link or a folder a running job holds stays as it is.
        const auto facts = platform::inspectEntry (staging);

        // Best effort: one that will not go now is tried again, and reported, at the next job of its product.
        if (facts.isFolder && ! facts.isLink && facts.ownedByCurrentUser)
            (void) clearStaging (staging);
    }
}

Outcome installBundle (const BundleInstall& job)
{
    auto step = [&job] (const char* name) {
        if (job.step != nullptr)
            job.step (name);
    };

    step ("package:start");

    if (job.progress != nullptr)
        job.progress (0.92f, "Instalando " + job.name + " " + job.version + "...");

    // Both names become paths below the VST3 and backup folders; anything but a plain
    // name could reach outside them (the catalogue should never let one through).
    if (! isPlainFileName (job.bundle))
        return Outcome::fail (Cause::packageLacksBundle, {}, job.bundle);

    if (! isPlainFileName (job.slug))
        return Outcome::fail (Cause::invalidPackage);

    step ("package:folder");
    const auto& vst3 = job.vst3Dir;
    const auto receiptsFolder = orDefault (job.receiptsFolder, receipts::defaultFolder());

    if (! vst3.isDirectory() && vst3.createDirectory().failed())
        return Outcome::fail (Cause::couldNotCreateFolder, vst3);

    step ("package:clear-staging");
    const auto target = vst3.getChildFile (job.bundle);
    const auto aside = setAsideFolderFor (vst3, job.bundle);
    const auto old = aside.getChildFile (job.bundle + oldSuffix);
    Staging staging (stagingFolderFor (vst3, job.slug));

    if (! job.leftoversCleared)
        if (auto cleared = clearLeftovers (vst3, job.slug, job.bundle, job.backupRoot, receiptsFolder); cleared.failed())
            return cleared;

    // Paths the file system cannot hold would install, but never leave again.
    juce::Array<PackagePlace> places;
    places.add ({ staging.folder, {}, {} });
    places.add ({ staging.folder, job.bundle, job.bundle + stagedSuffix });
    places.add ({ aside, job.bundle, job.bundle + oldSuffix });
    places.add ({ aside, job.bundle, job.bundle + removalSuffix });

    if (job.keepBackup)
        places.add ({ job.backupRoot.getChildFile (job.slug), job.bundle, {} });

    // Read from the package's directory before a byte is written: the bundle must be at the
    // top and alone, so that the staged suffix keeps every name a host looks for out of sight.
    juce::StringArray innerModules;

    if (auto layout = zipextract::checkBundleLayout (job.packageFile, job.layoutBundle.isNotEmpty() ? job.layoutBundle : job.bundle,
                                                     innerModules);
        layout.failed())
        return layout;

    // The Windows modules named are the VST3 bundle's.
    if (job.layoutBundle.isNotEmpty())
        innerModules.clear();

    if (auto fits = checkPackagePathsFit (job.packageFile, places); fits.failed())
        return fits;

    if (auto created = staging.create(); created.failed())
        return created;

    auto failWithStagingRemoved = [&staging] (const Outcome& result) {
        staging.remove();
        return result;
    };

    auto fail = [&] (Cause cause, const juce::File& path = {}, const juce::String& detail = {}) {
        return failWithStagingRemoved (Outcome::fail (cause, path, detail));
    };

    // Unpacked under names that do not end in ".vst3", so no host takes it for a plug-in.
    step ("package:unpack");
    const auto unpacked = zipextract::extract (job.packageFile, staging.folder, job.threads, stagedSuffix, job.shouldStop);

    if (unpacked.kind == zipextract::Outcome::Kind::notAnArchive)
        return fail (Cause::invalidPackage);

    if (unpacked.kind == zipextract::Outcome::Kind::stopped)
        return fail (Cause::cancelled);

    if (! unpacked.wasOk())
        return fail (Cause::unpackFailed, {}, unpacked.error);

    step ("package:check");
    const auto staged = staging.folder.getChildFile (job.bundle + stagedSuffix);

    if (! staged.isDirectory() || staged.isSymbolicLink())
        return fail (Cause::packageLacksBundle, {}, job.bundle);

    // Hosts that cache a scan by modification time must see this as a new bundle.
    step ("package:stamp");
    if (! stampInstallTime (staged))
        appendLog ("instalar " + escapeControls (job.slug) + utf8 (": a data de modificação de ")
                   + escapeControls (staged.getFullPathName()) + utf8 (" não mudou; um host pode não ver a atualização"));
    auto fingerprint = receipts::fingerprintOf (staged);
    auto packageFiles = receipts::packageFilesOf (staged);

    if (! packageFiles)
        return fail (Cause::invalidPackage);

    // Every file and folder of the new bundle reaches the disk before a rename publishes
    // it, so a power cut never leaves a bundle of empty files at the target.
    if (! platform::flushTreeToDisk (staging.folder, job.shouldStop))
        return job.shouldStop != nullptr && job.shouldStop() ? fail (Cause::cancelled)
                                                             : fail (Cause::couldNotWrite, staging.folder);

    // What earlier jobs left was cleared before the download, under the job lock that
    // keeps every other client of this data folder out until this job ends.
    step ("package:clear-old");

    // Linux lets a loaded bundle be renamed, so ask who has it open.
    step ("package:move-aside");
    const bool wasInstalled = isPresent (target);
    const auto priorReceipt = receipts::read (receiptsFolder, job.slug);
    const bool wasOurs = wasInstalled && receipts::matching (receiptsFolder, job.slug, target).has_value();

    if (wasInstalled)
        if (auto refused = refuseIfInUse ("instalar", job.slug, job.name, target, job.notes); refused.failed())
            return failWithStagingRemoved (refused);

    // What the plug-in wrote into its own bundle since (a licence, presets) goes on into
    // the new one, unless the new package has a file of its own at that path.
    if (wasOurs)
        if (auto carried = carryAddedFiles (job.slug, priorReceipt->files, target, staged); carried.failed())
            return failWithStagingRemoved (carried);

    if (! aside.isDirectory() && aside.createDirectory().failed())
        return failWithStagingRemoved (Outcome::fail (Cause::noPermissionToWrite, vst3));

    bool swapped = false;

    if (wasInstalled && job.allowExchange)
    {
        step ("package:exchange");
        swapped = platform::exchangePaths (staged, target);

        // The previous bundle now lies where the new one was staged. A folder that
        // refuses writing cannot be renamed into another folder, so it is copied.
        if (swapped && ! platform::moveToAnyFolder (staged, old))
        {
            logIfFailed (platform::exchangePaths (staged, target), job.slug, utf8 ("devolver ao lugar"), target);
            return failWithStagingRemoved (whyBundleCannotMove (target, job.name, Failure { Cause::couldNotWrite, target, {} }));
        }
    }

    if (! swapped)
    {
        if (wasInstalled && ! platform::moveEntry (target, old))
            return failWithStagingRemoved (whyBundleCannotMove (target, job.name));

        step ("package:move-in");

        if (! platform::moveEntry (staged, target))
        {
            if (isPresent (old))
                logIfFailed (platform::moveEntry (old, target), job.slug, utf8 ("devolver ao lugar"), old);

            return fail (Cause::couldNotWrite, target);
        }
    }

    // Windows modules were unpacked under the staged suffix as well; now that the bundle is
    // at its own name, they take theirs.
    for (const auto& module : innerModules)
    {
        const auto named = target.getChildFile (module);
        logIfFailed (platform::moveEntry (target.getChildFile (module + stagedSuffix), named), job.slug,
                     utf8 ("dar o nome certo a"), named);
        logIfFailed (platform::flushToDisk (named.getParentDirectory()), job.slug, utf8 ("gravar no disco a pasta"),
                     named.getParentDirectory());
    }

    if (! innerModules.isEmpty())
    {
        fingerprint = receipts::fingerprintOf (target);

        // The receipt lists them, and what is inside them, by the names they have now.
        for (auto& file : *packageFiles)
            for (const auto& module : innerModules)
                if (const auto stagedName = module.replaceCharacter ('\\', '/') + stagedSuffix;
                    file.path == stagedName || file.path.startsWith (stagedName + "/"))
                    file.path = module.replaceCharacter ('\\', '/') + file.path.substring (stagedName.length());
    }

    // The bundle is in place either way; only a power cut could still undo the rename.
    logIfFailed (platform::flushToDisk (vst3), job.slug, utf8 ("gravar no disco a pasta"), vst3);

    // The receipt follows the swap at once, so that after a stop from here on the new
    // bundle is known as Vessa's own, and so is the one set aside when it was.
    receipts::Receipt receipt;
    receipt.slug = job.slug;
    receipt.bundle = job.bundle;
    receipt.path = target.getFullPathName();
    receipt.version = job.version;
    receipt.sha256 = job.packageSha256;
    receipt.installedAt = juce::Time::getCurrentTime();
    receipt.fingerprint = fingerprint;
    receipt.files = *packageFiles;

    if (wasOurs && priorReceipt && isPresent (old))
        receipt.setAside = priorReceipt->fingerprint;

    if (! receipts::write (receiptsFolder, receipt))
        appendLog ("instalar " + escapeControls (job.slug) + utf8 (": não consegui gravar o recibo da instalação"));

    step ("package:clean-up");
    staging.remove();

    step ("package:backup");

    // Puts the previous bundle back at the target, the new one going.
    auto putBack = [&] {
        if (platform::exchangePaths (old, target))
            logIfFailed (platform::deleteTree (old), job.slug, "remover", old);
        else if (platform::deleteTree (target))
            logIfFailed (platform::moveEntry (old, target), job.slug, utf8 ("devolver ao lugar"), old);
        else
            logIfFailed (false, job.slug, utf8 ("devolver ao lugar"), old);

        if (priorReceipt)
            logIfFailed (receipts::write (receiptsFolder, *priorReceipt), job.slug, "gravar o recibo em", receiptsFolder);
        else
            receipts::remove (receiptsFolder, job.slug);
    };

    // Another format of the same product goes in now, while this one can still go back:
    // if it cannot, the bundle and the receipt this one had are put back.
    if (job.afterSwap != nullptr)
    {
        if (auto other = job.afterSwap(); other.failed())
        {
            if (isPresent (old))
            {
                putBack();
            }
            else
            {
                logIfFailed (platform::deleteTree (target), job.slug, "remover", target);
                receipts::remove (receiptsFolder, job.slug);
            }

            logIfFailed (platform::flushToDisk (vst3), job.slug, utf8 ("gravar no disco a pasta"), vst3);
            return other;
        }
    }

    if (isPresent (old) && ! wasOurs)
    {
        // Someone else's bundle of the same name: kept whatever the setting, never deleted.
        if (! keepForeignBundle ("instalar", job.slug, old, job.backupRoot))
        {
            putBack();
            return Outcome::fail (Cause::couldNotKeepForeignCopy, target);
        }
    }

    if (isPresent (old))
    {
        const auto folder = job.backupRoot.getChildFile (job.slug);
        const auto backup = folder.getChildFile (job.bundle);

        // Only the one generation goes: the folder also keeps the bundles that were not Vessa's.
        // The receipt of the generation that goes, first: a restore needs the two to agree.
        if (job.keepBackup)
            backups::dropReceipt (job.backupRoot, job.slug);

        if (job.keepBackup && platform::deleteTree (backup) && (folder.isDirectory() || folder.createDirectory().wasOk()))
        {
            // One generation is kept. Another file system gets a copy that reaches the
            // disk before the previous bundle is deleted; a copy that fails puts the
            // previous bundle back and fails the job, so nothing is lost.
            if (! platform::moveToAnyFolder (old, backup))
            {
                putBack();

                return Outcome::fail (Cause::couldNotKeepPrevious, folder);
            }

            // With the receipt it was installed with, so that it can be restored as it was.
            if (priorReceipt)
                logIfFailed (backups::keepReceipt (job.backupRoot, *priorReceipt), job.slug, "gravar o recibo em", folder);

            logIfFailed (platform::flushToDisk (folder), job.slug, utf8 ("gravar no disco a pasta"), folder);
        }
        else
        {
            // Best effort: what cannot be deleted now goes at the start of the next job of this product.
            (void) platform::deleteTree (old);
        }
    }

    // The LV2 folder's set-aside folder goes once empty; hosts never look inside it anyway.
    if (aside != vst3)
        (void) aside.deleteFile();

    step ("package:delete-package");

    if (job.deletePackage)
        job.packageFile.deleteFile();

    step ("package:done");

    if (job.progress != nullptr)
        job.progress (1.0f, "Pronto");

    return Outcome::ok();
}
