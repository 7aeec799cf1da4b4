/*
 * Drives engine::JobQueue with a recording owner in place of a Store and checks the exact order in
 * which the queue calls it back. The queue's worker calls jobStarting, runJob and jobEnded, each
 * of which writes a line to calls under mutex. Meanwhile the test holds a job inside runJob,
 * changes the queue and at the end compares the lines. running and ended tell the test how far the
 * worker has come; gate lets the work finish.
 */
#include "common/TestSupport.h"
#include "store/JobQueue.h"

#include <gtest/gtest.h>

#include <mutex>

using testing_support::ScopedTestHome;

namespace
{
    /** An owner without a Store: records what the queue asks of it, and holds each
        job's work until the test opens the gate. */
    struct RecordingOwner : public engine::JobQueue::Owner
    {
        void jobsChanged() override {}

        void jobStarting (const Job& job) override
        {
            const std::lock_guard<std::mutex> sl (mutex);
            calls.add ("start " + job.slug);
        }

        WorkerSettings jobSettings() const override { return {}; }

        engine::Outcome runJob (const Job& job, const engine::JobContext& context) override
        {
            running.signal();

            // Until the gate opens, or the queue asks the job to give up.
            while (! gate.wait (10))
                if (queue != nullptr && queue->shouldStop())
                    return engine::Outcome::fail (engine::Cause::described, {}, "stopped");

            // Taken only after the wait: held during it, the lock would block endCount and
            // takeCalls in the test.
            const std::lock_guard<std::mutex> sl (mutex);
            calls.add ("run " + job.slug + " " + context.product.name);
            return engine::Outcome::ok();
        }

        void jobEnded (const Job& job, const engine::JobContext&, const engine::Outcome& result) override
        {
            const std::lock_guard<std::mutex> sl (mutex);
            // isBusy is asked inside the callback, so the line records whether the job still
            // counts while it ends. queue must be set before start().
            calls.add ("end " + job.slug + (result.wasOk() ? " ok" : " " + result.getErrorMessage())
                       + (queue->isBusy() ? " busy" : " idle"));
            ended.signal();
        }

        int endCount()
        {
            const std::lock_guard<std::mutex> sl (mutex);
            int count = 0;

            for (auto& call : calls)
                count += call.startsWith ("end ") ? 1 : 0;

            return count;
        }

        juce::StringArray takeCalls()
        {
            const std::lock_guard<std::mutex> sl (mutex);
            auto taken = calls;
            calls.clear();
            return taken;
        }

        engine::JobQueue* queue = nullptr;
        std::mutex mutex;
        juce::StringArray calls;
        // The gate is reset by hand only, so one signal lets later jobs through too; running and
        // ended reset themselves when a wait takes the signal.
        juce::WaitableEvent running, ended, gate { true };
    };

    Job job (const char* slug)
    {
        Job j;
        j.slug = slug;
        return j;
    }

    Product named (const char* name)
    {
        Product p;
        p.name = name;
        return p;
    }
}

TEST (JobQueueOwner, JobsRunInOrderOnceEachAndEndWhileTheyStillCount)
{
    ScopedTestHome home;
    RecordingOwner owner;
    engine::JobQueue queue (owner);
    owner.queue = &queue;
    queue.start();

    queue.add (job ("a"), named ("A"));
    ASSERT_TRUE (owner.running.wait (60000));

    // The running slug and a waiting one are each queued once; the copy taken first counts.
    queue.add (job ("a"), named ("A again"));
    queue.add (job ("b"), named ("B"));
    queue.add (job ("b"), named ("B again"));
    EXPECT_TRUE (queue.isQueued ("a"));
    EXPECT_TRUE (queue.isQueued ("b"));
    EXPECT_EQ (queue.pendingCount(), 2);
    EXPECT_EQ (queue.currentJob().slug, "a");

    owner.gate.signal();

    // Two quick signals of ended can merge into one, so the count decides and the event only wakes
    // the loop.
    while (owner.endCount() < 2)
        ASSERT_TRUE (owner.ended.wait (60000));

    // jobEnded signals while the job still counts as busy, so the idle checks below have to wait
    // for stop().
    queue.stop();

    EXPECT_EQ (owner.takeCalls(), juce::StringArray ({ "start a", "run a A", "end a ok busy",
                                                       "start b", "run b B", "end b ok busy" }));
    EXPECT_FALSE (queue.isBusy());
    EXPECT_EQ (queue.currentJob().slug, "");
}

TEST (JobQueueOwner, CancelDropsTheWaitingJobsAndStopEndsTheRunningOne)
{
    ScopedTestHome home;
    RecordingOwner owner;
    owner.gate.reset();
    engine::JobQueue queue (owner);
    owner.queue = &queue;
    queue.start();

    queue.add (job ("a"), named ("A"));
    ASSERT_TRUE (owner.running.wait (60000));
    queue.add (job ("b"), named ("B"));

    queue.cancel();
    EXPECT_FALSE (queue.isQueued ("b"));
    EXPECT_TRUE (queue.isQueued ("a")) << "the running job goes on";

    // The gate never opens: only the stop request ends the job.
    queue.requestStop();
    ASSERT_TRUE (owner.ended.wait (60000));
    queue.stop();

    // No "run a" line, since the stopped work returns before writing it, and no "start b", since
    // cancel dropped that job.
    EXPECT_EQ (owner.takeCalls(), juce::StringArray ({ "start a", "end a stopped busy" }));
    EXPECT_FALSE (queue.isBusy());
}
