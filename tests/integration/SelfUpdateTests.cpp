/*
 * Drives the Store through updating the client itself, from the announced version to the start of
 * an installer or of pkexec, against a store service in the same process. The fixture signs in and
 * waits for the catalogue, so each test begins with version 1.1.0 announced and no requests
 * counted. A test then sets the facts about the installed copy, which choose the route, and calls
 * startSelfUpdate. Results arrive through the message loop, so the tests pump until a quit or an
 * error shows up. Fake programs write their arguments to files, which prove what was started and
 * how.
 */
#include "store/DataFolders.h"
#include "store/Store.h"
#include "store/Text.h"
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"

#include "IntegrationSupport.h"
#include "StoreService.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    // The same pair is written into the service's account file and used to sign in.
    const char* const email = "ana@zelvor.test";
    const char* const password = "senha-segura-1";

    /** A local store with no products, a client installer 1.1.0 that writes the
        arguments it was started with, one a line, to `record`, and the same
        version as a Debian package. */
    void writeServiceData (const juce::File& dir, const juce::File& record)
    {
        // The product list stays empty, yet an update is announced: it comes from the release
        // published below, not from a product.
        dir.getChildFile ("catalog.json").replaceWithText ("{\"products\": []}");
        // The JSON is joined from plain strings without escaping, so the constants above must not
        // contain quotes or backslashes.
        dir.getChildFile ("demo-account.json")
            .replaceWithText (juce::String ("{\"name\": \"Ana\", \"email\": \"") + email + "\", \"password\": \""
                              + password + "\", \"admin\": false}");

        // Without execute bits: setting them is the client's job.
        fixtures::writeRecorder (integration::publishRelease (dir, "vessa", "1.1.0", "vessa-setup-1.1.0.sh", "installer"),
                                 0, false, record);
        // This is the line each ar archive, and so each .deb, begins with. Nothing here unpacks
        // the file, because the pkexec that receives it is a recorder.
        integration::publishRelease (dir, "vessa-deb", "1.1.0", "vessa_1.1.0_amd64.deb", "installer")
            .replaceWithText ("!<arch>\n");
    }

    /** Puts programs first on PATH for one test: a pkexec that records its arguments. */
    struct FakePath
    {
        FakePath (const juce::File& bin, bool withPkexec)
        {
            bin.createDirectory();

            if (withPkexec)
                fixtures::writeRecorder (bin.getChildFile ("pkexec"), 0, true, bin.getChildFile ("pkexec.argv"));

            // getenv returns null for a variable that is not set, and a std::string must not be
            // assigned from null.
            if (auto* old = std::getenv ("PATH"))
                saved = old;

            // The folder goes in front of the old value, so the fake pkexec is found before a real
            // one while the system's other programs can still be found.
            setenv ("PATH", (bin.getFullPathName() + ":" + juce::String (saved)).toRawUTF8(), 1);
        }

        // PATH belongs to the whole process, so a test must not leave its folder there for the
        // next one.
        ~FakePath() { setenv ("PATH", saved.c_str(), 1); }

        std::string saved;
    };

    // With these flags the update runs the downloaded installer directly. With the first two set
    // and the third clear, the tests below expect the Debian package and pkexec instead.
    const InstallFacts perUserCopy { false, false, true };

    // The members are in a deliberate order: the home comes first because the record's path is
    // built from it, and the Store comes after the hooks and the facts that its options use.
    struct SelfUpdate : public ::testing::Test
    {
        ScopedTestHome home;
        juce::File record { home.root().getChildFile ("installer-args.txt") };
        std::unique_ptr<integration::LocalService> service;
        // How the Store's copy counts as installed; a test may change it before it asks.
        InstallFacts facts = perUserCopy;
        testing_support::StepHooks hooks;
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

            auto options = hooks.options();
            // Reads the member at the time of the call, so a test can change the facts after the
            // Store has been built.
            options.installFacts = [this] { return facts; };
            // Nothing exists at this path until a test writes a program there.
            options.relaunchProgram = home.root().getChildFile ("relaunch");
            store = std::make_unique<Store> (options);
            store->getSession().setServer (service->base());
            store->setQuitHandler ([this] { ++quits; });
            // Collects title and message as one string, so that a test can compare both and also
            // count how often the user was bothered.
            store->setErrorHandler ([this] (const juce::String& title, const juce::String& message) {
                errors.add (title + ": " + message);
            });

            // The login reports back through the message loop, so the flag is what the pump waits
            // for. The error is compared afterwards, since done is set on failure as well.
            bool done = false;
            juce::String error;
            store->getSession().login (email, password, [&] (const juce::String& e) { error = e; done = true; });
            ASSERT_TRUE (pumpUntil ([&] { return done; }, 20000));
            ASSERT_EQ (error, "");
            // The announced version is part of the catalogue, so it can be checked only when
            // loading is over.
            ASSERT_TRUE (pumpUntil ([this] { return ! store->getCatalogueStatus().loading; }, 20000));
            ASSERT_EQ (store->getCatalogueStatus().appUpdateVersion, "1.1.0");
            // Drops the requests made by signing in and loading, so that a test counts just its
            // own.
            service->server().clearRequests();
        }

        void TearDown() override
        {
            // The Store goes first because it may still be talking to the service.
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
    // Takes the announced version away again, which leaves the Store with nothing to update to.
    testing_support::showCatalogue (*store, [&] (Store::CatalogueStatus& status) { status.appUpdateVersion = {}; });
    store->startSelfUpdate();
    // The zero counts below mean something only when no work is left that could still ask for a
    // download.
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));

    EXPECT_EQ (service->requestsStartingWith ("/api/download/"), 0);
    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (SelfUpdate, StartsTheInstallerWithoutWindowsSwitchesThenQuits)
{
    store->startSelfUpdate();
    store->startSelfUpdate(); // a second press while the first download runs starts nothing more

    ASSERT_TRUE (pumpUntil ([this] { return quits > 0; }, 30000));
    // The installer is a process of its own and may write its record some time after the client
    // has asked to quit.
    ASSERT_TRUE (pumpUntil ([this] { return record.existsAsFile(); }));

    // The recorder writes one argument a line, so an empty file means that it was started without
    // arguments.
    EXPECT_EQ (record.loadFileAsString(), "");
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    // The prefix also matches "/api/download/vessa-deb", so a count of one also rules out a
    // request for the package.
    EXPECT_EQ (service->requestsStartingWith ("/api/download/vessa"), 1);
    EXPECT_TRUE (downloaded().existsAsFile());
    EXPECT_EQ (::access (downloaded().getFullPathName().toRawUTF8(), X_OK), 0); // made executable before the start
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

    // The 401 has to stay last: it ends the session, and the cases before it need one to get as
    // far as their own failure.
    const Case cases[] = {
        { "service error", storeservice::Fault::withDetail (503, "Servidor em manutenção."), "Servidor em manutenção.", false },
        { "wrong digest", storeservice::Fault::wrongDigest(),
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
        // Waiting for the Store to be idle gives a second message or a late quit time to appear
        // before they are counted.
        ASSERT_TRUE (testing_support::waitUntilIdle (*store));

        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], utf8 ("Atualização do Vessa: ") + utf8 (c.message));
        EXPECT_EQ (quits, 0);
        EXPECT_FALSE (record.existsAsFile());
        // The version is still announced after a failure, which is what makes another attempt
        // possible.
        EXPECT_EQ (store->getCatalogueStatus().appUpdateVersion, "1.1.0");
        EXPECT_EQ (store->getSession().isSignedIn(), ! c.sessionEnds);

        service->server().clearFaults();
    }

    // Still running and able to try again: with the session back, the update goes through.
    store->getSession().setToken ({});
    bool done = false;
    store->getSession().login (email, password, [&] (const juce::String&) { done = true; });
    // The callback runs for a failed login too, so the session itself is checked along with the
    // flag.
    ASSERT_TRUE (pumpUntil ([&] { return done && store->getSession().isSignedIn(); }, 20000));

    errors.clear();
    store->startSelfUpdate();
    ASSERT_TRUE (pumpUntil ([this] { return quits > 0; }, 30000));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_TRUE (pumpUntil ([this] { return record.existsAsFile(); }));
}

