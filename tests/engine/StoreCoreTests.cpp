/*
 * Drives a Store from outside and reads the outcome back through its getters: product lookup and
 * counts, the state of a running job, and the server, token and folder settings that the jobs take
 * with them. The temporary home is declared before the Store, so it outlives it. The job test
 * holds the worker between start and finish, since its states would otherwise pass too fast to be
 * read.
 */
#include "common/TestSupport.h"
#include "store/Store.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    Product product (const char* slug, const char* latest = "1.0.0")
    {
        return testing_support::makePlugin (slug, latest);
    }
}

TEST (StoreCore, IdleStoreIsDestroyedAtOnce)
{
    ScopedTestHome home;
    auto store = std::make_unique<Store>();
    // The test is about a worker with nothing to do, so whatever the constructor started has to be
    // over first.
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));

    // The idle worker waits for a signal without a time-out, so a Store that did not
    // wake it would wait out its deadline and then kill the worker, which the
    // framework logs: the worker must end by itself.
    struct Lines : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& message) override { lines.add (message); }
    } log;

    // The logger is set just around the destruction, so no other lines are collected. JUCE keeps a
    // bare pointer to it, and log is a local, so it must be taken out again before the test ends.
    juce::Logger::setCurrentLogger (&log);
    store = nullptr;
    juce::Logger::setCurrentLogger (nullptr);
    EXPECT_FALSE (log.lines.joinIntoString ("\n").contains ("killing thread")) << log.lines.joinIntoString ("\n");
}

TEST (StoreCore, FindProductIsExactAndCaseSensitive)
{
    ScopedTestHome home;
    Store store;
    EXPECT_FALSE (store.findProduct ("a").has_value());

    store.setProducts ({ product ("gate"), product ("Gate") });
    ASSERT_TRUE (store.findProduct ("Gate").has_value());
    EXPECT_EQ (store.findProduct ("Gate")->slug, store.getProducts()[1].slug);
    EXPECT_FALSE (store.findProduct ("gat").has_value());
}

TEST (StoreCore, CountsFollowDetectionFields)
{
    ScopedTestHome home;
    Store store;
    // Only "a" has an update: 2.0 is offered and 1.0 installed. "b" has the version on offer, and
    // "c" is not installed and has no version to offer. That gives two installed and one update.
    store.setProducts ({ product ("a", "2.0"), product ("b", "1.0"), product ("c", "") });
    testing_support::editProducts (store, [] (std::vector<Product>& products) {
        products[0].installed = true;
        products[0].installedVersion = "1.0";
        products[1].installed = true;
        products[1].installedVersion = "1.0";
    });

    const auto products = store.getProducts();
    EXPECT_EQ (std::count_if (products.begin(), products.end(), [] (const Product& p) { return p.installed; }), 2);
    EXPECT_EQ (store.countUpdates(), 1);
}

TEST (StoreCore, PendingCountAndBusyFollowTheRunningJob)
{
    ScopedTestHome home;
    testing_support::StepHooks hooks;
    Store store { hooks.withHook ({}) };
    store.setProducts ({ product ("a"), product ("b") });

    testing_support::HeldWorker held (store, hooks, testing_support::HeldWorker::Mode::releaseEachJob);

    EXPECT_FALSE (store.isBusy());
    EXPECT_EQ (store.pendingCount(), 0);

    store.enqueue ("a", JobKind::Install);
    ASSERT_TRUE (held.started.wait (60000));
    EXPECT_TRUE (store.isBusy());
    // The running job counts as pending too: 1 with "a" alone, 2 once "b" waits behind it.
    EXPECT_EQ (store.pendingCount(), 1);
    EXPECT_EQ (store.currentJob().slug, "a");
    EXPECT_EQ (store.currentJob().status, "Na fila");

    store.enqueue ("b", JobKind::Remove);
    EXPECT_EQ (store.pendingCount(), 2);

    held.release();
    // The second wait returns when "b" is held in its turn, so one release lets one job go on.
    ASSERT_TRUE (held.started.wait (60000));
    held.release();
    EXPECT_TRUE (pumpUntil ([&] { return ! store.isBusy(); }));
    EXPECT_EQ (store.pendingCount(), 0);
    EXPECT_EQ (store.currentJob().slug, "");
}

TEST (StoreCore, WorkerSettingsFollowTheSetters)
{
    ScopedTestHome home;
    Store store;
    store.getSession().setServer ("http://s");
    store.getSession().setToken ("t");
    store.getSettings().setVst3Dir (juce::File ("/x/vst3"));
    store.getSettings().setKeepBackup (false);

    auto copy = store.getSettings().workerCopy();
    EXPECT_EQ (copy.server, "http://s");
    EXPECT_EQ (copy.token, "t");
    EXPECT_EQ (copy.vst3Dir, juce::File ("/x/vst3"));
    EXPECT_FALSE (copy.keepBackup);
}

TEST (StoreCore, AnotherServerDropsTheTokenAndTheSameServerKeepsIt)
{
    ScopedTestHome home;

    struct Case
    {
        const char* to;
        bool changed;
        const char* tokenAfter;
    };
    // Each case starts from a.example with "tok". An empty address is a change of server as well,
    // so it drops the token.
    const Case cases[] = {
        { "https://a.example", false, "tok" },
        { "https://b.example", true, "" },
        { "", true, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.to);
        Store store;
        store.getSession().setServer ("https://a.example");
        store.getSession().setToken ("tok");

        EXPECT_EQ (store.getSession().changeServer (c.to), c.changed);
        EXPECT_EQ (store.getSession().getServer(), juce::String (c.to));
        EXPECT_EQ (store.getSession().getToken(), juce::String (c.tokenAfter));

        // What the jobs send goes with it.
        EXPECT_EQ (store.getSettings().workerCopy().server, juce::String (c.to));
        EXPECT_EQ (store.getSettings().workerCopy().token, juce::String (c.tokenAfter));
    }
}
