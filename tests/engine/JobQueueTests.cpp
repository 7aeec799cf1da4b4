#include "common/TestSupport.h"
#include "store/DataFolders.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

#include <atomic>

using testing_support::HeldWorker;
using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    Product product (const char* slug, const char* latest = "1.0.0")
    {
        return testing_support::makePlugin (slug, latest);
    }

    /** Counts the Store's change notifications as the message thread delivers them. */
    struct NotificationCounter : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    /** The job entries without their time stamps (the failed downloads' own lines left out). */
    juce::StringArray logEntries()
    {
        juce::StringArray entries;

        for (auto& line : juce::StringArray::fromLines (sharedDataFolder().getChildFile ("vessa.log").loadFileAsString()))
            if (line.isNotEmpty() && ! line.substring (21).startsWith (utf8 ("falha de conexão ")))
                entries.add (line.substring (21));

        return entries;
    }

    /** A Store whose worker stops at "job:start" until released (once released, every
        job runs through), recording which jobs it started and the job state it saw
        there. The installs go to a port nothing listens on, so every install fails in
        its download. */
    class JobQueue : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            auto options = hooks.options();
            options.progressClock = [this] { return clockStepped ? now.load() : juce::Time::getMillisecondCounter(); };
            store = std::make_unique<Store> (options);
            store->getSession().setServer ("http://127.0.0.1:1");
            store->getSession().setToken ("t");
            store->getSettings().setVst3Dir (home.root().getChildFile ("vst3"));
            store->setProducts ({ product ("a"), product ("b"), product ("c"), product ("unpublished", "") });

            held = std::make_unique<HeldWorker> (*store, hooks, HeldWorker::Mode::releaseOnce, [this]
            {
                const juce::ScopedLock sl (lock);
                started.add (store->currentJob().slug);
                seenAtStart.add (store->currentJob());
            });

            store->setErrorHandler ([this] (const juce::String& title, const juce::String& message)
            {
                errors.add (title + " | " + message);
            });
        }

        void TearDown() override
        {
            held = nullptr;
            store = nullptr;
        }

        juce::StringArray startedJobs() const
        {
            const juce::ScopedLock sl (lock);
            return started;
        }

        bool idle() { return testing_support::waitUntilIdle (*store); }

        ScopedTestHome home;
        juce::CriticalSection lock;
        juce::StringArray started;
        juce::Array<Job> seenAtStart;
        juce::StringArray errors;

        // The progress clock: the system's until a test steps it by hand.
        std::atomic<bool> clockStepped { false };
        std::atomic<juce::uint32> now { 0 };

        testing_support::StepHooks hooks;
        std::unique_ptr<Store> store;
        std::unique_ptr<HeldWorker> held;
    };

    const juce::String noConnection = utf8 ("Sem conexão com o servidor. Verifique a internet.");
}

TEST_F (JobQueue, RefusalsQueueNothingAndSendNoNotification)
{
    store->enqueue ("a", JobKind::Install);
    ASSERT_TRUE (held->started.wait (60000));  // "a" runs, held
    store->enqueue ("b", JobKind::Remove);    // "b" waits
    ASSERT_EQ (store->pendingCount(), 2);

    NotificationCounter counter;
    store->addChangeListener (&counter);
    store->dispatchPendingMessages();
    counter.count = 0;

    store->enqueue ("nao-existe", JobKind::Install);
    store->enqueue ("a", JobKind::Install);           // running, same kind
    store->enqueue ("a", JobKind::Remove);            // running, other kind
    store->enqueue ("b", JobKind::Remove);            // waiting, same kind
    store->enqueue ("b", JobKind::Install);           // waiting, other kind
    store->enqueue ("unpublished", JobKind::Install); // nothing published to install
    store->enqueue ("A", JobKind::Install);           // slugs compare exactly
    store->dispatchPendingMessages();                 // a notification would be delivered here

    EXPECT_EQ (counter.count, 0);
    EXPECT_EQ (store->pendingCount(), 2);
    EXPECT_FALSE (store->isQueued ("unpublished"));

    // Removing something without a published version is still allowed.
    store->enqueue ("unpublished", JobKind::Remove);
    EXPECT_EQ (store->pendingCount(), 3);
    EXPECT_TRUE (store->isQueued ("unpublished"));
    EXPECT_TRUE (pumpUntil ([&] { return counter.count > 0; }));

    store->removeChangeListener (&counter);
    held->release();
    EXPECT_TRUE (idle());
}

