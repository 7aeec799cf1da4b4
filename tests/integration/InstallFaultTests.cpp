#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/PackageInstall.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/Text.h"

#include "IntegrationSupport.h"
#include "StoreService.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <sys/mount.h>
#include <tuple>

using storeservice::Fault;
using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    const juce::String droppedMessage = utf8 ("A conexão caiu durante o download.");
    const juce::String noServerMessage = utf8 ("Sem conexão com o servidor. Verifique a internet.");

    /** A service that publishes zip packages of two plug-ins, gate 2.0.0 (large) and
        pequeno 1.0.0, and a signed-in Store with its own VST3 folder that collects
        the messages of failed jobs. The service's folder lies outside the data folder. */
    class QueuedInstalls : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            serviceData = home.root().getChildFile ("service");
            serviceData.createDirectory();
            serviceData.getChildFile ("catalog.json").replaceWithText (R"({"products": [
                {"slug": "gate", "name": "Zelvor Gate", "kind": "plugin", "bundle": "ZelvorGate.vst3"},
                {"slug": "pequeno", "name": "Pequeno", "kind": "plugin", "bundle": "Pequeno.vst3"}]})");

            // Several megabytes that do not compress, so a transfer is still under way where the faults strike.
            juce::MemoryBlock noise (3 * 1024 * 1024);
            juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
            auto gate = fixtures::bundleEntries ("ZelvorGate.vst3", "2.0.0");
            gate.push_back (fixtures::ZipEntry::file ("ZelvorGate.vst3/Contents/Resources/noise.bin",
                                                      std::string (static_cast<const char*> (noise.getData()), noise.getSize())));
            gate.back().stored = true;
            publish ("gate", "2.0.0", "ZelvorGate-2.0.0.zip", gate);
            publish ("pequeno", "1.0.0", "Pequeno-1.0.0.zip", fixtures::bundleEntries ("Pequeno.vst3", "1.0.0"));
        }

        void TearDown() override
        {
            store = nullptr;
            service = nullptr;
        }

        void publish (const char* slug, const char* version, const char* file, const std::vector<fixtures::ZipEntry>& entries)
        {
            fixtures::writeZip (integration::publishRelease (serviceData, slug, version, file), entries);
        }

        /** Starts the service and a Store signed in to it; call after anything that must precede the data folder. */
        void start (int downloadStallTimeoutMs = Store::Options().downloadStallTimeoutMs)
        {
            service = std::make_unique<integration::LocalService> (serviceData);
            ASSERT_TRUE (service->server().isRunning());

            // The accounts outlive a restart of the service, so each start signs up someone new.
            const auto token = service->registerAccount ("Ana", "ana" + juce::String (++accounts) + "@example.com",
                                                         "correct horse");
            ASSERT_TRUE (token.isNotEmpty());

            Store::Options options;
            options.downloadRetryDelayMs = 10; // the retries of a broken download, without their pauses
            options.downloadStallTimeoutMs = downloadStallTimeoutMs;
            store = std::make_unique<Store> (hooks.withHook (options));
            store->getSession().setServer (service->base());
            store->getSession().setToken (token);
            store->getSettings().setVst3Dir (vst3);
            store->setErrorHandler ([this] (const juce::String& title, const juce::String& message) { errors.add (title + ": " + message); });

            for (auto [slug, name, bundle, version] : { std::make_tuple ("gate", "Zelvor Gate", "ZelvorGate.vst3", "2.0.0"),
                                                        std::make_tuple ("pequeno", "Pequeno", "Pequeno.vst3", "1.0.0") })
            {
                Product p;
                p.slug = slug;
                p.name = name;
                p.kind = "plugin";
                p.bundle = bundle;
                p.package = "zip";
                p.latestVersion = version;
                testing_support::editProducts (*store, [&] (std::vector<Product>& products) { products.push_back (p); });
            }
        }

        int fileRequests (const std::string& slug) const    { return service->requestsStartingWith ("/files/" + slug + "/"); }

        juce::String log() const    { return sharedDataFolder().getChildFile ("vessa.log").loadFileAsString(); }

        /** Runs the message loop until the job of that slug has ended and its message (if any) arrived. */
        bool waitForJob (const char* slug, int messages, int timeoutMs)
        {
            return pumpUntil ([&] { return log().contains (juce::String ("  instalar ") + slug + ": ")
                                           && errors.size() == messages && ! store->isBusy(); },
                              timeoutMs);
        }

        ScopedTestHome home;
        juce::File serviceData, vst3 { home.root().getChildFile ("vst3") };
        std::unique_ptr<integration::LocalService> service;
        testing_support::StepHooks hooks;
        std::unique_ptr<Store> store;
        juce::StringArray errors;
        int accounts = 0;
    };
}

