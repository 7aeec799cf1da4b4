#include "store/JobQueue.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <algorithm>

namespace engine
{
    namespace
    {
        constexpr int downloadThreadCount = 2;
    }

    /** One job's download step. The flags and the result are read and written under the
        queue's lock; the context is written by the thread that starts the step, before
        `started` is published, and read by the worker once `finished` is. */
    struct JobQueue::DownloadStep
    {
        Job job;         // as queued, for the owner's call
        Product product; // the job's own copy
        JobContext context;
        bool started = false;  // a download thread took it (or the worker gave it up)
        bool finished = false; // its result is in
        bool hasContext = false; // the worker made the context when it took the job first
        Outcome result = Outcome::ok();
        std::atomic<bool> dropped { false }; // its job left the queue: the step gives up
    };

    /** Takes the next download step in queue order and runs it, one at a time. */
    class JobQueue::DownloadThread : public juce::Thread
    {
    public:
        explicit DownloadThread (JobQueue& queueToServe)
            : juce::Thread ("ZelvorVessaBaixa"),
              queue (queueToServe)
        {
        }

        void wake() { event.signal(); }

        void run() override
        {
            while (! threadShouldExit())
            {
                if (auto step = queue.takeDownload(); step != nullptr)
                    queue.runDownload (*step);
                else
                    event.wait (-1);
            }
        }

    private:
        JobQueue& queue;
        juce::WaitableEvent event; // auto-reset; every change that may free a step signals it
    };

    JobQueue::JobQueue (Owner& ownerToUse)
        : juce::Thread ("ZelvorVessaFila"),
          owner (ownerToUse)
    {
        for (int i = 0; i < downloadThreadCount; ++i)
            downloadThreads.push_back (std::make_unique<DownloadThread> (*this));
    }

    JobQueue::~JobQueue()
    {
        stop();
    }

    void JobQueue::start()
    {
        startThread();

        for (auto& thread : downloadThreads)
            thread->startThread();
    }

    void JobQueue::requestStop()
    {
        {
            const juce::ScopedLock sl (lock);
            dropDownloads (queue);
            queue.clear();
        }

        signalThreadShouldExit();
        wakeEvent.signal();

        for (auto& thread : downloadThreads)
            thread->signalThreadShouldExit();

        wakeDownloadThreads();
    }

    void JobQueue::stop()
    {
        requestStop();

        // The worker first: it may wait for its job's download step, which gives up at once.
        (void) stopThread (-1);

        for (auto& thread : downloadThreads)
            (void) thread->stopThread (-1);
    }

    //==============================================================================
    void JobQueue::add (const Job& job, const Product& product)
    {
        const bool ahead = downloadsAheadEnabled.load() && owner.downloadsAhead (job);

        {
            const juce::ScopedLock sl (lock);

            if ((busy && activeJob.slug == job.slug)
                || std::any_of (queue.begin(), queue.end(), [&] (const Entry& e) { return e.job.slug == job.slug; }))
                return;

            Entry entry { job, product, nullptr };

            if (ahead)
            {
                entry.download = std::make_shared<DownloadStep>();
                entry.download->job = job;
                entry.download->product = product;
            }

            queue.push_back (std::move (entry));
        }

        wakeEvent.signal();
        wakeDownloadThreads();
        owner.jobsChanged();
    }

    void JobQueue::cancel()
    {
        {
            const juce::ScopedLock sl (lock);
            dropDownloads (queue);
            queue.clear();
        }

        wakeDownloadThreads();
    }

    void JobQueue::dropDownloads (const std::deque<Entry>& dropped)
    {
        // A running step sees it at its next stop check; its part file stays for a later job.
        for (auto& entry : dropped)
            if (entry.download != nullptr)
                entry.download->dropped = true;
    }

    bool JobQueue::isQueued (const juce::String& slug) const
    {
        const juce::ScopedLock sl (lock);

        if (busy && activeJob.slug == slug)
            return true;

        return std::any_of (queue.begin(), queue.end(), [&] (const Entry& e) { return e.job.slug == slug; });
    }

    Job JobQueue::currentJob() const
    {
        const juce::ScopedLock sl (lock);
        // While idle this is a default Job with an empty slug.
        return activeJob;
    }

