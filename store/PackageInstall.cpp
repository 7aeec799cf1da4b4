#include "store/PackageInstall.h"
#include "store/DataFolders.h"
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

    /** A stop between moving the installed bundle aside and moving the new one in
        leaves nothing at the target; the bundle set aside is the installed one. */
    void restoreSetAside (const juce::File& target, const juce::File& old)
    {
        if (! isPresent (target) && isPresent (old))
            platform::moveEntry (old, target);
    }
}

bool isPresent (const juce::File& entry)
{
    return entry.exists() || entry.isSymbolicLink();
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
    const auto staging = vst3.getChildFile (".zlv-staging-" + job.slug);
    const auto old = vst3.getChildFile (job.bundle + oldSuffix);
    staging.deleteRecursively();

    auto failWithStagingRemoved = [&staging] (const juce::String& message)
    {
        staging.deleteRecursively();
        return juce::Result::fail (message);
    };

    step ("package:unpack");
    const auto unpacked = zipextract::extract (job.packageFile, staging, job.threads);

    if (unpacked.kind == zipextract::Outcome::Kind::notAnArchive)
        return failWithStagingRemoved (utf8 ("Pacote inválido."));

    if (! unpacked.wasOk())
        return failWithStagingRemoved (utf8 ("Falha ao descompactar: ") + unpacked.error);

    step ("package:check");
    const auto staged = staging.getChildFile (job.bundle);

    if (! staged.isDirectory() || staged.isSymbolicLink())
        return failWithStagingRemoved (utf8 ("O pacote não contém ") + job.bundle);

    step ("package:clear-old");
    restoreSetAside (target, old);
    old.deleteRecursively();
    vst3.getChildFile (job.bundle + removalSuffix).deleteRecursively();

    // Linux lets a loaded bundle be renamed, so ask who has it open; and an old folder
    // that could not be cleared would make the move aside fail, which counts as in use.
    step ("package:move-aside");
    const bool wasInstalled = isPresent (target);

    if (wasInstalled && (platform::isInUse (target) || isPresent (old)))
        return failWithStagingRemoved (inUseMessage (job.name));

    bool swapped = false;

    if (wasInstalled && job.allowExchange)
    {
        step ("package:exchange");
        swapped = platform::exchangePaths (staged, target);

        // The previous bundle now lies where the new one was staged.
        if (swapped && ! platform::moveEntry (staged, old))
        {
            platform::exchangePaths (staged, target);
            return failWithStagingRemoved (utf8 ("Não consegui gravar em ") + target.getFullPathName());
        }
    }

    if (! swapped)
    {
        if (wasInstalled && ! platform::moveEntry (target, old))
            return failWithStagingRemoved (inUseMessage (job.name));

        step ("package:move-in");

        if (! platform::moveEntry (staged, target))
        {
            if (isPresent (old))
                platform::moveEntry (old, target);

            return failWithStagingRemoved (utf8 ("Não consegui gravar em ") + target.getFullPathName());
        }
    }

    step ("package:clean-up");
    staging.deleteRecursively();

    step ("package:backup");

    if (isPresent (old))
    {
        if (job.keepBackup)
        {
            // One generation is kept; a backup that cannot be written costs only the previous version.
            const auto folder = job.backupRoot.getChildFile (job.slug);
            folder.deleteRecursively();
            folder.createDirectory();

            if (! old.moveFileTo (folder.getChildFile (job.bundle)))
                old.deleteRecursively();
        }
        else
        {
            old.deleteRecursively();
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