TEST_F (SelfUpdate, QuittingDuringTheDownloadWaitsForItAndReportsNothing)
{
    service->server().setFault ("/files/", storeservice::Fault::heldAfterHeaders ("installer"));
    store->startSelfUpdate();
    // From here on the service is holding the file, so the download is known to be under way when
    // the Store goes.
    ASSERT_TRUE (pumpUntil ([this] { return service->server().heldAt ("installer") > 0; }, 30000));

    store = nullptr; // the download thread is still inside the Store
    // The gate opens only after the Store's destructor has returned. That destructor must
    // therefore end the download without the rest of the file, or the test would hang on the line
    // above.
    service->server().openGate ("installer");
    // Delivers messages the download may have posted before it ended. They must not reach the
    // handlers, whose counters live in the fixture and outlast the Store.
    ASSERT_TRUE (testing_support::waitForPendingMessages());

    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_FALSE (record.existsAsFile());
}

//==============================================================================
TEST_F (SelfUpdate, AHandOverThatCannotStartKeepsTheClientRunningWithOneMessage)
{
    struct Case
    {
        const char* what;
        InstallFacts facts;
        bool pkexecOnPath;
        const char* message;
    };

    // The first case fails at starting the downloaded file, the second at finding pkexec. Each has
    // its own message.
    const Case cases[] = {
        // The installer that came is no program the system can start.
        { "installer", perUserCopy, true, "Não foi possível iniciar o instalador da nova versão." },
        // The package needs pkexec, and it went away after start-up.
        { "package, pkexec", { true, true, false }, false, "Não foi possível pedir a autorização para instalar a nova versão (pkexec)." },
    };

    // Text without "#!": the download is verified, the start fails with ENOEXEC.
    fixtures::writeRecorder (home.root().getChildFile ("service/packages/vessa/1.1.0/vessa-setup-1.1.0.sh"), 0, false, record);
    home.root().getChildFile ("service/packages/vessa/1.1.0/vessa-setup-1.1.0.sh").replaceWithText ("instalador\n");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case has its own folder, so the pkexec written for the first is not on the second's
        // path. The label becomes part of the folder's name and must not contain a colon, which
        // separates the entries of PATH.
        FakePath path (home.root().getChildFile (juce::String ("bin-") + c.what), c.pkexecOnPath);
        errors.clear();
        facts = c.facts;

        store->startSelfUpdate();
        // Waiting for either outcome makes a wrong quit fail at once instead of after thirty
        // seconds.
        ASSERT_TRUE (pumpUntil ([this] { return ! errors.isEmpty() || quits > 0; }, 30000));

        EXPECT_EQ (quits, 0);
        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], utf8 ("Atualização do Vessa: ") + utf8 (c.message));
        EXPECT_EQ (store->getCatalogueStatus().appUpdateVersion, "1.1.0");
    }
}

