#include "store/JobSteps.h"
#include "store/BackupRestore.h"
#include "store/DataFolders.h"
#include "store/DeltaUpdate.h"
#include "store/Download.h"
#include "store/FileNames.h"
#include "store/ActivityLog.h"
#include "store/InstallReceipts.h"
#include "store/ProductInstallers.h"
#include "store/Lv2Bundle.h"
#include "store/Lv2Detection.h"
#include "store/PackageInstall.h"
#include "store/StoreTrust.h"
#include "store/Text.h"
#include "platform/Platform.h"

namespace engine
{
    JobSteps::JobSteps (Owner& ownerToUse)
        : owner (ownerToUse)
    {
    }

    void JobSteps::step (const char* name) const
    {
        if (stepHook != nullptr)
            stepHook (name);
    }

    //==============================================================================
    Outcome JobSteps::run (JobKind kind, const JobContext& context)
    {
        const auto& product = context.product;

        // Once per job, before anything is fetched: a bundle an earlier job set aside must be
        // back in place before the in-use check looks at it.
        // A restore stopped half-way is finished first, so its bundle set aside is not taken for a leftover.
        if (product.isPlugin())
            backups::recoverInterruptedRestore (context.settings.vst3Dir, sharedDataFolder().getChildFile ("backup"),
                                                receipts::defaultFolder(), product.slug);

        if (product.isPlugin())
            if (auto cleared = clearLeftovers (context.settings.vst3Dir, product.slug, product.bundle); cleared.failed())
                return cleared;

        if (product.hasLv2())
            if (auto cleared = clearLeftovers (lv2bundle::folderOf (context.settings), lv2ReceiptKey (product.slug), product.lv2Bundle);
                cleared.failed())
                return cleared;

        return kind == JobKind::Install ? install (context, Leftovers::cleared) : remove (context, Leftovers::cleared);
    }

    Outcome JobSteps::downloadPackage (const JobContext& context, juce::File& destination, juce::String& version,
                                             juce::String* sha256)
    {
        const auto fetch = packageFetchFor (context);
        const auto fetched = fetchPackage (fetch, destination, version, sha256);

        if (context.notes != nullptr && fetched.wasOk())
        {
            context.notes->packageBytes = destination.getSize();
            context.notes->fetchedBytes = juce::jmax ((juce::int64) 0, context.notes->fetchedBytes) + *fetch.bytesMoved;
        }

        return fetched;
    }

    PackageFetch JobSteps::packageFetchFor (const JobContext& context)
    {
        PackageFetch fetch;
        fetch.bytesMoved = std::make_shared<juce::int64> (0);
        fetch.server = context.settings.server;
        fetch.token = context.settings.token;
        fetch.slug = context.product.slug;
        fetch.ticketDeadlineMs = apiDeadlineMs.load();
        fetch.stallTimeoutMs = downloadStallTimeoutMs.load();
        fetch.retryDelayMs = downloadRetryDelayMs.load();
        fetch.shouldStop = [&context] { return context.stopRequested(); };
        fetch.progress = [&context] (float fraction, const juce::String& status) { context.report (fraction, status); };
        fetch.sessionExpired = [this] { owner.sessionExpired(); };

        const auto& product = context.product;
        const bool ownRelease = product.slug == "vessa" || product.slug == "vessa-deb";
        const auto installedVersion = ownRelease          ? juce::String (identity::version)
                                      : product.installed ? product.installedVersion
                                                          : juce::String();
        fetch.checkTicket = [&context, installedVersion] (const DownloadTicket& ticket)
        {
            return storetrust::checkTicket (context.settings, context.product.slug, ticket, installedVersion,
                                            juce::Time::getCurrentTime());
        };

        return fetch;
    }

    std::optional<Outcome> JobSteps::fetchByDelta (const JobContext& context, FetchedPackage& fetched)
    {
        const auto& product = context.product;
        const auto fetch = packageFetchFor (context);
        DownloadTicket ticket;
        const auto outcome = delta::attempt (
            fetch, context.settings.vst3Dir.getChildFile (product.bundle), receipts::defaultFolder(),
            [&context] (const DownloadTicket& t, const juce::String& fromTicket) {
                return storetrust::trustedManifestSha256 (context.settings, context.product.slug, t, fromTicket);
            },
            ticket);

        if (context.notes != nullptr)
            context.notes->fetchedBytes = outcome.fetchedBytes;

        if (outcome.kind == delta::Outcome::Kind::stopped)
        {
            outcome.package.deleteFile();
            return Outcome::fail (Cause::cancelled);
        }

        if (outcome.kind == delta::Outcome::Kind::fallBack)
        {
            appendLog ("atualizar " + escapeControls (product.slug) + utf8 (": o pacote inteiro será baixado (")
                       + escapeControls (outcome.why) + ")");
            return std::nullopt;
        }

        appendLog ("atualizar " + escapeControls (product.slug) + utf8 (": atualização parcial, ")
                   + juce::String (outcome.fetchedBytes) + " de " + juce::String (ticket.size) + " bytes baixados");

        if (context.notes != nullptr)
            context.notes->packageBytes = ticket.size;

        fetched.file = outcome.package;
        fetched.version = ticket.version;
        fetched.sha256 = ticket.sha256;
        fetched.assembled = true;
        fetched.hold = outcome.hold;
        return Outcome::ok();
    }

