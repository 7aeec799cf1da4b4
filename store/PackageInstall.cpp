#include "store/PackageInstall.h"
#include "store/DataFolders.h"
#include "store/PackagePaths.h"
#include "store/Store.h"
#include "store/Text.h"
#include "store/ZipExtract.h"
#include "platform/Platform.h"

juce::String inUseMessage (const juce::String& productName)
{
    return productName + utf8 (" está em uso. Feche a DAW, o Zelvor Rack, o Polyrack ou o Vireo e tente de novo.");
}

namespace
{
    const char* const oldSuffix = ".zlv-old";
    const char* const stagingPrefix = ".zlv-staging-";

    /** A stop between moving the installed bundle aside and moving the new one in
        leaves nothing at the target; the bundle set aside is the installed one. */
    void restoreSetAside (const juce::File& target, const juce::File& old)
    {
        if (! isPresent (target) && isPresent (old) && platform::inspectEntry (old).ownedByCurrentUser)
            platform::moveEntry (old, target);
    }

    juce::Result notOurs (const juce::File& entry)
    {
        return juce::Result::fail (utf8 ("A pasta ") + entry.getFullPathName()
                                   + utf8 (" não pertence a este usuário ou é um link. Remova-a e tente de novo."));
    }

    juce::Result noPermission (const char* what, const juce::File& entry)
    {
        return juce::Result::fail (utf8 ("Sem permissão para ") + utf8 (what) + " " + entry.getFullPathName());
    }

    juce::Result busyElsewhere()
    {
        return juce::Result::fail (utf8 ("Outra janela do Vessa está instalando este produto. Tente de novo quando ela terminar."));
    }

    /** Removes what an earlier job left of a staging, old or trash entry; only this
        user's own entries are touched, and a link is never followed. */
    juce::Result removeLeftover (const juce::File& entry, bool mustBeFolder)
    {
        const auto facts = platform::inspectEntry (entry);

        if (! facts.exists)
            return juce::Result::ok();

        if (! facts.ownedByCurrentUser || (mustBeFolder && facts.isLink))
            return notOurs (entry);

        if (! platform::deleteTree (entry))
            return noPermission ("remover", entry);

        return juce::Result::ok();
    }

    /** A staging folder that no live process holds locked is a leftover and goes. */
    juce::Result clearStaging (const juce::File& staging)
    {
        const auto facts = platform::inspectEntry (staging);

        if (! facts.exists)
            return juce::Result::ok();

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
        juce::Result create()
        {
            if (auto cleared = clearStaging (folder); cleared.failed())
                return cleared;

            if (folder.createDirectory().failed())
                return noPermission ("gravar em", folder.getParentDirectory());

            if (! lock.tryAcquire())
                return busyElsewhere();

            const auto facts = platform::inspectEntry (folder);

            if (! facts.isFolder || facts.isLink || ! facts.ownedByCurrentUser)
                return notOurs (folder);

            return juce::Result::ok();
        }

        void remove()
        {
            platform::deleteTree (folder);
            lock.release();
        }

        juce::File folder;
        platform::ExclusiveLock lock;
    };
}

bool isPresent (const juce::File& entry)
{
    return entry.exists() || entry.isSymbolicLink();
}

juce::Result whyBundleCannotMove (const juce::File& entry, const juce::String& productName, const juce::String& otherwise)
{
    // Only a process that really holds the bundle makes it "in use".
    if (platform::isInUse (entry))
        return juce::Result::fail (inUseMessage (productName));

    if (! platform::mayMoveOrDelete (entry))
        return noPermission ("mover", entry);

    return juce::Result::fail (otherwise.isNotEmpty() ? otherwise : utf8 ("Não consegui mover ") + entry.getFullPathName());
}

juce::File stagingFolderFor (const juce::File& vst3Dir, const juce::String& slug)
{
    return vst3Dir.getChildFile (stagingPrefix + slug);
}