TEST_F (SelfUpdate, AHostileInstallerNameReachesTheLogEscaped)
{
    // The name comes from the store's ticket; it tries to end the log line, forge one and drive a terminal.
    service->server().setFault ("/api/download/vessa",
                                storeservice::Fault::hostileFile ("vessa-setup\r\nFORJADA atualizar vessa ok\x1b[2K"));
    // Text that cannot be started keeps this run on the failing path, so the client must report an
    // error and stay open.
    home.root().getChildFile ("service/packages/vessa/1.1.0/vessa-setup-1.1.0.sh").replaceWithText ("instalador\n");
    // Removes the lines written while signing in, so the checks below see just this update.
    sharedDataFolder().getChildFile ("vessa.log").deleteFile();

    store->startSelfUpdate();
    ASSERT_TRUE (pumpUntil ([this] { return ! errors.isEmpty() || quits > 0; }, 30000));
    ASSERT_EQ (quits, 0);

    const auto log = sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
    // The expected text has a backslash and a letter for each control character: the break and the
    // escape must be spelled out, not dropped.
    EXPECT_TRUE (log.contains ("vessa-setup\\r\\nFORJADA atualizar vessa ok\\x1b[2K")) << log;

    // Splitting at line breaks would put a forged entry at the start of a line of its own. The
    // second half catches a raw escape character anywhere in the log.
    for (auto& line : juce::StringArray::fromLines (log.trimEnd()))
        EXPECT_TRUE (! line.startsWith ("FORJADA") && ! line.containsChar ((juce::juce_wchar) 0x1b)) << line;
}