//==============================================================================
TEST_F (QueuedInstalls, ServerGoneOrSilentEndsTheJobWithAMessageAndTheQueueGoesOn)
{
    // The service keeps silent until it stops, so each job must give up by itself (the
    // stall limit is a second); the wait only bounds a hang.
    constexpr int waitMs = 60000;

    struct Row
    {
        const char* what;
        Fault fault;
        bool stopServiceMidway;
        const char* firstMessage;
        const char* secondMessage;      // empty: the second job installs
    };

    const Row rows[] = {
        { "connection reset mid-body",   Fault::dropped (500000),      false, "A conexão caiu durante o download.", "" },
        { "stall after the headers",     Fault::heldAfterHeaders ("never"), false, "A conexão caiu durante o download.", "" },
        { "silence before any answer",   Fault::held ("never"),             false, "Falha ao baixar o arquivo (0).", "" },
        { "service stopped mid-body",    Fault::heldAfterHeaders ("never"), true,  "A conexão caiu durante o download.",
                                                                              "Sem conexão com o servidor. Verifique a internet." },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TearDown();
        errors.clear();
        vst3.deleteRecursively();
        sharedDataFolder().getChildFile ("vessa.log").deleteFile();
        start (1000);
        ASSERT_FALSE (HasFatalFailure());

        service->server().setFault ("/files/gate/", row.fault);
        store->enqueue ("gate", JobKind::Install);
        store->enqueue ("pequeno", JobKind::Install);

        if (row.stopServiceMidway)
        {
            ASSERT_TRUE (pumpUntil ([&] { return fileRequests ("gate") == 1; }));
            service->server().stop();
        }

        const int expectedMessages = *row.secondMessage == 0 ? 1 : 2;
        ASSERT_TRUE (waitForJob ("pequeno", expectedMessages, waitMs)) << errors.joinIntoString ("\n") << "\n" << log();

        EXPECT_EQ (errors[0], utf8 ("Não foi possível instalar Zelvor Gate: ") + utf8 (row.firstMessage));
        EXPECT_FALSE (vst3.getChildFile ("ZelvorGate.vst3").exists());
        EXPECT_FALSE (cacheFolder().getChildFile ("downloads/ZelvorGate-2.0.0.zip").exists());

        if (expectedMessages == 1)
            EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("Pequeno.vst3")), "1.0.0");
        else
            EXPECT_EQ (errors[1], utf8 ("Não foi possível instalar Pequeno: ") + utf8 (row.secondMessage));
    }
}

