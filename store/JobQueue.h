#pragma once

#include <juce_core/juce_core.h>

#include "store/Failure.h"
#include "store/Job.h"
#include "store/JobContext.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace platform
{
    class ExclusiveLock;
}

namespace engine
{
    /** The install and removal queue and the worker thread ("ZelvorVessaFila") that
        runs its jobs one at a time in queue order, with each job's progress and the cancel.

        A job with a download step of its own (Owner::downloadsAhead) has that step run
        on one of two download threads ("ZelvorVessaBaixa"), up to two at once and started
        in queue order, while this queue holds the job lock: the running job's first, and
        the waiting jobs' once the running one does the rest of its work, so the next
        packages arrive while the first job installs. A job whose download ended early waits for
        its turn ("Baixado, aguardando"); a failed one ends at its turn with the failure.
        Each job has its own stop check (the queue's stop, or its job dropped by cancel),
        progress and settings copy, made when its first step starts.

        Jobs of other clients on the same data folder are waited for through the job
        lock file. The owner does a job's work and learns of its end on the worker.

        The queue, the running job, the download steps' state, the busy flag and the
        queued product copies are guarded by one lock, held only for short copies; every
        query is safe from any thread. */
    class JobQueue : private juce::Thread
    {
    public:
        /** What the queue needs of the object that owns it. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** The queue or the running job changed. Any thread. */
            virtual void jobsChanged() = 0;

            /** The settings a job takes as its first step starts: one copy, which the
                whole job works with. Worker or download thread. */
            virtual WorkerSettings jobSettings() const = 0;

            /** A job was taken from the queue; it has not waited for the job lock yet. Worker. */
            virtual void jobStarting (const Job& job) = 0;

            /** The job's work, with the job lock held. Worker. */
            [[nodiscard]] virtual Outcome runJob (const Job& job, const JobContext& context) = 0;

            /** The job is over, the job lock released; it still counts as running, so
                what is posted from here is seen before the queue is idle. Worker. */
            virtual void jobEnded (const Job& job, const JobContext& context, const Outcome& result) = 0;

            /** Whether the job has a download step that may run before its turn, beside
                another job's work (see downloadJob). Called as the job is queued. */
            virtual bool downloadsAhead (const Job&) const { return false; }

            /** The job's download step, without the job lock, on a download thread. What
                it leaves in the context reaches runJob; a failure ends the job at its turn
                without runJob. */
            [[nodiscard]] virtual Outcome downloadJob (const Job&, const JobContext&) { return Outcome::ok(); }
        };

        explicit JobQueue (Owner& owner);

        /** Stops the worker (see stop()). */
        ~JobQueue() override;

        /** Starts the worker. */
        void start();

        /** Drops what is queued and asks the running job to give up. */
        void requestStop();

        /** requestStop(), then waits for the worker to end. Every blocking step of a job
            gives up when asked (a running installer is left to finish on its own), so
            the worker ends within moments and is never killed by force: a thread killed
            half-way leaves its locks and files in whatever state it had. */
        void stop();

        //==============================================================================
        /** Queues the job with its own copy of the product, unless a job for that slug is
            queued or running. */
        void add (const Job& job, const Product& product);

        /** Drops every queued job; the running one goes on. */
        void cancel();

        bool isQueued (const juce::String& slug) const;
        Job currentJob() const;

        /** The running or waiting job of this slug with its own progress (a waiting one's
            download); an empty slug when there is none. */
        Job jobFor (const juce::String& slug) const;

        /** A download step runs (any job's). */
        bool downloadsRunning() const;

        /** Whether jobs queued from now on may download before their turn (on by default). */
        void setDownloadsAhead (bool shouldDownloadAhead) noexcept { downloadsAheadEnabled = shouldDownloadAhead; }

        /** A job runs or waits (or the download of a dropped one is still ending). */
        bool isBusy() const;

        /** Jobs waiting plus the running one. */
        int pendingCount() const;

        /** Publishes the running job's progress; notifies at most every 60 ms. */
        void setProgress (float fraction, const juce::String& status);

        /** The millisecond clock that spaces the progress notifications (any origin; it may
            wrap). Tests step it by hand; set it before queueing, the worker calls it. */
        void setProgressClock (std::function<juce::uint32()> clock) { progressClock = std::move (clock); }

        /** The worker was asked to end: a running job gives up. Any thread. */
        bool shouldStop() const { return threadShouldExit(); }

        /** What a job of this queue works with: the product, the settings, the worker's
            stop request, the running job's progress and the activity log. */
        JobContext contextFor (const Product& product, const WorkerSettings& settings);

        /** How long a job waits for another client's job on the same data folder to end
            before it fails. Set it before queueing; the worker reads it. */
        void setJobLockWait (int milliseconds) noexcept { jobLockWaitMs = milliseconds; }

    private:
        struct DownloadStep;
        class DownloadThread;

        /** A queued job with its own copy of the product and its download step, if any. */
        struct Entry
        {
            Job job;
            Product product;
            std::shared_ptr<DownloadStep> download;
        };

        void run() override;
        [[nodiscard]] Outcome waitForJobLock (platform::ExclusiveLock& jobLock);
        [[nodiscard]] Outcome waitForDownload (DownloadStep& step, JobContext& context);
        void setHeldLock (bool isHeld);
        void setHeadWorking (bool isWorking);
        JobContext contextForStep (DownloadStep& step, const WorkerSettings& settings);
        void setProgressOf (const DownloadStep* step, float fraction, const juce::String& status);
        void notifyProgress();
        void dropDownloads (const std::deque<Entry>& dropped);
        std::shared_ptr<DownloadStep> takeDownload();
        void runDownload (DownloadStep& step);
        void wakeDownloadThreads();

        Owner& owner;

        mutable juce::CriticalSection lock;
        std::deque<Entry> queue;
        Job activeJob; // the running job; read through currentJob()
        std::shared_ptr<DownloadStep> activeDownload;
        bool busy = false;
        bool lockHeld = false;    // the worker holds the job lock: download steps may start
        bool headWorking = false; // the running job is past its download: the next ones' may start
        std::vector<std::shared_ptr<DownloadStep>> runningDownloads;
        std::vector<std::unique_ptr<DownloadThread>> downloadThreads;
        std::atomic<bool> downloadsAheadEnabled { true };
        juce::WaitableEvent wakeEvent; // auto-reset
        std::atomic<juce::uint32> lastProgressNotify { 0 };
        std::function<juce::uint32()> progressClock = [] { return juce::Time::getMillisecondCounter(); };
        std::atomic<int> jobLockWaitMs { 600000 };

        JUCE_DECLARE_NON_COPYABLE (JobQueue)
    };
}