    Outcome JobSteps::fetchPackageFor (const JobContext& context, FetchedPackage& fetched)
    {
        const auto& product = context.product;

        // An update of a bundle Vessa installed fetches only what changed, when the store says what that is.
        if (! productInstaller::usesInstallerRoute (product) && product.installed && isPlainFileName (product.bundle))
            if (auto updated = fetchByDelta (context, fetched))
                return *updated;

        return downloadPackage (context, fetched.file, fetched.version, &fetched.sha256);
    }

    Outcome JobSteps::installProduct (const JobContext& context)
    {
        return install (context, Leftovers::clearFirst);
    }

    namespace
    {
        // A host holding the bundle would refuse the swap anyway; say so before a long download.
        // The check at the swap stays, for a host that loads it meanwhile.
        Outcome refuseIfBundleInUse (const JobContext& context)
        {
            const auto& product = context.product;

            if (productInstaller::usesInstallerRoute (product))
                return Outcome::ok();

            if (isPlainFileName (product.bundle))
                if (auto refused = refuseIfInUse ("instalar", product.slug, product.name,
                                                  context.settings.vst3Dir.getChildFile (product.bundle), context.notes.get());
                    refused.failed())
                    return refused;

            return lv2bundle::refuseIfInUse ("instalar", context);
        }
    }

    Outcome JobSteps::downloadAhead (const JobContext& context)
    {
        if (auto refused = refuseIfBundleInUse (context); refused.failed())
            return refused;

        return fetchPackageFor (context, *context.fetched);
    }

    Outcome JobSteps::install (const JobContext& context, Leftovers leftovers)
    {
        const bool isBundle = ! productInstaller::usesInstallerRoute (context.product);

        if (auto refused = refuseIfBundleInUse (context); refused.failed())
            return refused;

        // What the job's download step fetched before its turn, or fetched now.
        auto fetched = context.fetched != nullptr ? *context.fetched : FetchedPackage();

        if (fetched.file == juce::File())
            if (auto got = fetchPackageFor (context, fetched); got.failed())
                return got;

        if (! isBundle)
            return productInstaller::runDownloaded (context, fetched.file, fetched.version);

        auto installed = installBundleOf (context, fetched.file, fetched.version, fetched.sha256, leftovers);

        // The package put together from the installed bundle is never kept for a later job.
        if (fetched.assembled)
            fetched.file.deleteFile();

        return installed;
    }

    //==============================================================================
    Outcome JobSteps::installPackage (const JobContext& context, const juce::File& packageFile,
                                            const juce::String& version, const juce::String& packageSha256)
    {
        return installBundleOf (context, packageFile, version, packageSha256, Leftovers::clearFirst);
    }

    Outcome JobSteps::installBundleOf (const JobContext& context, const juce::File& packageFile,
                                             const juce::String& version, const juce::String& packageSha256,
                                             Leftovers leftovers)
    {
        const auto& product = context.product;

        BundleInstall job;
        job.slug = product.slug;
        job.name = product.name;
        job.bundle = product.bundle;
        job.version = version;
        job.packageFile = packageFile;
        job.vst3Dir = context.settings.vst3Dir;
        job.backupRoot = sharedDataFolder().getChildFile ("backup");
        job.keepBackup = context.settings.keepBackup;
        job.receiptsFolder = receipts::defaultFolder();
        job.notes = context.notes.get();
        job.packageSha256 = packageSha256;
        job.leftoversCleared = leftovers == Leftovers::cleared;
        job.progress = context.progress;
        job.step = stepHook;
        job.shouldStop = context.shouldStop;

        // The LV2 bundle of the same package goes in once the VST3 one is swapped in, and
        // if it cannot, the VST3 one goes back: neither format is left changed alone.
        if (const auto formats = lv2bundle::formatsToInstall (product, context.settings); formats.lv2)
        {
            auto lv2Job = lv2bundle::installOf (job, product, context.settings);

            if (! formats.vst3)
            {
                lv2Job.progress = job.progress;
                lv2Job.deletePackage = true;
                return installBundle (lv2Job);
            }

            job.afterSwap = [lv2Job] { return installBundle (lv2Job); };
        }

        return installBundle (job);
    }

