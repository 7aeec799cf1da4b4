#include "store/StoreParts.h"
#include "store/ActivityLog.h"
#include "store/BackupRestore.h"
#include "store/Async.h"
#include "store/DataFolders.h"
#include "store/Detection.h"
#include "store/Download.h"
#include "store/InstallReceipts.h"
#include "store/PackageInstall.h"
#include "store/StoreOptions.h"
#include "store/Text.h"
#include "base/TextDecoding.h"
#include "platform/Platform.h"

namespace engine
{
StoreParts::StoreParts (const StoreOptions& options, std::function<void (juce::uint32)> notifyChange)
    : notify (std::move (notifyChange)), settings (session, options.saveSettings)
{
    weakThis = this;
    steps.setStepHook (options.stepHook);
    steps.setDownloadStallTimeout (options.downloadStallTimeoutMs);
    steps.setDownloadRetryDelay (options.downloadRetryDelayMs);
    steps.setApiDeadline (options.apiDeadlineMs);

    jobs.setDownloadsAhead (options.downloadsAhead);

    if (options.progressClock != nullptr)
        jobs.setProgressClock (options.progressClock);

    if (options.installFacts != nullptr || options.relaunchProgram != juce::File())
        selfUpdater.setInstallFactsSource (options.installFacts, options.relaunchProgram);

    catalogue.getBanners().setDeadlines (options.bannerDeadlineMs, options.bannerBudgetMs);

    removeOldCaches();

    // Receipts of the versions before the seal: sealed once while their bundles still match.
    if (const auto sealed = receipts::sealEarlierReceipts (receipts::defaultFolder()); sealed > 0)
        appendLog ("recibos: " + juce::String (sealed) + utf8 (" recibos anteriores selados"));

    {
        // While another client runs a job, the bundle it set aside is its own business.
        platform::ExclusiveLock jobLock (jobLockFile());

        // A client stopped in the middle of an update must not leave the plug-in missing.
        if (jobLock.tryAcquire())
        {
            recoverInterruptedInstalls (settings.getVst3Dir());
            recoverInterruptedInstalls (settings.getLv2Dir());
            backups::recoverInterruptedRestores (settings.getVst3Dir(), sharedDataFolder().getChildFile ("backup"),
                                                 receipts::defaultFolder());
            backups::recoverInterruptedRestores (settings.getLv2Dir(), sharedDataFolder().getChildFile ("backup"),
                                                 receipts::defaultFolder());
        }
    }

    // What a client that ended mid-job left; a running job holds its own.
    removeAbandonedStaging (settings.getVst3Dir());
    removeAbandonedStaging (settings.getLv2Dir());
    removeAbandonedPartFiles (downloadsFolder());
    jobs.start();
}

StoreParts::~StoreParts()
{
    jobs.requestStop();

    // Sign-in, catalogue, banner and self-update threads end first: they use this
    // Store, and the process must not end while one still runs.
    background.stopAndWait();

    // The running job gives up at its next stop check; an installer it started runs on.
    jobs.stop();
}

//==============================================================================
void StoreParts::saveSession()
{
    // The session or its change holds only until the client closes: the log and the user learn it.
    if (auto saved = settings.save(); saved.failed())
    {
        appendLog (utf8 ("configurações: ") + saved.getErrorMessage());
        sessionError (utf8 (::settings::notSavedTitle), saved.getErrorMessage());
    }
}

//==============================================================================
void StoreParts::signedIn()
{
    // The refresh notifies when it starts one; a refresh already running would
    // notify only when it ends, so the screen switch is announced here too.
    catalogue.refresh();
    notify (change::list);
}

void StoreParts::reportError (const juce::String& title, const juce::String& message)
{
    if (errorHandler != nullptr)
        errorHandler (title, message);
}

juce::Result StoreParts::downloadClient (const JobContext& context, juce::File& destination)
{
    juce::String version;
    return steps.downloadPackage (context, destination, version);
}

//==============================================================================
JobContext StoreParts::contextFor (const Product& product)
{
    return jobs.contextFor (product, settings.workerCopy());
}

void StoreParts::sessionExpired()
{
    // Posted through the weak reference: the Store may be gone by the time it runs.
    post ([] (StoreParts& parts) { parts.session.signOut(); });
}

void StoreParts::selfUpdateStarted()
{
    if (quitHandler != nullptr)
        quitHandler();
}

//==============================================================================
void StoreParts::enqueue (const juce::String& slug, JobKind kind)
{
    if (kind == JobKind::Restore)
        return restore (slug, {});

    const auto* product = catalogue.findProduct (slug);

    if (product == nullptr || jobs.isQueued (slug))
        return;

    if (kind == JobKind::Install && product->latestVersion.isEmpty())
        return;

    Job job;
    job.slug = slug;
    job.name = product->name;
    job.kind = kind;
    job.progress = -1.0f;
    job.status = kind == JobKind::Install ? utf8 ("Na fila") : utf8 ("Na fila para remover");

    jobs.add (job, *product);
}

void StoreParts::restore (const juce::String& slug, const juce::String& preservedCopy)
{
    const auto* product = catalogue.findProduct (slug);

    // An application installed by its own installer has no backup.
    if (product == nullptr || ! product->isPlugin() || jobs.isQueued (slug))
        return;

    Job job;
    job.slug = slug;
    job.name = product->name;
    job.kind = JobKind::Restore;
    job.progress = -1.0f;
    job.status = utf8 ("Na fila para restaurar");
    job.preservedCopy = preservedCopy;

    jobs.add (job, *product);
}

void StoreParts::declineUpdate (const juce::String& slug)
{
    const auto* product = catalogue.findProduct (slug);

    if (product == nullptr || product->latestVersion.isEmpty())
        return;

    settings.declineVersion (slug, product->latestVersion);
    applyDeclinedVersions();
    saveSession();
    notify (change::list);
}

void StoreParts::updateAll()
{
    juce::StringArray slugs;

    for (auto& p : catalogue.getProducts())
        if (p.hasUpdate())
            slugs.add (p.slug);

    for (auto& slug : slugs)
        enqueue (slug, JobKind::Install);
}

void StoreParts::jobStarting (const Job&)
{
    steps.step ("job:start");
}

Outcome StoreParts::runJob (const Job& job, const JobContext& context)
{
    // Not while another job's download runs: its part file may not be locked or recorded yet.
    if (! jobs.downloadsRunning())
        removeAbandonedPartFiles (downloadsFolder());

    if (job.kind == JobKind::Restore)
        return backups::restoreProduct (context, job.preservedCopy, [this] (const char* name) { steps.step (name); });

    return steps.run (job.kind, context);
}

void StoreParts::jobEnded (const Job& job, const JobContext& context, const Outcome& result)
{
    const auto failure = result.failed() ? std::optional<Failure> (result.failure()) : std::nullopt;

    // What the job changed is looked at here, in the folder the job worked in, so its card
    // never shows the state from before the job; the whole list follows on a background task.
    std::vector<Product> changed { context.product };
    detectProducts (changed, scanUninstallEntries(), context.settings.vst3Dir, platform::applicationsFolder(),
                    platform::systemVst3Folders(), receipts::defaultFolder());

    post ([outcome = JobOutcome { job.slug, job.kind, failure, context.notes != nullptr ? *context.notes : JobNotes() },
           jobName = job.name, found = std::move (changed)] (StoreParts& parts) { parts.finishJob (outcome, jobName, found); });
}

void StoreParts::finishJob (const JobOutcome& outcome, const juce::String& jobName, const std::vector<Product>& jobProduct)
{
    catalogue.takeJobFindings (jobProduct);

    const bool wasInstall = outcome.kind == JobKind::Install;

    const auto title = (wasInstall                           ? utf8 ("Não foi possível instalar ")
                        : outcome.kind == JobKind::Restore ? utf8 ("Não foi possível restaurar ")
                                                           : utf8 ("Não foi possível remover "))
                       + jobName;
    const auto error = describe (outcome.failure);

    // The window shows who holds the bundle on a line of its own below the message, which
    // stays as it is for everyone else.
    if (outcome.failure && jobMessageHandler != nullptr)
        jobMessageHandler (title, error, holdersLine (outcome.notes.holders));
    else if (outcome.failure)
        reportError (title, error);
    else if (outcome.kind == JobKind::Remove && outcome.notes.keptIn != juce::File() && jobMessageHandler != nullptr)
    {
        const auto kept = keptInBackupMessage (outcome.notes.keptIn);
        jobMessageHandler (jobName + " removido", kept.substring (0, 1).toUpperCase() + kept.substring (1) + ".", {});
    }

    // A watcher may stop watching (or start another) from inside its call.
    auto watchers = jobWatchers;

    for (auto& [id, watcher] : watchers)
        if (jobWatchers.count (id) != 0)
            watcher (outcome);

    notify (change::list);
}

int StoreParts::watchJobs (std::function<void (const JobOutcome&)> watcher)
{
    jobWatchers[++lastJobWatcher] = std::move (watcher);
    return lastJobWatcher;
}

void StoreParts::stopWatchingJobs (int watcherId)
{
    jobWatchers.erase (watcherId);
}

bool StoreParts::isIdle() const
{
    // The worker posts a job's end before the job stops counting as busy, and a task
    // posts its answer before it stops running: looked at in this order (work, then
    // messages), nothing slips between the looks.
    return ! jobs.isBusy() && ! background.anyRunning() && async::pendingMessages.load() == 0;
}

void StoreParts::post (std::function<void (StoreParts&)> fn)
{
    async::post<StoreParts> (weakThis, std::move (fn));
}
}
