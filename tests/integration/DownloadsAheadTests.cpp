// The next jobs' downloads run while the first job installs, through the real store service:
// installs keep the queue's order, two downloads at most, a download that ended early waits
// as "Baixado, aguardando", and cancel, failure and another client's job lock keep their meaning.

#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/Store.h"
#include "store/StoreOptions.h"
#include "store/Text.h"

#include "IntegrationSupport.h"
#include "StoreService.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using storeservice::Fault;
using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    // The order matters twice: tests that loop over this array enqueue in it, and the expected
    // lists of installs and outcomes repeat it.
    const char* const slugs[] = { "a", "b", "c", "d" };

    /** A service with four small plug-ins and a signed-in Store whose worker holds the
        install of product "a" at its unpacking until the test lets it go. */
    class DownloadsAhead : public ::testing::Test
    {
    protected:
        // Puts the catalogue and one 1.0.0 zip per slug on disk first, then starts the service on
        // that folder, registers an account for the token, and builds the Store that uses both.
        void SetUp() override
        {
            data = home.root().getChildFile ("service");
            data.createDirectory();
            data.getChildFile ("catalog.json").replaceWithText (R"({"products": [
                {"slug": "a", "name": "A", "kind": "plugin", "bundle": "A.vst3"},
                {"slug": "b", "name": "B", "kind": "plugin", "bundle": "B.vst3"},
                {"slug": "c", "name": "C", "kind": "plugin", "bundle": "C.vst3"},
                {"slug": "d", "name": "D", "kind": "plugin", "bundle": "D.vst3"}]})");

            for (auto* slug : slugs)
                fixtures::writeZip (integration::publishRelease (data, slug, "1.0.0", juce::String (slug) + ".zip"),
                                    fixtures::bundleEntries (bundleOf (slug).toStdString(), "1.0.0"));

            service = std::make_unique<integration::LocalService> (data);
            ASSERT_TRUE (service->server().isRunning());
            token = service->registerAccount ("Ana", "ana@example.com", "correct horse");
            ASSERT_TRUE (token.isNotEmpty());

            // The hook reads the store member from the worker, so no job may be queued until this
            // assignment is done; the tests enqueue only after SetUp.
            store = makeStore ([this] (const char* step) { atStep (step); });
            // Each finished job adds one line, such as "a ok", or the slug followed by the
            // described failure, so a single list shows both the order and the results.
            store->watchJobs ([this] (const JobOutcome& o) {
                outcomes.add (o.slug + (o.failure ? " " + engine::describe (o.failure) : juce::String (" ok")));
            });
        }

        void TearDown() override
        {
            // A test that stopped at a failed ASSERT may have left the worker inside atStep.
            // Letting it go first keeps the Store's end from meeting a worker that still sits in
            // its 60 s wait.
            release.signal();
            store = nullptr;
            service = nullptr;
        }

        static juce::String bundleOf (const char* slug) { return juce::String (slug).toUpperCase() + ".vst3"; }

        // Clients built here share the account, the service and the VST3 folder. Without a hook, a
        // client is neither held at product "a" nor recorded in installs, which is what the second
        // client of the lock test needs.
        std::unique_ptr<Store> makeStore (std::function<void (const char*)> stepHook = {})
        {
            Store::Options options;
            options.saveSettings = false;
            options.downloadRetryDelayMs = 10;
            options.stepHook = std::move (stepHook);
            auto made = std::make_unique<Store> (options);
            made->getSession().setServer (service->base());
            made->getSession().setToken (token);
            made->getSettings().setVst3Dir (vst3);

            std::vector<Product> list;

            // The list is handed to the Store directly, so its bundle names and versions must
            // match what SetUp published: "a" gives name "A", bundle "A.vst3" and version 1.0.0.
            for (auto* slug : slugs)
            {
                Product p;
                p.slug = slug;
                p.name = juce::String (slug).toUpperCase();
                p.kind = "plugin";
                p.bundle = bundleOf (slug);
                p.package = "zip";
                p.latestVersion = "1.0.0";
                list.push_back (p);
            }

            made->setProducts (list);
            return made;
        }

        /** On the worker: records which job starts unpacking, and holds "a" there. */
        void atStep (const char* step)
        {
            if (std::strcmp (step, "package:unpack") != 0)
                return;

            const auto slug = store->currentJob().slug;

            {
                // The lock ends with this block, before the wait below. Held any longer, it would
                // block installed(), which the first test calls while "a" is still stopped.
                const std::lock_guard<std::mutex> sl (mutex);
                installs.add (slug);
            }

            if (slug == "a")
            {
                // Signalled after the slug was added, so a test that returns from holding.wait
                // already finds "a" in installs. The wait that follows is bounded at a minute, so
                // a forgotten release cannot hang the worker for good.
                holding.signal();
                release.wait (60000);
            }
        }

        // Returns a copy made under the lock, since the worker may add to the list while a test
        // compares it.
        juce::StringArray installed()
        {
            const std::lock_guard<std::mutex> sl (mutex);
            return installs;
        }

        // Counts by path prefix. Files lie in a folder per slug, so "/files/" and "b" become
        // "/files/b/", while the ticket path stays "/api/download/b" with no slash.
        int requests (const char* prefix, const char* slug) const
        {
            return service->requestsStartingWith (std::string (prefix) + slug + (std::strcmp (prefix, "/files/") == 0 ? "/" : ""));
        }

        bool downloaded (Store& client, const char* slug) const { return client.jobFor (slug).downloaded; }

        // Declared before data and vst3 because the initializer of vst3 already calls home.root().
        ScopedTestHome home;
        juce::File data, vst3 { home.root().getChildFile ("vst3") };
        std::unique_ptr<integration::LocalService> service;
        juce::String token;
        std::unique_ptr<Store> store;
        // As members, the mutex and the lists are destroyed before store, so TearDown must reset
        // store while the hook can still use them.
        std::mutex mutex;
        juce::StringArray installs, outcomes;
        // release is a manual-reset event: once signalled it stays so, and the signal is kept even
        // if it comes before the worker's wait. holding resets itself after one successful wait.
        juce::WaitableEvent holding, release { true };
    };
}