//==============================================================================
namespace
{
    /** A small tmpfs mounted over a folder for one test, when this process may mount. */
    class ScopedTmpfs
    {
    public:
        ScopedTmpfs (const juce::File& folder, const char* options)
            : where (folder)
        {
            where.createDirectory();
            mounted = ::mount ("tmpfs", where.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
            error = mounted ? 0 : errno;
        }

        ~ScopedTmpfs()
        {
            if (mounted)
                ::umount2 (where.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        bool isMounted() const noexcept     { return mounted; }
        const char* reason() const          { return std::strerror (error); }

    private:
        juce::File where;
        bool mounted = false;
        int error = 0;

        JUCE_DECLARE_NON_COPYABLE (ScopedTmpfs)
    };

    /** Which file holds what in a folder, with every file's contents. */
    std::map<std::string, juce::String> snapshot (const juce::File& root)
    {
        std::map<std::string, juce::String> contents;

        for (auto& name : fixtures::listTree (root))
            contents[name] = root.getChildFile (name).isDirectory() ? juce::String ("<pasta>") : root.getChildFile (name).loadFileAsString();

        return contents;
    }
}

TEST_F (QueuedInstalls, FullDiskFailsTheDownloadAndTouchesNothingElse)
{
    // The cache folder, and with it "downloads", on 2 MB; the package needs more.
    ScopedTmpfs disk (home.cacheHome(), "size=2m,mode=0755");

    if (! disk.isMounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.reason();

    fixtures::writeZip (home.root().getChildFile ("old.zip"), fixtures::bundleEntries ("ZelvorGate.vst3", "1.0.0"));
    BundleInstall earlier;
    earlier.slug = "gate";
    earlier.name = "Zelvor Gate";
    earlier.bundle = "ZelvorGate.vst3";
    earlier.packageFile = home.root().getChildFile ("old.zip");
    earlier.vst3Dir = vst3;
    earlier.backupRoot = home.root().getChildFile ("backup");
    ASSERT_TRUE (fixtures::succeeded (installBundle (earlier)));

    start();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (store->getSettings().save().wasOk());

    juce::MemoryBlock settingsBefore;
    ASSERT_TRUE (settings::file().loadFileAsData (settingsBefore));
    const auto bundleBefore = snapshot (vst3);

    store->enqueue ("gate", JobKind::Install);
    store->enqueue ("pequeno", JobKind::Install);
    ASSERT_TRUE (waitForJob ("pequeno", 1, 20000)) << errors.joinIntoString ("\n");

    // One message, for the job that did not fit; the small one after it still fits and installs.
    EXPECT_TRUE (errors[0].startsWith (utf8 ("Não foi possível instalar Zelvor Gate: ")));
    EXPECT_GT (errors[0].fromFirstOccurrenceOf (": ", false, false).length(), 0);
    EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("Pequeno.vst3")), "1.0.0");

    // The earlier bundle and the settings as they were; no half file under the package's name, nor left over.
    auto bundleAfter = snapshot (vst3);

    for (auto it = bundleAfter.begin(); it != bundleAfter.end();)
        it = it->first.rfind ("Pequeno.vst3", 0) == 0 ? bundleAfter.erase (it) : std::next (it);

    EXPECT_EQ (bundleAfter, bundleBefore);

    juce::MemoryBlock settingsAfter;
    ASSERT_TRUE (settings::file().loadFileAsData (settingsAfter));
    EXPECT_TRUE (settingsAfter == settingsBefore);

    const auto downloads = cacheFolder().getChildFile ("downloads");
    EXPECT_FALSE (downloads.getChildFile ("ZelvorGate-2.0.0.zip").exists());
    EXPECT_FALSE (downloads.getChildFile ("ZelvorGate-2.0.0.zip.part").exists());
}

TEST_F (QueuedInstalls, PackagesThatUnpackTooLargeAreRefusedBeforeTheyAreWritten)
{
    // The VST3 folder on 24 MB: with the margin, room for about 8 MB of plug-in.
    ScopedTmpfs disk (vst3, "size=24m,mode=0755");

    if (! disk.isMounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.reason();

    constexpr size_t MB = 1024 * 1024;

    const struct { const char* what; size_t zeros; const char* message; } rows[] = {
        // About 100 KB of archive that inflates a thousandfold.
        { "a zip bomb",                    100 * MB, "Falha ao descompactar: o pacote se expande demais" },
        // Not a bomb by its size, but more than the volume holds.
        { "more than the volume holds",    40 * MB,  "Falha ao descompactar: espaço insuficiente em " },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TearDown();
        errors.clear();

        // The folder itself is the mount point; only what is inside it goes.
        for (auto& child : vst3.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            child.deleteRecursively();

        sharedDataFolder().getChildFile ("vessa.log").deleteFile();

        auto entries = fixtures::bundleEntries ("ZelvorGate.vst3", "2.0.0");
        entries.push_back (fixtures::ZipEntry::file ("ZelvorGate.vst3/Contents/Resources/zeros.bin", std::string (row.zeros, 0)));
        publish ("gate", "2.0.0", "ZelvorGate-2.0.0.zip", entries);

        start();
        ASSERT_FALSE (HasFatalFailure());
        store->enqueue ("gate", JobKind::Install);
        store->enqueue ("pequeno", JobKind::Install);
        ASSERT_TRUE (waitForJob ("pequeno", 1, 60000)) << errors.joinIntoString ("\n") << "\n" << log();

        EXPECT_TRUE (errors[0].startsWith (utf8 ("Não foi possível instalar Zelvor Gate: ") + utf8 (row.message))) << errors[0];

        // Nothing of it stays; the small plug-in after it still fits.
        EXPECT_EQ (fixtures::listTree (vst3).front(), "Pequeno.vst3");
        EXPECT_FALSE (vst3.getChildFile ("ZelvorGate.vst3").exists());
        EXPECT_FALSE (vst3.getChildFile (".zlv-staging-gate").exists());
        EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("Pequeno.vst3")), "1.0.0");
    }
}

//==============================================================================
TEST_F (QueuedInstalls, TextFromTheStoreReachesTheLogEscaped)
{
    // Each tries to end its log line early and forge one of its own, and to drive a terminal.
    const std::string forged = "\r\n2026-12-21 08:00:00  instalar gate: ok\x1b[2K\x07";
    const juce::String escaped = "\\r\\n2026-12-21 08:00:00  instalar gate: ok\\x1b[2K\\x07";

    auto ticketTo = [] (const std::string& url)
    {
        auto* ticket = new juce::DynamicObject();
        ticket->setProperty ("url", juce::String::fromUTF8 (url.c_str()));
        ticket->setProperty ("sha256", juce::String::repeatedString ("0", 64));
        ticket->setProperty ("size", 10);
        ticket->setProperty ("version", "2.0.0");
        ticket->setProperty ("file", "ZelvorGate-2.0.0.zip");
        return Fault::withBody (200, juce::JSON::toString (juce::var (ticket)).toStdString(), "application/json");
    };

    const struct { const char* what; std::function<void()> arrange; } rows[] = {
        { "the server's detail",
          [&] { service->server().setFault ("/api/download/gate", Fault::withDetail (403, "Proibido." + forged)); } },
        { "an entry name in the package",
          [&] { publish ("gate", "2.0.0", "ZelvorGate-2.0.0.zip",
                         { fixtures::ZipEntry::file ("ZelvorGate.vst3/../x" + forged, "x") }); } },
        { "a ticket's address",
          [&] { service->server().setFault ("/api/download/gate", ticketTo ("http://127.0.0.1:9/x" + forged)); } },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TearDown();
        errors.clear();
        sharedDataFolder().getChildFile ("vessa.log").deleteFile();
        start();
        ASSERT_FALSE (HasFatalFailure());
        row.arrange();

        store->enqueue ("gate", JobKind::Install);
        ASSERT_TRUE (waitForJob ("gate", 1, 20000)) << errors.joinIntoString ("\n") << "\n" << log();

        // Every line is one the client began, and nothing in them talks to a terminal.
        const auto text = log();
        EXPECT_TRUE (text.contains (escaped)) << text;
        EXPECT_FALSE (text.containsAnyOf (juce::String::charToString (0x1b) + juce::String::charToString (0x07)));

        juce::StringArray lines;
        lines.addLines (text.trimEnd());

        for (auto& line : lines)
            EXPECT_TRUE (std::regex_match (line.toStdString(), std::regex (R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  .*)"))
                         && ! line.startsWith ("2026-12-21 08:00:00")) << line;

        // A download that cannot connect is tried 4 times, each failure logged.
        EXPECT_EQ (lines.size(), text.contains (utf8 ("falha de conexão")) ? 5 : 1) << text;
    }
}

//==============================================================================
TEST_F (QueuedInstalls, AFolderChangedWhileAJobRunsChangesNothingOfThatJob)
{
    start();
    const auto later = home.root().getChildFile ("other vst3");
    ASSERT_TRUE (vst3.createDirectory().wasOk() && later.createDirectory().wasOk());

    // A removal's leftover in each folder: only the job's own folder is cleared.
    for (auto& folder : { vst3, later })
        ASSERT_TRUE (folder.getChildFile ("Pequeno.vst3.zlv-del").createDirectory().wasOk());

    {
        testing_support::HeldWorker held (*store, hooks);
        store->enqueue ("pequeno", JobKind::Install);
        ASSERT_TRUE (pumpUntil ([&] { return held.started.wait (0); }, 20000));

        // The job was taken with the first folder; the user picks another one now.
        store->getSettings().setVst3Dir (later);
        held.release();
        ASSERT_TRUE (waitForJob ("pequeno", 0, 60000)) << errors.joinIntoString ("\n");
    }

    EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("Pequeno.vst3")), "1.0.0");
    EXPECT_FALSE (vst3.getChildFile ("Pequeno.vst3.zlv-del").exists());
    EXPECT_FALSE (later.getChildFile ("Pequeno.vst3").exists());
    EXPECT_TRUE (later.getChildFile ("Pequeno.vst3.zlv-del").isDirectory());
    EXPECT_EQ (store->getSettings().workerCopy().vst3Dir, later);
}
