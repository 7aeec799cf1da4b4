#include "store/Store.h"
#include "store/ActivityLog.h"
#include "store/Detection.h"
#include "store/InstallReceipts.h"
#include "store/Text.h"
#include "store/DataFolders.h"
#include "store/Download.h"
#include "store/PackageInstall.h"
#include "platform/Platform.h"

#include <algorithm>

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

    auto copy = *product;

    {
        const juce::ScopedLock sl (lock);
        queuedProducts[slug] = std::move (copy);
        queue.push_back (std::move (job));
    }

    wakeEvent.signal();
    notifyChange (jobChanged);
}

void Store::updateAll()
{
    juce::StringArray slugs;

    for (auto& p : products)
        if (p.hasUpdate())
            slugs.add (p.slug);

    for (auto& slug : slugs)
        enqueue (slug, JobKind::Install);
}

void Store::cancelQueue()
{
    const juce::ScopedLock sl (lock);
    queue.clear();
}

bool Store::isQueued (const juce::String& slug) const
{
    const juce::ScopedLock sl (lock);

    if (busy && activeJob.slug == slug)
        return true;

    return std::any_of (queue.begin(), queue.end(), [&] (const Job& j) { return j.slug == slug; });
}

Job Store::currentJob() const
{
    const juce::ScopedLock sl (lock);
    return activeJob;
}

void Store::setProgress (float fraction, const juce::String& status)
{
    {
        const juce::ScopedLock sl (lock);
        activeJob.progress = fraction;
        activeJob.status = status;
    }

    const auto now = progressClock();

    if (now - lastProgressNotify.load() <= 60)
        return;

    lastProgressNotify = now;
    notifyChange (jobChanged);
}

//==============================================================================
void Store::run()
{
    while (! threadShouldExit())
    {
        Job job;
        Product product;
        bool taken = false;

        {
            const juce::ScopedLock sl (lock);

            if (! queue.empty())
            {
                job = queue.front();
                queue.pop_front();

                if (auto it = queuedProducts.find (job.slug); it != queuedProducts.end())
                    product = it->second;

                activeJob = job;
                busy = true;
                taken = true;
            }
        }

        // Every job queued and the Store's end signal the event, so no time-out is needed.
        if (! taken)
        {
            wakeEvent.wait (-1);
            continue;
        }

        notifyChange (jobChanged);

        if (onWorkerStep != nullptr)
            onWorkerStep ("job:start");

        const bool isInstall = job.kind == JobKind::Install;
        platform::ExclusiveLock jobLock (jobLockFile());
        auto result = waitForJobLock (jobLock);

        if (result.wasOk())
        {
            removeAbandonedPartFiles (downloadsFolder());

            if (product.isPlugin())
                result = clearLeftovers (workerSettings().vst3Dir, product.slug, product.bundle);
        }

        if (result.wasOk())
            result = isInstall ? installProduct (product) : removeProduct (product);

        jobLock.release();

        // The slug comes from the catalogue, and an error may quote the store or the package.
        appendLog (juce::String (isInstall ? "instalar " : "remover ") + escapeControls (job.slug) + ": "
                   + (result.wasOk() ? juce::String ("ok") : escapeControls (result.getErrorMessage())));

        auto error = result.wasOk() ? juce::String() : result.getErrorMessage();

        // What the job changed is looked at here, so its card never shows the state from
        // before the job; the whole list follows on a background task.
        std::vector<Product> changed { product };
        detectProducts (changed, scanUninstallEntries(), workerSettings().vst3Dir, platform::applicationsFolder(),
                        platform::systemVst3Folders(), receipts::defaultFolder());

        {
            // Posted before the job stops counting as busy, so isIdle() sees one or the other.
            const juce::ScopedLock sl (lock);
            busy = false;
            activeJob = Job();

            post (weakThis, [outcome = JobOutcome { job.slug, job.kind, error }, jobName = job.name,
                             found = std::move (changed)] (Store& store)
            {
                store.finishJob (outcome, jobName, found);
            });
        }
    }
}

bool Store::isIdle() const
{
    // The worker posts a job's end before the job stops counting as busy, and a task
    // posts its answer before it stops running: looked at in this order (work, then
    // messages), nothing slips between the looks.
    {
        const juce::ScopedLock sl (lock);

        if (! queue.empty() || busy)
            return false;
    }

    return ! background.anyRunning() && async::pendingMessages.load() == 0;
}

juce::Result Store::waitForJobLock (platform::ExclusiveLock& jobLock)
{
    if (jobLock.tryAcquire())
        return juce::Result::ok();

    if (! jobLock.couldOpen())
        return juce::Result::fail (utf8 ("Sem permissão para gravar em ") + jobLockFile().getParentDirectory().getFullPathName());

    // Another client on this data folder is running a job; this one waits its turn.
    appendLog ("aguardando outra janela do Vessa terminar um trabalho");
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (! jobLock.tryAcquire())
    {
        setProgress (-1.0f, utf8 ("Aguardando outra janela do Vessa terminar..."));

        if (threadShouldExit())
            return juce::Result::fail (utf8 ("Cancelado."));

        if (juce::Time::getMillisecondCounterHiRes() - start > jobLockWaitMs)
            return juce::Result::fail (utf8 ("Outra janela do Vessa continua instalando ou removendo. Tente de novo quando ela terminar."));

        wait (100);
    }

    return juce::Result::ok();
}

void Store::finishJob (const JobOutcome& outcome, const juce::String& jobName, const std::vector<Product>& jobProduct)
{
    applyDetection (jobProduct, ++detectionGeneration);
    detectInstalled();

    const bool wasInstall = outcome.kind == JobKind::Install;

    if (outcome.error.isNotEmpty() && onError != nullptr)
        onError ((wasInstall ? utf8 ("Não foi possível instalar ") : utf8 ("Não foi possível remover ")) + jobName,
                 outcome.error);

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
