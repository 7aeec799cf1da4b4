#include "IntegrationSupport.h"
#include "common/TestSupport.h"

#include "store/Store.h"

#include <gtest/gtest.h>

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
    int threadsInThisProcess()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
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

    // Whatever a Store starts once per process (timer thread and the like) is in the count.
    { Store warmUp; }
    const auto before = threadsInThisProcess();

    auto store = std::make_unique<Store>();
    store->setServer (service.base());
    service.server().setFault (GetParam().silentPath, Fault::delayed (60000));
    GetParam().start (*store);
    ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo (GetParam().silentPath).empty(); }, 10000));

    const auto destroyStarted = juce::Time::getMillisecondCounter();
    store = nullptr;
    const auto destroyTook = juce::Time::getMillisecondCounter() - destroyStarted;

    // The task has ended once the Store is gone; the system takes a moment more to
    // drop its thread. A thread still waiting on the request would stay 10 s or more.
    EXPECT_TRUE (pumpUntil ([&] { return threadsInThisProcess() == before; }, 3000))
        << threadsInThisProcess() << " threads, " << before << " before the Store";
    EXPECT_LT (destroyTook, 10000u) << "the request did not give up; it waited for the server's time-out";

    service.server().clearFaults();
}

INSTANTIATE_TEST_SUITE_P (Requests, StoreGoingAway, ::testing::Values (
    InFlight { "SignIn", "/api/auth/login", [] (Store& s) { s.login ("ana@example.com", "correct horse", nullptr); } },
    InFlight { "Catalogue", "/api/catalog", [] (Store& s) { s.refreshCatalogue(); } },
    InFlight { "Banner", "/banners/gate.png", [] (Store& s) { s.refreshCatalogue(); } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
