#include "IntegrationSupport.h"
#include "common/TestSupport.h"

#include "store/Store.h"

#include <gtest/gtest.h>

#include <set>

using integration::LocalService;
using integration::TempFolder;
using storeservice::Fault;
using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

// A Store going away while one of its background requests waits on a silent
// server: the request gives up, and no thread of the Store is left running
// (one left decoding or waiting would run on while the process ends).

namespace
{
    /** The ids of this process's threads. */
    std::set<juce::String> threadIds()
    {
        std::set<juce::String> ids;

        for (auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            ids.insert (task.getFileName());

        return ids;
    }

    /** Threads started since `before` that are still there. */
    int threadsSince (const std::set<juce::String>& before)
    {
        int count = 0;

        for (auto& id : threadIds())
            count += before.count (id) == 0 ? 1 : 0;

        return count;
    }

    struct InFlight
    {
        const char* name;
        const char* silentPath;                 // the request the server holds
        std::function<void (Store&)> start;
    };

    std::ostream& operator<< (std::ostream& out, const InFlight& c) { return out << c.name; }

    class StoreGoingAway : public ::testing::TestWithParam<InFlight> {};
}

TEST_P (StoreGoingAway, LeavesNoThreadAndDoesNotWaitForTheServer)
{
    ScopedTestHome home;
    TempFolder data;
    data.get().getChildFile ("catalog.json").replaceWithText (
        R"({"products": [{"slug": "zelvor-gate", "name": "Zelvor Gate", "kind": "plugin", "bundle": "ZelvorGate", "banner": "gate.png"}]})");
    data.get().getChildFile ("banners").createDirectory();
    data.get().getChildFile ("banners/gate.png").replaceWithText ("a picture the server never gets to send");
    LocalService service (data.get());
    service.registerAccount ("Ana", "ana@example.com", "correct horse");

    // Whatever a Store starts once per process (timer thread and the like) is there before.
    { Store warmUp; }
    const auto before = threadIds();

    auto store = std::make_unique<Store>();
    store->getSession().setServer (service.base());
    service.server().setFault (GetParam().silentPath, Fault::held ("never"));
    GetParam().start (*store);
    ASSERT_TRUE (pumpUntil ([&] { return service.server().heldAt ("never") > 0; }, 30000));

    const auto destroyStarted = juce::Time::getMillisecondCounter();
    store = nullptr;
    const auto destroyTook = juce::Time::getMillisecondCounter() - destroyStarted;

    // Its threads have ended once the Store is gone; the system takes a moment more
    // to drop them. A thread still waiting on the request would stay 10 s or more.
    EXPECT_TRUE (pumpUntil ([&] { return threadsSince (before) == 0; }))
        << threadsSince (before) << " threads started with the Store are still running";
    // A bound on a hang, not a measure: giving up takes moments, the request's own
    // deadline half a minute or more.
    EXPECT_LT (destroyTook, 10000u) << "the request did not give up; it waited for its own deadline";

    service.server().clearFaults();
}

INSTANTIATE_TEST_SUITE_P (Requests, StoreGoingAway, ::testing::Values (
    InFlight { "SignIn", "/api/auth/login", [] (Store& s) { s.getSession().login ("ana@example.com", "correct horse", nullptr); } },
    InFlight { "Catalogue", "/api/catalog", [] (Store& s) { s.refreshCatalogue(); } },
    InFlight { "Banner", "/banners/gate.png", [] (Store& s) { s.refreshCatalogue(); } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