    Job JobQueue::jobFor (const juce::String& slug) const
    {
        const juce::ScopedLock sl (lock);

        if (busy && activeJob.slug == slug)
            return activeJob;

        for (auto& entry : queue)
            if (entry.job.slug == slug)
                return entry.job;

        return {};
    }

    bool JobQueue::downloadsRunning() const
    {
        const juce::ScopedLock sl (lock);
        return ! runningDownloads.empty();
    }

    bool JobQueue::isBusy() const
    {
        const juce::ScopedLock sl (lock);

        // A dropped job's download that is still ending counts too: it is not over yet.
        return busy || ! queue.empty() || ! runningDownloads.empty();
    }

    int JobQueue::pendingCount() const
    {
        const juce::ScopedLock sl (lock);
        // The active job has already left the queue, so it is added back: one running and two
        // waiting give 3.
        return (int) queue.size() + (busy ? 1 : 0);
    }

    void JobQueue::setProgress (float fraction, const juce::String& status)
    {
        {
            const juce::ScopedLock sl (lock);
            activeJob.progress = fraction;
            activeJob.status = status;
        }

        notifyProgress();
    }

    void JobQueue::setProgressOf (const DownloadStep* step, float fraction, const juce::String& status)
    {
        {
            const juce::ScopedLock sl (lock);

            // The step's job, running or waiting; a dropped one is nowhere.
            Job* job = nullptr;

            if (busy && activeDownload.get() == step)
                job = &activeJob;

            for (auto& entry : queue)
                if (job == nullptr && entry.download.get() == step)
                    job = &entry.job;

            if (job == nullptr)
                return;

            job->progress = fraction;
            job->status = status;
        }

        notifyProgress();
    }

