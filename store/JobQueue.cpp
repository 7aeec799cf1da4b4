#include "store/JobQueue.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <algorithm>

namespace engine
{
    JobQueue::JobQueue (Owner& ownerToUse)
        : juce::Thread ("ZelvorVessaFila"),
          owner (ownerToUse)
    {
    }

    JobQueue::~JobQueue()
    {
        stop();
    }

    void JobQueue::start()
    {
        startThread();
    }

    void JobQueue::requestStop()
    {
        {
            const juce::ScopedLock sl (lock);
            queue.clear();
        }

        signalThreadShouldExit();
        wakeEvent.signal();
    }

    void JobQueue::stop()
    {
        requestStop();
        (void) stopThread (-1);
    }

    //==============================================================================
    void JobQueue::add (const Job& job, const Product& product)
    {
        {
            const juce::ScopedLock sl (lock);

            if ((busy && activeJob.slug == job.slug)
                || std::any_of (queue.begin(), queue.end(), [&] (const Job& j) { return j.slug == job.slug; }))
                return;

            queuedProducts[job.slug] = product;
            queue.push_back (job);
        }

        wakeEvent.signal();
        owner.jobsChanged();
    }

    void JobQueue::cancel()
    {
        const juce::ScopedLock sl (lock);
        queue.clear();
    }

    bool JobQueue::isQueued (const juce::String& slug) const
    {
        const juce::ScopedLock sl (lock);

        if (busy && activeJob.slug == slug)
            return true;

        return std::any_of (queue.begin(), queue.end(), [&] (const Job& j) { return j.slug == slug; });
    }

    Job JobQueue::currentJob() const
    {
        const juce::ScopedLock sl (lock);
        return activeJob;
    }

    bool JobQueue::isBusy() const
    {
        const juce::ScopedLock sl (lock);
        return busy || ! queue.empty();
    }

    int JobQueue::pendingCount() const
    {
        const juce::ScopedLock sl (lock);
        return (int) queue.size() + (busy ? 1 : 0);
    }

    void JobQueue::setProgress (float fraction, const juce::String& status)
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
        owner.jobsChanged();
    }

    JobContext JobQueue::contextFor (const Product& product, const WorkerSettings& settings)
    {
        JobContext context;
        context.product = product;
        context.settings = settings;
        context.shouldStop = [this] { return threadShouldExit(); };
        context.progress = [this] (float fraction, const juce::String& status) { setProgress (fraction, status); };
        context.log = [] (const juce::String& line) { appendLog (line); };
        return context;
    }

    //==============================================================================
    void JobQueue::run()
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

            // Every job queued and the owner's end signal the event, so no time-out is needed.
            if (! taken)
            {
                wakeEvent.wait (-1);
                continue;
            }

            owner.jobsChanged();

            // The one copy of what this job works with; nothing changed from here on reaches it.
            const auto context = contextFor (product, owner.jobSettings());
            owner.jobStarting (job);

            const auto verb = job.kind == JobKind::Install   ? "instalar "
                              : job.kind == JobKind::Restore ? "restaurar "
                                                             : "remover ";
            platform::ExclusiveLock jobLock (jobLockFile());
            auto result = waitForJobLock (jobLock);

            if (result.wasOk())
                result = owner.runJob (job, context);

            jobLock.release();

            // The slug comes from the catalogue, and an error may quote the store or the package.
            context.writeLog (juce::String (verb) + escapeControls (job.slug) + ": "
                              + (result.wasOk() ? juce::String ("ok") : escapeControls (result.getErrorMessage())));

            // What the owner posts here is on its way before the job stops counting as busy.
            owner.jobEnded (job, context, result);

            const juce::ScopedLock sl (lock);
            busy = false;
            activeJob = Job();
        }
    }

    Outcome JobQueue::waitForJobLock (platform::ExclusiveLock& jobLock)
    {
        if (jobLock.tryAcquire())
            return Outcome::ok();

        if (! jobLock.couldOpen())
            return Outcome::fail (Cause::noPermissionToWrite, jobLockFile().getParentDirectory());

        // Another client on this data folder is running a job; this one waits its turn.
        appendLog ("aguardando outra janela do Vessa terminar um trabalho");
        const auto start = juce::Time::getMillisecondCounterHiRes();

        while (! jobLock.tryAcquire())
        {
            setProgress (-1.0f, utf8 ("Aguardando outra janela do Vessa terminar..."));

            if (threadShouldExit())
                return Outcome::fail (Cause::cancelled);

            if (juce::Time::getMillisecondCounterHiRes() - start > jobLockWaitMs.load())
                return Outcome::fail (Cause::otherWindowStillWorking);

            wait (100);
        }

        return Outcome::ok();
    }
}