TEST_F (DownloadsAhead, TwoLaterDownloadsRunBesideAnInstallWaitAsDownloadedAndInstallInQueueOrder)
{
    // With both bodies held after their headers, the two downloads stay open until the test opens
    // their gates, so "d" cannot get a place by luck of timing.
    service->server().setFault ("/files/b/", Fault::heldAfterHeaders ("b"));
    service->server().setFault ("/files/c/", Fault::heldAfterHeaders ("c"));

    for (auto* slug : slugs)
        store->enqueue (slug, JobKind::Install);

    ASSERT_TRUE (holding.wait (30000));

    // While "a" unpacks, "b" and "c" are downloading; "d" waits for one of them to end.
    ASSERT_TRUE (service->server().awaitHeld ("b") && service->server().awaitHeld ("c"));
    // Counts the ticket request, which comes before the file request, so zero means that the
    // download of "d" has not even begun.
    EXPECT_EQ (requests ("/api/download/", "d"), 0) << "never more than two downloads at once";

    service->server().openGate ("b");
    service->server().openGate ("c");
    ASSERT_TRUE (pumpUntil ([&] { return downloaded (*store, "b") && downloaded (*store, "c") && downloaded (*store, "d"); }));

    // "d" is the last to start downloading, yet it must reach the same waiting state while "a" is
    // still unpacking.
    const auto waiting = store->jobFor ("d");
    EXPECT_EQ (waiting.status, "Baixado, aguardando");
    EXPECT_EQ (waiting.progress, -1.0f);
    EXPECT_EQ (store->currentJob().slug, "a");
    EXPECT_EQ (installed(), juce::StringArray ({ "a" })) << "installs wait for their turn";

    release.signal();
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));

    EXPECT_EQ (installed(), juce::StringArray ({ "a", "b", "c", "d" }));
    EXPECT_EQ (outcomes, juce::StringArray ({ "a ok", "b ok", "c ok", "d ok" }));

    for (auto* slug : slugs)
    {
        EXPECT_EQ (fixtures::versionIn (vst3.getChildFile (bundleOf (slug))), "1.0.0") << slug;
        // One file request per slug shows that the package fetched ahead is the one installed at
        // the job's turn.
        EXPECT_EQ (requests ("/files/", slug), 1) << slug;
    }
}