    void JobQueue::notifyProgress()
    {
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
    void JobQueue::wakeDownloadThreads()
    {
        for (auto& thread : downloadThreads)
            thread->wake();
    }

    void JobQueue::setHeldLock (bool isHeld)
    {
        {
            const juce::ScopedLock sl (lock);
            lockHeld = isHeld;
        }

        if (isHeld)
            wakeDownloadThreads();
    }

    void JobQueue::setHeadWorking (bool isWorking)
    {
        {
            const juce::ScopedLock sl (lock);
            headWorking = isWorking;
        }

        if (isWorking)
            wakeDownloadThreads();
    }

    std::shared_ptr<JobQueue::DownloadStep> JobQueue::takeDownload()
    {
        std::shared_ptr<DownloadStep> step;

        {
            const juce::ScopedLock sl (lock);

            // Only while this queue holds the job lock: a client waiting for another one's
            // job fetches nothing meanwhile, as before.
            if (! lockHeld || threadShouldExit())
                return nullptr;

            // A waiting job's download only while the running one does its work after its
            // own download, so the first download has the line to itself.
            const bool aheadAllowed = headWorking;

            // The running job's first, then the waiting ones in queue order; never two of one
            // product (a dropped step of it may still be ending, holding its part file).
            auto busyWith = [this] (const juce::String& slug)
            {
                return std::any_of (runningDownloads.begin(), runningDownloads.end(),
                                    [&] (const auto& running) { return running->job.slug == slug; });
            };

            auto free = [&] (const std::shared_ptr<DownloadStep>& candidate)
            {
                return candidate != nullptr && ! candidate->started && ! candidate->dropped.load()
                       && ! busyWith (candidate->job.slug);
            };

            if (busy && free (activeDownload))
                step = activeDownload;

            for (auto& entry : queue)
                if (step == nullptr && aheadAllowed && free (entry.download))
                    step = entry.download;

            if (step == nullptr)
                return nullptr;

            step->started = true;
            runningDownloads.push_back (step);
        }

        return step;
    }

    JobContext JobQueue::contextForStep (DownloadStep& step, const WorkerSettings& settings)
    {
        auto context = contextFor (step.product, settings);
        context.shouldStop = [this, &step] { return threadShouldExit() || step.dropped.load(); };
        context.progress = [this, &step] (float fraction, const juce::String& status)
        {
            setProgressOf (&step, fraction, status);
        };
        return context;
    }

    void JobQueue::runDownload (DownloadStep& step)
    {
        // The job's one context, made as its first step starts (or by the worker, when it took
        // the job first); the install step takes it over. Once the step is started, nothing
        // else touches it until `finished` is published under the lock.
        if (! step.hasContext)
            step.context = contextForStep (step, owner.jobSettings());

        auto result = owner.downloadJob (step.job, step.context);

        {
            const juce::ScopedLock sl (lock);
            step.result = result;
            step.finished = true;
            runningDownloads.erase (std::remove_if (runningDownloads.begin(), runningDownloads.end(),
                                                    [&] (const auto& running) { return running.get() == &step; }),
                                    runningDownloads.end());

            // A job still waiting for its turn says its package is here.
            for (auto& entry : queue)
            {
                if (entry.download.get() != &step)
                    continue;

                if (result.wasOk())
                {
                    entry.job.downloaded = true;
                    entry.job.progress = -1.0f;
                    entry.job.status = utf8 ("Baixado, aguardando");
                }
                else
                {
                    entry.job.progress = step.job.progress;
                    entry.job.status = step.job.status;
                }
            }
        }

        wakeEvent.signal();
        wakeDownloadThreads();
        owner.jobsChanged();
    }

    Outcome JobQueue::waitForDownload (DownloadStep& step, JobContext& context)
    {
        for (;;)
        {
            {
                const juce::ScopedLock sl (lock);

                if (step.finished)
                {
                    context = step.context;
                    return step.result;
                }

                // No download thread takes a step once the queue stops.
                if (! step.started && threadShouldExit())
                {
                    step.started = true;
                    return Outcome::fail (Cause::cancelled);
                }
            }

            // A step that ends and the stop request both signal the event.
            wakeEvent.wait (-1);
        }
    }

    //==============================================================================
    void JobQueue::run()
    {
        while (! threadShouldExit())
        {
            Entry entry;
            bool taken = false;

            {
                const juce::ScopedLock sl (lock);

                if (! queue.empty())
                {
                    entry = queue.front();
                    queue.pop_front();

                    activeJob = entry.job;
                    activeDownload = entry.download;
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

            const auto& job = entry.job;
            owner.jobsChanged();

            // The one copy of what this job works with; nothing changed from here on reaches
            // it. A job whose download step started before its turn already has its copy.
            const auto settings = owner.jobSettings();
            auto context = contextFor (entry.product, settings);

            if (entry.download != nullptr)
            {
                auto stepContext = contextForStep (*entry.download, settings);
                const juce::ScopedLock sl (lock);

                if (! entry.download->started)
                {
                    entry.download->context = std::move (stepContext);
                    entry.download->hasContext = true;
                }
            }

            owner.jobStarting (job);

            const auto verb = job.kind == JobKind::Install   ? "instalar "
                              : job.kind == JobKind::Restore ? "restaurar "
                                                             : "remover ";
            platform::ExclusiveLock jobLock (jobLockFile());
            auto result = waitForJobLock (jobLock);

            if (result.wasOk())
            {
                setHeldLock (true);

                if (entry.download != nullptr)
                    result = waitForDownload (*entry.download, context);

                if (result.wasOk())
                {
                    setHeadWorking (true);
                    result = owner.runJob (job, context);
                    setHeadWorking (false);
                }
            }

            // A step still running for a job that ended without it gives up.
            if (entry.download != nullptr)
            {
                entry.download->dropped = true;
                const juce::ScopedLock sl (lock);

                if (entry.download->finished)
                    context = entry.download->context;
            }

            setHeldLock (false);
            jobLock.release();

            // The slug comes from the catalogue, and an error may quote the store or the package.
            context.writeLog (juce::String (verb) + escapeControls (job.slug) + ": "
                              + (result.wasOk() ? juce::String ("ok") : escapeControls (result.getErrorMessage())));

            // What the owner posts here is on its way before the job stops counting as busy.
            owner.jobEnded (job, context, result);

            const juce::ScopedLock sl (lock);
            busy = false;
            activeJob = Job();
            activeDownload = nullptr;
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
