#pragma once

#include <juce_core/juce_core.h>

#include "store/Failure.h"
#include "store/Job.h"
#include "store/JobContext.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>

namespace platform
{
    class ExclusiveLock;
}

namespace engine
{
    /** The install and removal queue and the worker thread ("ZelvorVessaFila") that
        runs its jobs one at a time, with the running job's progress and the cancel.

        Jobs of other clients on the same data folder are waited for through the job
        lock file. The owner does a job's work and learns of its end on the worker.

        The queue, the running job, the busy flag and the queued product copies are
        guarded by one lock, held only for short copies; every query is safe from any
        thread. */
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

            /** The settings a job takes as it is taken from the queue: one copy, which the
                whole job works with. Worker. */
            virtual WorkerSettings jobSettings() const = 0;

            /** A job was taken from the queue; it has not waited for the job lock yet. Worker. */
            virtual void jobStarting (const Job& job) = 0;

            /** The job's work, with the job lock held. Worker. */
            [[nodiscard]] virtual Outcome runJob (const Job& job, const JobContext& context) = 0;

            /** The job is over, the job lock released; it still counts as running, so
                what is posted from here is seen before the queue is idle. Worker. */
            virtual void jobEnded (const Job& job, const JobContext& context, const Outcome& result) = 0;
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

        /** A job runs or waits. */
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
        void run() override;
        [[nodiscard]] Outcome waitForJobLock (platform::ExclusiveLock& jobLock);

        Owner& owner;

        mutable juce::CriticalSection lock;
        std::deque<Job> queue;
        Job activeJob; // the running job; read through currentJob()
        bool busy = false;
        std::map<juce::String, Product> queuedProducts;
        juce::WaitableEvent wakeEvent; // auto-reset
        std::atomic<juce::uint32> lastProgressNotify { 0 };
        std::function<juce::uint32()> progressClock = [] { return juce::Time::getMillisecondCounter(); };
        std::atomic<int> jobLockWaitMs { 600000 };

        JUCE_DECLARE_NON_COPYABLE (JobQueue)
    };
}
