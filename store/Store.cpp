#include "store/Store.h"
#include "store/StoreOptions.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/Detection.h"
#include "store/Download.h"
#include "store/DurableFiles.h"
#include "store/InstallReceipts.h"
#include "store/OutsideFiles.h"
#include "store/PackageInstall.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "base/TextDecoding.h"
#include "platform/Platform.h"

Store::Store() : Store (Options())
{
}

Store::Store (const Options& options) : userSettings (session, options.saveSettings)
{
    weakThis = this;
    productInstaller.setStepHook (options.stepHook);
    productInstaller.setDownloadStallTimeout (options.downloadStallTimeoutMs);
    productInstaller.setDownloadRetryDelay (options.downloadRetryDelayMs);
    productInstaller.setApiDeadline (options.apiDeadlineMs);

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
            recoverInterruptedInstalls (userSettings.getVst3Dir());
            recoverInterruptedInstalls (userSettings.getLv2Dir());
        }
    }

    // What a client that ended mid-job left; a running job holds its own.
    removeAbandonedStaging (userSettings.getVst3Dir());
    removeAbandonedStaging (userSettings.getLv2Dir());
    removeAbandonedPartFiles (downloadsFolder());
    jobs.start();
}

Store::~Store()
{
    jobs.requestStop();

    // Sign-in, catalogue, banner and self-update threads end first: they use this
    // Store, and the process must not end while one still runs.
    background.stopAndWait();

    // The running job gives up at its next stop check; an installer it started runs on.
    jobs.stop();
}

//==============================================================================
void Store::saveSession()
{
    // The session or its change holds only until the client closes: the log and the user learn it.
    if (auto saved = userSettings.save(); saved.failed())
    {
        appendLog (utf8 ("configurações: ") + saved.getErrorMessage());
        sessionError (utf8 (settings::notSavedTitle), saved.getErrorMessage());
    }
}

//==============================================================================
void Store::signedIn()
{
    // The refresh notifies when it starts one; a refresh already running would
    // notify only when it ends, so the screen switch is announced here too.
    catalogue.refresh();
    sendChangeMessage();
}

void Store::reportError (const juce::String& title, const juce::String& message)
{
    if (errorHandler != nullptr)
        errorHandler (title, message);
}

void Store::sessionError (const juce::String& title, const juce::String& message)
{
    reportError (title, message);
}

juce::Result Store::downloadClient (const engine::JobContext& context, juce::File& destination)
{
    juce::String version;
    return productInstaller.downloadPackage (context, destination, version);
}

//==============================================================================
juce::Result Store::downloadPackage (const juce::String& slug, juce::File& destination, juce::String& version,
                                     juce::String* sha256, const ProgressSink& progress)
{
    Product product;

    if (const auto* known = findProduct (slug))
        product = *known;

    product.slug = slug;
    auto context = jobs.contextFor (product, userSettings.workerCopy());

    if (progress != nullptr)
        context.progress = progress;

    return productInstaller.downloadPackage (context, destination, version, sha256);
}

juce::Result Store::installProduct (const Product& product)
{
    return productInstaller.installProduct (jobs.contextFor (product, userSettings.workerCopy()));
}

juce::Result Store::installPackage (const Product& product, const juce::File& packageFile, const juce::String& version,
                                    const juce::String& packageSha256)
{
    return productInstaller.installPackage (jobs.contextFor (product, userSettings.workerCopy()), packageFile, version, packageSha256);
}

juce::Result Store::removeProduct (const Product& product)
{
    return productInstaller.removeProduct (jobs.contextFor (product, userSettings.workerCopy()));
}

void Store::sessionExpired()
{
    // Posted through the weak reference: the Store may be gone by the time it runs.
    post (weakThis, [] (Store& store) { store.session.signOut(); });
}

void Store::selfUpdateFailed (const juce::String& title, const juce::String& message)
{
    reportError (title, message);
}

void Store::selfUpdateStarted()
{
    if (quitHandler != nullptr)
        quitHandler();
}

//==============================================================================
void Store::notifyChange (juce::uint32 kinds)
{
    pendingChanges.fetch_or (kinds);
    juce::ChangeBroadcaster::sendChangeMessage();
}

//==============================================================================
void Store::enqueue (const juce::String& slug, JobKind kind)
{
    auto* product = findProduct (slug);

    if (product == nullptr || isQueued (slug))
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

void Store::updateAll()
{
    juce::StringArray slugs;

    for (auto& p : catalogue.getProducts())
        if (p.hasUpdate())
            slugs.add (p.slug);

    for (auto& slug : slugs)
        enqueue (slug, JobKind::Install);
}

void Store::jobStarting (const Job&)
{
    productInstaller.step ("job:start");
}

engine::Outcome Store::runJob (const Job& job, const engine::JobContext& context)
{
    removeAbandonedPartFiles (downloadsFolder());
    return productInstaller.run (job.kind, context);
}

void Store::jobEnded (const Job& job, const engine::JobContext& context, const engine::Outcome& result)
{
    const auto failure = result.failed() ? std::optional<engine::Failure> (result.failure()) : std::nullopt;

    // What the job changed is looked at here, in the folder the job worked in, so its card
    // never shows the state from before the job; the whole list follows on a background task.
    std::vector<Product> changed { context.product };
    detectProducts (changed, scanUninstallEntries(), context.settings.vst3Dir, platform::applicationsFolder(),
                    platform::systemVst3Folders(), receipts::defaultFolder());

    post (weakThis,
          [outcome = JobOutcome { job.slug, job.kind, failure, context.notes != nullptr ? *context.notes : JobNotes() },
           jobName = job.name, found = std::move (changed)] (Store& store) { store.finishJob (outcome, jobName, found); });
}

void Store::finishJob (const JobOutcome& outcome, const juce::String& jobName, const std::vector<Product>& jobProduct)
{
    catalogue.takeJobFindings (jobProduct);

    const bool wasInstall = outcome.kind == JobKind::Install;

    const auto title = (wasInstall ? utf8 ("Não foi possível instalar ") : utf8 ("Não foi possível remover ")) + jobName;
    const auto error = engine::describe (outcome.failure);

    // The window shows who holds the bundle on a line of its own below the message, which
    // stays as it is for everyone else.
    if (outcome.failure && jobMessageHandler != nullptr)
        jobMessageHandler (title, error, holdersLine (outcome.notes.holders));
    else if (outcome.failure)
        reportError (title, error);
    else if (! wasInstall && outcome.notes.keptIn != juce::File() && jobMessageHandler != nullptr)
    {
        const auto kept = keptInBackupMessage (outcome.notes.keptIn);
        jobMessageHandler (jobName + " removido", kept.substring (0, 1).toUpperCase() + kept.substring (1) + ".", {});
    }

    // A watcher may stop watching (or start another) from inside its call.
    auto watchers = jobWatchers;

    for (auto& [id, watcher] : watchers)
        if (jobWatchers.count (id) != 0)
            watcher (outcome);

    sendChangeMessage();
}

int Store::watchJobs (std::function<void (const JobOutcome&)> watcher)
{
    jobWatchers[++lastJobWatcher] = std::move (watcher);
    return lastJobWatcher;
}

void Store::stopWatchingJobs (int watcherId)
{
    jobWatchers.erase (watcherId);
}

bool Store::isIdle() const
{
    // The worker posts a job's end before the job stops counting as busy, and a task
    // posts its answer before it stops running: looked at in this order (work, then
    // messages), nothing slips between the looks.
    return ! jobs.isBusy() && ! background.anyRunning() && async::pendingMessages.load() == 0;
}