TEST_F (JobQueue, RunsInOrderAndAFailureDoesNotStopTheRest)
{
    held->release();
    store->enqueue ("a", JobKind::Remove);
    store->enqueue ("b", JobKind::Install);
    store->enqueue ("c", JobKind::Remove);
    ASSERT_TRUE (idle());
    ASSERT_TRUE (pumpUntil ([&] { return logEntries().size() >= 3; }));

    EXPECT_EQ (startedJobs(), juce::StringArray ({ "a", "b", "c" }));

    // Removing plug-ins that are not there succeeds; the install has no server to reach.
    EXPECT_EQ (logEntries().joinIntoString ("\n"), "remover a: ok\ninstalar b: " + noConnection + "\nremover c: ok");

    // Only the failure reaches the user, once, under its exact title.
    EXPECT_EQ (errors.joinIntoString ("\n"), utf8 ("Não foi possível instalar Produto b | ") + noConnection);
}

TEST_F (JobQueue, CancelQueueDropsTheWaitingJobsOnly)
{
    store->enqueue ("a", JobKind::Install);
    ASSERT_TRUE (held->started.wait (60000));
    store->enqueue ("b", JobKind::Install);
    store->enqueue ("c", JobKind::Remove);
    EXPECT_EQ (store->pendingCount(), 3);

    store->cancelQueue();

    EXPECT_TRUE (store->isQueued ("a"));
    EXPECT_FALSE (store->isQueued ("b"));
    EXPECT_FALSE (store->isQueued ("c"));
    EXPECT_EQ (store->pendingCount(), 1);
    EXPECT_EQ (store->currentJob().slug, "a");

    held->release();
    ASSERT_TRUE (idle());
    ASSERT_TRUE (pumpUntil ([&] { return logEntries().size() >= 1; }));

    EXPECT_EQ (startedJobs(), juce::StringArray ({ "a" }));
    EXPECT_EQ (logEntries().joinIntoString ("\n"), "instalar a: " + noConnection);
    EXPECT_EQ (store->pendingCount(), 0);
}

TEST_F (JobQueue, RunningJobShowsItsQueueTimeStatusUntilTheFirstProgress)
{
    store->enqueue ("a", JobKind::Install);
    ASSERT_TRUE (held->started.wait (60000));

    auto job = store->currentJob();
    EXPECT_EQ (job.slug, "a");
    EXPECT_EQ (job.name, "Produto a");
    EXPECT_EQ (job.kind, JobKind::Install);
    EXPECT_EQ (job.status, "Na fila");
    EXPECT_EQ (job.progress, -1.0f);
    EXPECT_TRUE (store->isBusy());
    EXPECT_EQ (store->pendingCount(), 1);

    store->enqueue ("b", JobKind::Remove);
    EXPECT_EQ (store->pendingCount(), 2);

    // The waiting job's text is the removal one; it shows once the worker takes it.
    held->release();
    ASSERT_TRUE (idle());

    const juce::ScopedLock sl (lock);
    ASSERT_EQ (seenAtStart.size(), 2);
    EXPECT_EQ (seenAtStart[1].slug, "b");
    EXPECT_EQ (seenAtStart[1].kind, JobKind::Remove);
    EXPECT_EQ (seenAtStart[1].status, "Na fila para remover");
    EXPECT_EQ (seenAtStart[1].progress, -1.0f);
}

TEST_F (JobQueue, FinishedJobLeavesNoTraceInTheQueueState)
{
    held->release();
    EXPECT_EQ (store->pendingCount(), 0);
    store->enqueue ("a", JobKind::Install);
    ASSERT_TRUE (idle());

    auto job = store->currentJob();
    EXPECT_TRUE (job.slug.isEmpty());
    EXPECT_TRUE (job.name.isEmpty());
    EXPECT_TRUE (job.status.isEmpty());
    EXPECT_EQ (job.kind, JobKind::Install);
    EXPECT_EQ (job.progress, 0.0f);
    EXPECT_FALSE (store->isQueued ("a"));
    EXPECT_EQ (store->pendingCount(), 0);
}

TEST_F (JobQueue, JobRunsAgainstTheProductAsItWasQueued)
{
    store->enqueue ("a", JobKind::Install);
    ASSERT_TRUE (held->started.wait (60000));

    // Renaming or dropping the record while the job waits changes nothing for the job.
    store->enqueue ("b", JobKind::Install);
    auto products = store->getProducts();
    products.erase (products.begin() + 1);
    products[0].name = "Outro nome";
    store->setProducts (products);

    held->release();
    ASSERT_TRUE (idle());
    ASSERT_TRUE (pumpUntil ([&] { return errors.size() >= 2; }));

    EXPECT_TRUE (errors.contains (utf8 ("Não foi possível instalar Produto a | ") + noConnection));
    EXPECT_TRUE (errors.contains (utf8 ("Não foi possível instalar Produto b | ") + noConnection));
    EXPECT_EQ (logEntries().joinIntoString ("\n"), "instalar a: " + noConnection + "\ninstalar b: " + noConnection);
}