TEST_F (DownloadsAhead, CancelStopsAWaitingJobsDownloadWhileTheRunningJobGoesOn)
{
    service->server().setFault ("/files/b/", Fault::heldAfterHeaders ("b"));
    store->enqueue ("a", JobKind::Install);
    store->enqueue ("b", JobKind::Install);
    ASSERT_TRUE (holding.wait (30000));
    ASSERT_TRUE (service->server().awaitHeld ("b"));

    store->cancelQueue();
    EXPECT_FALSE (store->isQueued ("b"));
    EXPECT_TRUE (store->isQueued ("a"));

    // Idle only once the dropped download has ended too, and its answer is still held.
    release.signal();
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));
    // The gate was not opened, so the client ended this download by itself and not because the
    // body arrived.
    EXPECT_EQ (service->server().heldAt ("b"), 1);

    EXPECT_EQ (installed(), juce::StringArray ({ "a" }));
    EXPECT_EQ (outcomes, juce::StringArray ({ "a ok" })) << "a dropped job ends without an outcome, as before";
    EXPECT_FALSE (vst3.getChildFile ("B.vst3").exists());

    // The product can be queued again at once, and installs.
    service->server().clearFaults();
    // Lets the old answer go. The faults were cleared just before, so the new request for "b" is
    // served without being held.
    service->server().openGate ("b");
    store->enqueue ("b", JobKind::Install);
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));
    EXPECT_EQ (outcomes, juce::StringArray ({ "a ok", "b ok" }));
    EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("B.vst3")), "1.0.0");
}

TEST_F (DownloadsAhead, AFailedDownloadAheadEndsItsJobAtItsTurnAndTheOthersInstall)
{
    // The fault sits on the ticket, not on the file: the file is still served, and the job fails
    // when its digest is checked.
    service->server().setFault ("/api/download/b", Fault::wrongDigest());

    for (auto* slug : { "a", "b", "c" })
        store->enqueue (slug, JobKind::Install);

    ASSERT_TRUE (holding.wait (30000));

    // "b" fails in its download while "a" installs: it waits as queued again, and "c" arrives.
    // (Once its file was asked for, "Na fila" comes back only with the failure.)
    ASSERT_TRUE (pumpUntil ([&] {
        return downloaded (*store, "c") && requests ("/files/", "b") == 1 && store->jobFor ("b").status == "Na fila";
    }));
    EXPECT_FALSE (downloaded (*store, "b"));
    // The failure is already known here but not reported, because "b" has to wait for its turn
    // behind "a".
    EXPECT_EQ (outcomes.size(), 0);

    release.signal();
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));

    const auto corrupted = utf8 ("O arquivo baixado está corrompido (conferência SHA-256 falhou). Tente de novo.");
    // The outer parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ (outcomes, (juce::StringArray { juce::String ("a ok"), "b " + corrupted, juce::String ("c ok") }));
    // "b" is missing because it ends before the unpacking step, where the hook records a slug.
    EXPECT_EQ (installed(), juce::StringArray ({ "a", "c" }));
    EXPECT_FALSE (vst3.getChildFile ("B.vst3").exists());
    EXPECT_EQ (requests ("/files/", "b"), 1) << "the failure is not fetched again at its turn";
}

TEST_F (DownloadsAhead, AClientWaitingForAnothersJobLockDownloadsNothingMeanwhile)
{
    // This client queues only "a", so the requests for "b" and "c" counted below can come only
    // from the second one.
    store->enqueue ("a", JobKind::Install);
    ASSERT_TRUE (holding.wait (30000));

    // A second client on the same data folder queues two installs while the first one's
    // job holds the lock.
    auto other = makeStore();
    other->enqueue ("b", JobKind::Install);
    other->enqueue ("c", JobKind::Install);
    // Waiting for this status first gives the zero count below its meaning: the second client has
    // reached the lock and is not merely slow to start.
    ASSERT_TRUE (pumpUntil ([&] { return other->currentJob().status == utf8 ("Aguardando outra janela do Vessa terminar..."); }));

    EXPECT_EQ (requests ("/api/download/", "b") + requests ("/api/download/", "c"), 0);
    EXPECT_EQ (other->jobFor ("c").status, "Na fila");

    release.signal();
    // The first client must finish before the second can take the lock, so they are waited for in
    // that order.
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));
    ASSERT_TRUE (testing_support::waitUntilIdle (*other));

    for (auto* slug : { "a", "b", "c" })
        EXPECT_EQ (fixtures::versionIn (vst3.getChildFile (bundleOf (slug))), "1.0.0") << slug;
}