TEST_F (SelfUpdate, APackagedCopyHandsTheDebToAptThroughPkexec)
{
    FakePath path (home.root().getChildFile ("bin"), true);
    const auto relaunched = home.root().getChildFile ("relaunched.argv");
    const auto relaunch = home.root().getChildFile ("relaunch");
    fixtures::writeRecorder (relaunch, 0, true, relaunched);
    facts = { true, true, false };

    // Empty instructions mean that this copy can update itself, so the user needs no command to
    // type.
    EXPECT_EQ (store->getUpdateInstructions(), "");
    store->startSelfUpdate();

    ASSERT_TRUE (pumpUntil ([this] { return quits > 0 || ! errors.isEmpty(); }, 30000));
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_EQ (service->requestsStartingWith ("/api/download/vessa-deb"), 1);

    // The package, by its absolute path, goes to apt; then the waiter starts the new version.
    const auto deb = cacheFolder().getChildFile ("downloads/vessa_1.1.0_amd64.deb");
    const auto pkexecRecord = home.root().getChildFile ("bin/pkexec.argv");
    // pkexec runs as a separate process, so its record can appear after the quit was counted.
    ASSERT_TRUE (pumpUntil ([&] { return pkexecRecord.existsAsFile(); }));
    // One entry for each argument, in order. The absolute path matters to apt, which takes an
    // argument with a slash for a file and one without for a package name.
    juce::StringArray expected { "apt-get", "install", "--reinstall", "-y" };
    expected.add (deb.getFullPathName());
    // The trimming removes the last line break, so that it cannot add an empty entry to the list.
    EXPECT_EQ (juce::StringArray::fromLines (pkexecRecord.loadFileAsString().trimEnd()), expected);
    EXPECT_FALSE (record.existsAsFile()); // the per-user installer never ran
}

TEST_F (SelfUpdate, ACopyThatCannotUpdateItselfSaysHowAndDownloadsNothing)
{
    struct Case
    {
        const char* what;
        InstallFacts facts;
        const char* says;
    };

    // A packaged copy without pkexec gets a command that names the new package file. A copy that
    // is neither packaged nor writable is told to repeat the way it was installed.
    const Case cases[] = {
        { "packaged, no pkexec", { true, false, false }, "sudo apt install ./vessa_1.1.0_amd64.deb" },
        { "read-only copy", { false, true, false }, "instale a nova versão como instalou esta" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        facts = c.facts;
        EXPECT_TRUE (store->getUpdateInstructions().contains (utf8 (c.says))) << store->getUpdateInstructions();

        // The loop does not wait after each call; the single wait below covers both cases before
        // the requests are counted.
        store->startSelfUpdate();
    }

    // Once nothing is left to happen, no download was asked for.
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));
    EXPECT_EQ (service->requestsStartingWith ("/api/download/"), 0);
    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (SelfUpdate, TheDownloadLeavesTheRunningJobsProgressAlone)
{
    // The product is added straight to the Store's list, since the service's catalogue is empty
    // and the job needs something to name.
    Product plugin = testing_support::makePlugin ("zelvor-gate");
    testing_support::editProducts (*store, [&] (std::vector<Product>& products) { products.push_back (plugin); });

    testing_support::HeldWorker held (*store, hooks);
    store->enqueue ("zelvor-gate", JobKind::Remove);
    // The worker has entered the job and is held there, so the state read next cannot change by
    // the job's own progress.
    ASSERT_TRUE (held.started.wait (20000));

    const auto before = store->currentJob();
    ASSERT_EQ (before.slug, "zelvor-gate");

    store->startSelfUpdate();
    // The update gets to its end while the worker is still held, which shows that it does not wait
    // its turn behind the queued jobs.
    ASSERT_TRUE (pumpUntil ([this] { return quits > 0 || ! errors.isEmpty(); }, 30000));
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");

    const auto after = store->currentJob();
    EXPECT_EQ (after.slug, "zelvor-gate");
    EXPECT_EQ (after.status, before.status);
    // A download that reported through the running job would have moved this value or the status
    // text.
    EXPECT_EQ (after.progress, before.progress);

    // Lets the worker go on, so that it is not still held when TearDown destroys the Store.
    held.release();
}