juce::Result clearLeftovers (const juce::File& vst3Dir, const juce::String& slug, const juce::String& bundle)
{
    if (! isPlainFileName (slug) || ! isPlainFileName (bundle) || ! vst3Dir.isDirectory())
        return juce::Result::ok();

    if (auto cleared = clearStaging (stagingFolderFor (vst3Dir, slug)); cleared.failed())
        return cleared;

    const auto target = vst3Dir.getChildFile (bundle);
    const auto old = vst3Dir.getChildFile (bundle + oldSuffix);
    restoreSetAside (target, old);

    if (auto removed = removeLeftover (old, false); removed.failed())
        return removed;

    return removeLeftover (vst3Dir.getChildFile (bundle + removalSuffix), false);
}

void recoverInterruptedInstalls (const juce::File& vst3Dir)
{
    const juce::String suffix (oldSuffix);

    // Listed first, so nothing is renamed while the folder is being read.
    for (const auto& old : vst3Dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*" + suffix))
    {
        const auto bundle = old.getFileName().dropLastCharacters (suffix.length());

        if (isPlainFileName (bundle))
            restoreSetAside (vst3Dir.getChildFile (bundle), old);
    }
}

void removeAbandonedStaging (const juce::File& vst3Dir)
{
    for (const auto& staging : vst3Dir.findChildFiles (juce::File::findDirectories, false, juce::String (stagingPrefix) + "*"))
    {
        // Another user's entry, a link or a folder a running job holds stays as it is.
        const auto facts = platform::inspectEntry (staging);

        if (facts.isFolder && ! facts.isLink && facts.ownedByCurrentUser)
            clearStaging (staging);
    }
}

juce::Result installBundle (const BundleInstall& job)
{
    auto step = [&job] (const char* name)
    {
        if (job.step != nullptr)
            job.step (name);
    };

    step ("package:start");

    if (job.progress != nullptr)
        job.progress (0.92f, "Instalando " + job.name + " " + job.version + "...");

    // Both names become paths below the VST3 and backup folders; anything but a plain
    // name could reach outside them (the catalogue should never let one through).
    if (! isPlainFileName (job.bundle))
        return juce::Result::fail (utf8 ("O pacote não contém ") + job.bundle);

    if (! isPlainFileName (job.slug))
        return juce::Result::fail (utf8 ("Pacote inválido."));

    step ("package:folder");
    const auto& vst3 = job.vst3Dir;

    if (! vst3.isDirectory() && vst3.createDirectory().failed())
        return juce::Result::fail (utf8 ("Não consegui criar a pasta ") + vst3.getFullPathName());

    step ("package:clear-staging");
    const auto target = vst3.getChildFile (job.bundle);
    const auto old = vst3.getChildFile (job.bundle + oldSuffix);
    Staging staging (stagingFolderFor (vst3, job.slug));

    if (auto cleared = clearLeftovers (vst3, job.slug, job.bundle); cleared.failed())
        return cleared;

    // Paths the file system cannot hold would install, but never leave again.
    juce::Array<PackagePlace> places;
    places.add ({ staging.folder, {}, {} });
    places.add ({ vst3, job.bundle, job.bundle + oldSuffix });
    places.add ({ vst3, job.bundle, job.bundle + removalSuffix });

    if (job.keepBackup)
        places.add ({ job.backupRoot.getChildFile (job.slug), job.bundle, {} });

    if (auto fits = checkPackagePathsFit (job.packageFile, places); fits.failed())
        return fits;

    if (auto created = staging.create(); created.failed())
        return created;

    auto failWithStagingRemoved = [&staging] (const juce::Result& result)
    {
        staging.remove();
        return result;
    };

    auto fail = [&] (const juce::String& message) { return failWithStagingRemoved (juce::Result::fail (message)); };

    step ("package:unpack");
    const auto unpacked = zipextract::extract (job.packageFile, staging.folder, job.threads);

    if (unpacked.kind == zipextract::Outcome::Kind::notAnArchive)
        return fail (utf8 ("Pacote inválido."));

    if (! unpacked.wasOk())
        return fail (utf8 ("Falha ao descompactar: ") + unpacked.error);

    step ("package:check");
    const auto staged = staging.folder.getChildFile (job.bundle);

    if (! staged.isDirectory() || staged.isSymbolicLink())
        return fail (utf8 ("O pacote não contém ") + job.bundle);

    // Every file and folder of the new bundle reaches the disk before a rename publishes
    // it, so a power cut never leaves a bundle of empty files at the target.
    if (! platform::flushTreeToDisk (staging.folder))
        return fail (utf8 ("Não consegui gravar em ") + staging.folder.getFullPathName());

    step ("package:clear-old");
    restoreSetAside (target, old);

    if (auto removed = removeLeftover (old, false); removed.failed())
        return failWithStagingRemoved (removed);

    if (auto removed = removeLeftover (vst3.getChildFile (job.bundle + removalSuffix), false); removed.failed())
        return failWithStagingRemoved (removed);

    // Linux lets a loaded bundle be renamed, so ask who has it open.
    step ("package:move-aside");
    const bool wasInstalled = isPresent (target);

    if (wasInstalled && platform::isInUse (target))
        return fail (inUseMessage (job.name));

    bool swapped = false;

    if (wasInstalled && job.allowExchange)
    {
        step ("package:exchange");
        swapped = platform::exchangePaths (staged, target);

        // The previous bundle now lies where the new one was staged. A folder that
        // refuses writing cannot be renamed into another folder, so it is copied.
        if (swapped && ! platform::moveToAnyFolder (staged, old))
        {
            platform::exchangePaths (staged, target);
            return failWithStagingRemoved (whyBundleCannotMove (target, job.name, utf8 ("Não consegui gravar em ") + target.getFullPathName()));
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
                platform::moveEntry (old, target);

            return fail (utf8 ("Não consegui gravar em ") + target.getFullPathName());
        }
    }

    platform::flushToDisk (vst3);

    step ("package:clean-up");
    staging.remove();

    step ("package:backup");

    if (isPresent (old))
    {
        const auto folder = job.backupRoot.getChildFile (job.slug);

        if (job.keepBackup && platform::deleteTree (folder) && folder.createDirectory().wasOk())
        {
            // One generation is kept. Another file system gets a copy that reaches the
            // disk before the previous bundle is deleted; a copy that fails puts the
            // previous bundle back and fails the job, so nothing is lost.
            if (! platform::moveToAnyFolder (old, folder.getChildFile (job.bundle)))
            {
                if (platform::exchangePaths (old, target))
                    platform::deleteTree (old);

                return juce::Result::fail (utf8 ("Não consegui guardar a versão anterior em ") + folder.getFullPathName());
            }

            platform::flushToDisk (folder);
        }
        else
        {
            // What cannot be deleted now goes at the start of the next job of this product.
            platform::deleteTree (old);
        }
    }

    step ("package:delete-package");
    job.packageFile.deleteFile();

    step ("package:done");

    if (job.progress != nullptr)
        job.progress (1.0f, "Pronto");

    return juce::Result::ok();
}

//==============================================================================
juce::Result Store::installPackage (const Product& product, const juce::File& packageFile, const juce::String& version)
{
    const auto settings = workerSettings();

    BundleInstall job;
    job.slug = product.slug;
    job.name = product.name;
    job.bundle = product.bundle;
    job.version = version;
    job.packageFile = packageFile;
    job.vst3Dir = settings.vst3Dir;
    job.backupRoot = sharedDataFolder().getChildFile ("backup");
    job.keepBackup = settings.keepBackup;
    job.progress = [this] (float fraction, const juce::String& status) { setProgress (fraction, status); };
    job.step = onWorkerStep;

    return installBundle (job);
}