    //==============================================================================
    // The removal job: an application through its uninstaller, a plug-in by taking its
    // bundle out of the VST3 folder. Nothing else is ever deleted.
    Outcome JobSteps::removeProduct (const JobContext& context)
    {
        return remove (context, Leftovers::clearFirst);
    }

    Outcome JobSteps::remove (const JobContext& context, Leftovers leftovers)
    {
        const auto& product = context.product;
        context.report (-1.0f, "Removendo " + product.name + "...");

        if (! product.isPlugin())
        {
            if (product.uninstallCommand.isEmpty())
                return Outcome::fail (Cause::uninstallerNotFound);

            return runProcess (productInstaller::uninstallArgumentsFor (product), productInstaller::uninstallerTimeoutMs,
                               productInstaller::uninstallerLabel, context);
        }

        if (product.hasLv2())
        {
            const auto vst3Bundle = context.settings.vst3Dir.getChildFile (product.bundle);
            const auto lv2Bundle = lv2bundle::folderOf (context.settings).getChildFile (product.lv2Bundle);
            const bool lv2There = isPresent (lv2Bundle);

            // Neither format goes while a host holds the other.
            if (isPlainFileName (product.bundle) && isPresent (vst3Bundle))
                if (auto refused = refuseIfInUse ("remover", product.slug, product.name, vst3Bundle, context.notes.get()); refused.failed())
                    return refused;

            if (auto refused = lv2bundle::refuseIfInUse ("remover", context); refused.failed())
                return refused;

            if (auto removed = lv2bundle::remove (context, stepHook); removed.failed())
                return removed;

            // Only the LV2 bundle was the user's: the system's VST3 one is no failure.
            if (lv2There && ! (isPlainFileName (product.bundle) && isPresent (vst3Bundle)))
                return Outcome::ok();
        }

        const auto vst3 = context.settings.vst3Dir;

        // Only a plain name is a bundle of the VST3 folder; any other names nothing there.
        if (! isPlainFileName (product.bundle))
            return Outcome::ok();

        if (leftovers == Leftovers::clearFirst)
            if (auto cleared = clearLeftovers (vst3, product.slug, product.bundle); cleared.failed())
                return cleared;

        const auto target = vst3.getChildFile (product.bundle);

        if (! isPresent (target))
        {
            // Hosts also load it from the machine-wide folders, which the system's packages own.
            for (const auto& folder : platform::systemVst3Folders())
                if (const auto system = folder.getChildFile (product.bundle); system.isDirectory())
                    return Outcome::fail (Cause::installedBySystem, system, product.name);

            return Outcome::ok();
        }

        const auto receiptsFolder = receipts::defaultFolder();
        const auto receipt = receipts::matching (receiptsFolder, product.slug, target);
        const bool ours = receipt.has_value();

        // Files the plug-in wrote into its bundle since (a licence, presets) are the user's:
        // such a bundle goes to the backups like one Vessa did not install.
        const auto added = ours ? receipts::filesAddedTo (receipt->files, target) : juce::StringArray();
        const auto trash = vst3.getChildFile (product.bundle + removalSuffix);

        step ("remove:move-aside");

        // A host may keep a renamed bundle loaded on Linux, so ask who has it open first.
        if (auto refused = refuseIfInUse ("remover", product.slug, product.name, target, context.notes.get()); refused.failed())
            return refused;

        if (! ours || ! added.isEmpty())
        {
            // Not installed by Vessa: taken out of the VST3 folder into the backups, never deleted.
            const auto why = added.isEmpty() ? juce::String()
                                             : utf8 ("tem arquivos adicionados depois da instalação (")
                                                   + escapeControls (added.joinIntoString (", ")) + ")";

            if (! keepForeignBundle ("remover", product.slug, target, sharedDataFolder().getChildFile ("backup"),
                                     context.notes != nullptr ? &context.notes->keptIn : nullptr, why))
                return Outcome::fail (Cause::couldNotKeepForeignCopy, target);

            receipts::remove (receiptsFolder, product.slug);
            return Outcome::ok();
        }

        if (! platform::moveEntry (target, trash))
            return whyBundleCannotMove (target, product.name);

        receipts::remove (receiptsFolder, product.slug);

        step ("remove:delete");

        // Best effort: the bundle is out of the hosts' sight; what cannot be deleted now
        // goes at the start of the next job of this product.
        (void) platform::deleteTree (trash);
        return Outcome::ok();
    }
}
