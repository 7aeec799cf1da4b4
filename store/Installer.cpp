#include "store/Installer.h"
#include "store/DataFolders.h"
#include "store/Download.h"
#include "store/FileNames.h"
#include "store/InstallReceipts.h"
#include "store/InstallerRunner.h"
#include "store/PackageInstall.h"
#include "store/Text.h"
#include "platform/Platform.h"

namespace engine
{
    Installer::Installer (Owner& ownerToUse)
        : owner (ownerToUse)
    {
    }

    void Installer::step (const char* name) const
    {
        if (stepHook != nullptr)
            stepHook (name);
    }

    //==============================================================================
    juce::Result Installer::downloadPackage (const juce::String& slug, juce::File& destination, juce::String& version,
                                             juce::String* sha256, const ProgressSink& progress)
    {
        const auto settings = owner.workerSettings();

        PackageFetch fetch;
        fetch.server = settings.server;
        fetch.token = settings.token;
        fetch.slug = slug;
        fetch.ticketDeadlineMs = apiDeadlineMs.load();
        fetch.stallTimeoutMs = downloadStallTimeoutMs.load();

        // The worker's own exit request, also when this runs on another thread.
        fetch.shouldStop = [this] { return owner.shouldStop(); };
        fetch.sessionExpired = [this] { owner.sessionExpired(); };

        // The running job's progress unless the caller has its own (the self-update).
        if (progress != nullptr)
            fetch.progress = progress;
        else
            fetch.progress = [this] (float fraction, const juce::String& status) { owner.jobProgress (fraction, status); };

        return fetchPackage (fetch, destination, version, sha256);
    }

    juce::Result Installer::installProduct (const Product& product)
    {
        const bool isBundle = ! installer::usesInstallerRoute (product);

        // A host holding the bundle would refuse the swap anyway; say so before a long download.
        // The check at the swap stays, for a host that loads it meanwhile.
        if (isBundle && isPlainFileName (product.bundle))
            if (auto refused = refuseIfInUse ("instalar", product.slug, product.name,
                                              owner.workerSettings().vst3Dir.getChildFile (product.bundle));
                refused.failed())
                return refused;

        juce::File packageFile;
        juce::String version, digest;

        auto downloaded = downloadPackage (product.slug, packageFile, version, &digest);

        if (downloaded.failed())
            return downloaded;

        if (isBundle)
            return installPackage (product, packageFile, version, digest);

        return installer::runDownloaded (product, packageFile, version,
                                         [this] (float fraction, const juce::String& status) { owner.jobProgress (fraction, status); });
    }

    //==============================================================================
    juce::Result Installer::installPackage (const Product& product, const juce::File& packageFile, const juce::String& version,
                                            const juce::String& packageSha256)
    {
        const auto settings = owner.workerSettings();

        BundleInstall job;
        job.slug = product.slug;
        job.name = product.name;
        job.bundle = product.bundle;
        job.version = version;
        job.packageFile = packageFile;
        job.vst3Dir = settings.vst3Dir;
        job.backupRoot = sharedDataFolder().getChildFile ("backup");
        job.keepBackup = settings.keepBackup;
        job.receiptsFolder = receipts::defaultFolder();
        job.packageSha256 = packageSha256;
        job.progress = [this] (float fraction, const juce::String& status) { owner.jobProgress (fraction, status); };
        job.step = stepHook;

        return installBundle (job);
    }

    //==============================================================================
    // The removal job: an application through its uninstaller, a plug-in by taking its
    // bundle out of the VST3 folder. Nothing else is ever deleted.
    juce::Result Installer::removeProduct (const Product& product)
    {
        owner.jobProgress (-1.0f, "Removendo " + product.name + "...");

        if (! product.isPlugin())
        {
            if (product.uninstallCommand.isEmpty())
                return juce::Result::fail (utf8 (systemText::uninstallerNotFound));

            return runProcess (installer::uninstallArgumentsFor (product),
                               installer::uninstallerTimeoutMs, installer::uninstallerLabel);
        }

        const auto vst3 = owner.workerSettings().vst3Dir;

        // Only a plain name is a bundle of the VST3 folder; any other names nothing there.
        if (! isPlainFileName (product.bundle))
            return juce::Result::ok();

        if (auto cleared = clearLeftovers (vst3, product.slug, product.bundle); cleared.failed())
            return cleared;

        const auto target = vst3.getChildFile (product.bundle);

        if (! isPresent (target))
        {
            // Hosts also load it from the machine-wide folders, which the system's packages own.
            for (const auto& folder : platform::systemVst3Folders())
                if (const auto system = folder.getChildFile (product.bundle); system.isDirectory())
                    return juce::Result::fail (product.name + utf8 (" foi instalado no sistema, em ") + system.getFullPathName()
                                               + utf8 (". Remova-o com o gerenciador de pacotes do sistema."));

            return juce::Result::ok();
        }

        const auto receiptsFolder = receipts::defaultFolder();
        const bool ours = receipts::matching (receiptsFolder, product.slug, target).has_value();
        const auto trash = vst3.getChildFile (product.bundle + removalSuffix);

        step ("remove:move-aside");

        // A host may keep a renamed bundle loaded on Linux, so ask who has it open first.
        if (auto refused = refuseIfInUse ("remover", product.slug, product.name, target); refused.failed())
            return refused;

        if (! ours)
        {
            // Not installed by Vessa: taken out of the VST3 folder into the backups, never deleted.
            if (! keepForeignBundle ("remover", product.slug, target, sharedDataFolder().getChildFile ("backup")))
                return juce::Result::fail (utf8 ("Não consegui guardar uma cópia de ") + target.getFullPathName()
                                           + utf8 (", que não foi instalado pelo Vessa."));

            receipts::remove (receiptsFolder, product.slug);
            return juce::Result::ok();
        }

        if (! platform::moveEntry (target, trash))
            return whyBundleCannotMove (target, product.name);

        receipts::remove (receiptsFolder, product.slug);

        step ("remove:delete");

        // Best effort: the bundle is out of the hosts' sight; what cannot be deleted now
        // goes at the start of the next job of this product.
        (void) platform::deleteTree (trash);
        return juce::Result::ok();
    }
}
