#include "store/DataFolders.h"
#include "store/Store.h"
#include "store/Text.h"
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"

#include "IntegrationSupport.h"
#include "StoreService.h"

#include <gtest/gtest.h>
#include <unistd.h>

using testing_support::ScopedTestHome;
using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
    const char* const email = "ana@zelvor.test";
    const char* const password = "senha-segura-1";

    /** A local store with no products and a client installer 1.1.0 that writes
        the arguments it was started with, one a line, to `record`. */
    void writeServiceData (const juce::File& dir, const juce::File& record)
    {
        dir.getChildFile ("catalog.json").replaceWithText ("{\"products\": []}");
        dir.getChildFile ("demo-account.json")
            .replaceWithText (juce::String ("{\"name\": \"Ana\", \"email\": \"") + email + "\", \"password\": \""
                              + password + "\", \"admin\": false}");

        // Without execute bits: setting them is the client's job.
        fixtures::writeRecorder (integration::publishRelease (dir, "vessa", "1.1.0", "vessa-setup-1.1.0.sh", "installer"),
                                 0, false, record);
    }

    struct SelfUpdate : public ::testing::Test
    {
        ScopedTestHome home;
        juce::File record { home.root().getChildFile ("installer-args.txt") };
        std::unique_ptr<integration::LocalService> service;
        std::unique_ptr<Store> store;
        int quits = 0;
        juce::StringArray errors;

        void SetUp() override
        {
            auto data = home.root().getChildFile ("service");
            data.createDirectory();
            writeServiceData (data, record);

            service = std::make_unique<integration::LocalService> (data);
            ASSERT_TRUE (service->server().isRunning());

            store = std::make_unique<Store>();
            store->saveEnabled = false;
            store->setServer (service->base());
            store->onQuitRequested = [this] { ++quits; };
            store->onError = [this] (const juce::String& title, const juce::String& message)
            {
                errors.add (title + ": " + message);
            };

            bool done = false;
            juce::String error;
            store->login (email, password, [&] (const juce::String& e) { error = e; done = true; });
            ASSERT_TRUE (pumpUntil ([&] { return done; }, 20000));
            ASSERT_EQ (error, "");
            ASSERT_TRUE (pumpUntil ([this] { return ! store->catalogueLoading; }, 20000));
            ASSERT_EQ (store->appUpdateVersion, "1.1.0");
            service->server().clearRequests();
        }

        void TearDown() override
        {
            store = nullptr;
            service = nullptr;
        }

        juce::File downloaded() const
        {
            return cacheFolder().getChildFile ("downloads/vessa-setup-1.1.0.sh");
        }
    };
}

//==============================================================================
TEST_F (SelfUpdate, NothingWithoutAnAnnouncedVersion)
{
    store->appUpdateVersion = {};
    store->startSelfUpdate();
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));

    EXPECT_EQ (service->requestsStartingWith ("/api/download/"), 0);
    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (SelfUpdate, StartsTheInstallerWithTheFourSwitchesThenQuits)
{
    store->startSelfUpdate();
    store->startSelfUpdate();   // a second press while the first download runs starts nothing more

    ASSERT_TRUE (pumpUntil ([this] { return quits > 0; }, 30000));
    ASSERT_TRUE (pumpUntil ([this] { return record.existsAsFile(); }, 10000));

    EXPECT_EQ (record.loadFileAsString(), "/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n");
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_EQ (service->requestsStartingWith ("/api/download/vessa"), 1);
    EXPECT_TRUE (downloaded().existsAsFile());
    EXPECT_EQ (::access (downloaded().getFullPathName().toRawUTF8(), X_OK), 0);     // made executable before the start
}

TEST_F (SelfUpdate, AFailedDownloadShowsOneMessageAndTheClientKeepsRunning)
{
    struct Case
    {
        const char* what;
        storeservice::Fault fault;
        const char* message;
        bool sessionEnds;
    };

    const Case cases[] = {
        { "service error", storeservice::Fault::withDetail (503, "Servidor em manutenção."), "Servidor em manutenção.", false },
        { "wrong digest",  storeservice::Fault::wrongDigest(),
          "O arquivo baixado está corrompido (conferência SHA-256 falhou). Tente de novo.", false },
        { "session ended", storeservice::Fault::withStatus (401), "Sua sessão expirou. Entre novamente.", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        errors.clear();
        service->server().setFault ("/api/download/vessa", c.fault);

        store->startSelfUpdate();
        ASSERT_TRUE (pumpUntil ([this] { return ! errors.isEmpty(); }, 30000));
        ASSERT_TRUE (testing_support::waitUntilIdle (*store));

        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], utf8 ("Atualização do Vessa: ") + utf8 (c.message));
        EXPECT_EQ (quits, 0);
        EXPECT_FALSE (record.existsAsFile());
        EXPECT_EQ (store->appUpdateVersion, "1.1.0");
        EXPECT_EQ (store->isSignedIn(), ! c.sessionEnds);

        service->server().clearFaults();
    }

    // Still running and able to try again: with the session back, the update goes through.
    store->setToken ({});
    bool done = false;
    store->login (email, password, [&] (const juce::String&) { done = true; });
    ASSERT_TRUE (pumpUntil ([&] { return done && store->isSignedIn(); }, 20000));

    errors.clear();
    store->startSelfUpdate();
    ASSERT_TRUE (pumpUntil ([this] { return quits > 0; }, 30000));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_TRUE (pumpUntil ([this] { return record.existsAsFile(); }, 10000));
}

TEST_F (SelfUpdate, QuittingDuringTheDownloadWaitsForItAndReportsNothing)
{
    service->server().setFault ("/files/", storeservice::Fault::heldAfterHeaders ("installer"));
    store->startSelfUpdate();
    ASSERT_TRUE (pumpUntil ([this] { return service->server().heldAt ("installer") > 0; }, 30000));

    store = nullptr;    // the download thread is still inside the Store
    service->server().openGate ("installer");
    ASSERT_TRUE (testing_support::waitForPendingMessages());

    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_FALSE (record.existsAsFile());
}