TEST_F (JobQueue, ProgressIsStoredAlwaysAndNotifiedAtMostOncePer60Ms)
{
    // The test moves the clock, so what counts is how far it moved, not how fast this ran.
    now = 100000;
    clockStepped = true;

    NotificationCounter counter;
    store->addChangeListener (&counter);
    store->dispatchPendingMessages();
    counter.count = 0;

    // The first publication after a quiet spell notifies.
    StoreSeams::setProgress (*store, 0.1f, "um");
    store->dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    // Later ones within the window, up to its last millisecond, only store their values.
    for (int i = 0; i < 200; ++i)
    {
        now = 100000u + (juce::uint32) (i * 60 / 199);
        StoreSeams::setProgress (*store, (float) i / 200.0f, "passo " + juce::String (i));
    }

    EXPECT_EQ (store->currentJob().status, "passo 199");
    EXPECT_FLOAT_EQ (store->currentJob().progress, 199.0f / 200.0f);
    store->dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    // Each notification opens the next window, also where the counter wraps round.
    struct Step { juce::uint32 at; bool notifies; };
    const Step steps[] = {
        { 100061u,     true },
        { 100121u,     false },
        { 100122u,     true },
        { 0xffffffe0u, true },
        { 0x10u,       false },     // 48 ms after, across the wrap
        { 0x1du,       true },      // 61 ms after
    };

    for (const auto& step : steps)
    {
        const auto before = counter.count;
        now = step.at;
        StoreSeams::setProgress (*store, 0.5f, "depois");
        store->dispatchPendingMessages();
        EXPECT_EQ (counter.count, before + (step.notifies ? 1 : 0)) << step.at;
    }

    store->removeChangeListener (&counter);
}

TEST_F (JobQueue, WatchersHearEveryOutcomeUntilTheyStop)
{
    struct Heard { juce::String slug; JobKind kind; juce::String error; };
    std::vector<Heard> all, once;
    int onceId = 0, stoppedId = 0;

    // The first watcher stops the third from inside its first call; the second stops itself.
    store->watchJobs ([&] (const JobOutcome& o)
    {
        all.push_back ({ o.slug, o.kind, engine::describe (o.failure) });
        store->stopWatchingJobs (stoppedId);
    });
    onceId = store->watchJobs ([&] (const JobOutcome& o)
    {
        once.push_back ({ o.slug, o.kind, engine::describe (o.failure) });
        store->stopWatchingJobs (onceId);
    });
    stoppedId = store->watchJobs ([&] (const JobOutcome&) { ADD_FAILURE() << "a stopped watcher was called"; });

    held->release();
    store->enqueue ("a", JobKind::Remove);
    store->enqueue ("b", JobKind::Install);
    store->enqueue ("c", JobKind::Remove);
    ASSERT_TRUE (idle());

    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].slug, "a");
    EXPECT_EQ (all[0].kind, JobKind::Remove);
    EXPECT_TRUE (all[0].error.isEmpty());
    EXPECT_EQ (all[1].slug, "b");
    EXPECT_EQ (all[1].kind, JobKind::Install);
    EXPECT_EQ (all[1].error, noConnection);
    EXPECT_EQ (all[2].slug, "c");

    ASSERT_EQ (once.size(), 1u);
    EXPECT_EQ (once[0].slug, "a");
}

// A job that fails hands its watchers the cause and the file it concerns; the words are
// chosen where it is shown. Here the job lock cannot be opened: a link stands at its name.
TEST_F (JobQueue, AFailedJobHandsItsCauseAndItsFileToTheWatchers)
{
    const auto lockFile = jobLockFile();
    const auto elsewhere = home.root().getChildFile ("elsewhere.lock");
    ASSERT_TRUE (elsewhere.create().wasOk());
    lockFile.deleteFile();

    if (! elsewhere.createSymbolicLink (lockFile, true) || ! lockFile.isSymbolicLink())
        GTEST_SKIP() << "this system made no link";

    std::vector<JobOutcome> heard;
    store->watchJobs ([&] (const JobOutcome& o) { heard.push_back (o); });
    held->release();
    store->enqueue ("a", JobKind::Remove);
    ASSERT_TRUE (idle());

    ASSERT_EQ (heard.size(), 1u);
    ASSERT_TRUE (heard[0].failure.has_value());
    EXPECT_EQ (heard[0].failure->cause, engine::Cause::noPermissionToWrite);
    EXPECT_EQ (heard[0].failure->path, sharedDataFolder());
    EXPECT_EQ (engine::describe (heard[0].failure), utf8 ("Sem permissão para gravar em ") + sharedDataFolder().getFullPathName());
    EXPECT_EQ (errors.joinIntoString ("\n"), utf8 ("Não foi possível remover Produto a | Sem permissão para gravar em ")
                                                  + sharedDataFolder().getFullPathName());
}
