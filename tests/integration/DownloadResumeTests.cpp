// A broken download continues where it broke, through the real store service: Range with
// If-Range, a changed file fetched whole, a server without ranges, a damaged record.

#include "common/TestSupport.h"
#include "store/DataFolders.h"
#include "store/PartRecord.h"
#include "store/Sha256.h"
#include "store/Store.h"
#include "store/Text.h"

#include "IntegrationSupport.h"
#include "StoreService.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using storeservice::Fault;
using testing_support::ScopedTestHome;

namespace
{
    /** One published package of a few hundred KiB and a signed-in Store. */
    class Resume : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            data = home.root().getChildFile ("service");
            data.createDirectory();
            data.getChildFile ("catalog.json").replaceWithText (
                R"({"products": [{"slug": "gate", "name": "Zelvor Gate", "kind": "plugin", "bundle": "ZelvorGate.vst3"}]})");

            package.setSize (5 * 65536 + 4321);
            juce::Random (5).fillBitsRandomly (package.getData(), package.getSize());
            integration::publishRelease (data, "gate", "1.0.0", "ZelvorGate-1.0.0.zip").replaceWithData (package.getData(), package.getSize());

            service = std::make_unique<integration::LocalService> (data);
            ASSERT_TRUE (service->server().isRunning());
            token = service->registerAccount ("Ana", "ana@example.com", "correct horse");
            ASSERT_TRUE (token.isNotEmpty());
            startClient();
        }

        /** A new Store, as a new start of the client makes. */
        void startClient()
        {
            store = nullptr;
            auto options = testing_support::withoutSaving();
            options.downloadRetryDelayMs = 10;
            store = std::make_unique<Store> (options);
            store->getSession().setServer (service->base());
            store->getSession().setToken (token);
            service->server().clearRequests();
        }

        juce::File packageFile() const
        {
            return data.getChildFile ("packages/gate/1.0.0/ZelvorGate-1.0.0.zip");
        }

        juce::int64 size() const { return (juce::int64) package.getSize(); }

        juce::File part() const { return cacheFolder().getChildFile ("downloads/ZelvorGate-1.0.0.zip.part"); }

        juce::Result download()
        {
            statuses.clear();
            return StoreSeams::downloadPackage (*store, "gate", destination, version, nullptr,
                                           [this] (float, const juce::String& status) { statuses.addIfNotAlreadyThere (status); });
        }

        bool downloadedIntact() const
        {
            juce::MemoryBlock bytes;
            return destination.loadFileAsData (bytes) && bytes == package && ! part().exists()
                   && ! partrecord::fileFor (part()).exists();
        }

        std::vector<storeservice::RecordedRequest> fileRequests() const
        {
            std::vector<storeservice::RecordedRequest> list;

            for (auto& r : service->server().requests())
                if (r.path.rfind ("/files/", 0) == 0)
                    list.push_back (r);

            return list;
        }

        /** A download whose connection closes after `bytes` on every attempt, leaving its part file. */
        void breakAt (juce::int64 bytes)
        {
            service->server().setFault ("/files/", Fault::cutShort (bytes).times (4));
            ASSERT_EQ (download().getErrorMessage(), utf8 ("A conexão caiu durante o download."));
            ASSERT_EQ (part().getSize(), bytes);
            service->server().clearFaults();
            service->server().clearRequests();
        }

        ScopedTestHome home;
        juce::File data;
        juce::MemoryBlock package;
        std::unique_ptr<integration::LocalService> service;
        std::unique_ptr<Store> store;
        juce::String token;
        juce::File destination;
        juce::String version;
        juce::StringArray statuses;
    };
}

TEST_F (Resume, ACutTransferContinuesFromWhereItBrokeAndSaysItReconnects)
{
    for (const double at : { 0.0, 0.5, 0.99 })
    {
        const auto cut = (juce::int64) ((double) size() * at);
        SCOPED_TRACE (cut);
        destination.deleteFile();
        service->server().clearRequests();
        service->server().setFault ("/files/", Fault::cutShort (cut).times (1));

        ASSERT_TRUE (download().wasOk());
        EXPECT_TRUE (downloadedIntact());
        EXPECT_TRUE (statuses.contains (utf8 ("Reconectando…")));

        // Two requests: the whole file, broken at the cut, then only the rest of it.
        const auto requests = fileRequests();
        ASSERT_EQ (requests.size(), 2u);
        EXPECT_FALSE (requests[0].hasHeader ("Range"));

        if (cut == 0)
        {
            EXPECT_FALSE (requests[1].hasHeader ("Range")) << "nothing kept, nothing to continue";
        }
        else
        {
            EXPECT_EQ (requests[1].header ("Range"), "bytes=" + std::to_string (cut) + "-");
            EXPECT_FALSE (requests[1].header ("If-Range").empty());
        }
    }
}

TEST_F (Resume, APartKeptOverARestartStaysAndAChangedFileComesWhole)
{
    breakAt (size() / 2);

    // A new start keeps the part file its record describes.
    startClient();
    ASSERT_EQ (part().getSize(), size() / 2);

    // The file on the server is replaced by one of the same bytes but a new validator, and the
    // kept half is spoiled: continuing would give a wrong file, the whole new one a right one.
    packageFile().setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10));
    {
        juce::FileOutputStream spoil (part());
        ASSERT_TRUE (spoil.setPosition (0));
        spoil.write ("spoiled", 7);
    }

    ASSERT_TRUE (download().wasOk());
    EXPECT_TRUE (downloadedIntact());
    const auto requests = fileRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_FALSE (requests[0].header ("If-Range").empty()) << "asked only if the file was still the same";
}

TEST_F (Resume, WithoutRangesOrWithoutAUsableRecordTheWholeFileComesAgain)
{
    const struct
    {
        const char* what;
        std::function<void()> arrange;
        bool rangeAsked;
    } cases[] = {
        { "a server without ranges", [this] { service->server().setFault ("/files/", Fault::withoutRanges()); }, true },
        { "the record missing", [this] { partrecord::fileFor (part()).deleteFile(); }, false },
        { "the record damaged", [this] { partrecord::fileFor (part()).replaceWithText ("{\"sha256\": \"12"); }, false },
        { "the record of another ticket",
          [this] {
              ASSERT_TRUE (partrecord::write (part(), { juce::String::repeatedString ("ab", 32), size(), "\"x\"" }));
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        destination.deleteFile();
        breakAt (size() / 3);
        c.arrange();

        ASSERT_TRUE (download().wasOk());
        EXPECT_TRUE (downloadedIntact());
        const auto requests = fileRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].hasHeader ("Range"), c.rangeAsked);
        service->server().clearFaults();
    }
}

TEST_F (Resume, APartWithEveryByteIsCheckedAndKeptWithoutATransferWhenItsDigestMatches)
{
    // Stopped after the last byte, before the check: the part has the whole file and its record.
    const auto digest = sha256OfFile (packageFile());
    ASSERT_EQ (digest.length(), 64);

    const struct
    {
        const char* what;
        bool spoiled;
        size_t requests;
    } cases[] = {
        { "the bytes right: kept as the package", false, 0 },
        { "one byte wrong: fetched whole again", true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        destination.deleteFile();
        ASSERT_TRUE (cacheFolder().getChildFile ("downloads").createDirectory().wasOk());
        auto bytes = package;

        if (c.spoiled)
            static_cast<char*> (bytes.getData())[size() / 2] ^= 1;

        ASSERT_TRUE (part().replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (partrecord::write (part(), { digest, size(), "\"kept\"" }));
        service->server().clearRequests();

        ASSERT_TRUE (download().wasOk());
        EXPECT_TRUE (downloadedIntact());
        const auto requests = fileRequests();
        ASSERT_EQ (requests.size(), c.requests);

        if (c.requests > 0)
        {
            EXPECT_FALSE (requests[0].hasHeader ("Range"));
        }
    }
}

#ifdef VESSA_INSTALL_KILL_DRIVER
TEST_F (Resume, AKillDuringTheContinuedTransferLeavesAPartTheNextStartContinuesAgain)
{
    breakAt (size() / 4);

    // Another client process continues the part and is killed with SIGKILL half-way through
    // (the rest arrives 4 KiB every 10 ms, so half-way comes well before the end).
    service->server().setFault ("/files/", Fault::trickle (4096, 10));
    const std::string driver = VESSA_INSTALL_KILL_DRIVER;
    const std::string server = service->base().toStdString(), account = token.toStdString();
    std::vector<char*> argv { const_cast<char*> (driver.c_str()), const_cast<char*> ("baixar"),
                              const_cast<char*> (server.c_str()), const_cast<char*> (account.c_str()),
                              const_cast<char*> ("--matar-em"), const_cast<char*> ("0.45"), nullptr };
    pid_t pid = -1;
    ASSERT_EQ (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << status;
    service->server().clearFaults();

    auto requests = fileRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].header ("Range"), "bytes=" + std::to_string (size() / 4) + "-");
    // More than it started from (what the write buffer held at the kill is lost), not all of it.
    const auto kept = part().getSize();
    EXPECT_GT (kept, size() / 4);
    EXPECT_LT (kept, size());

    // The next start continues from there and ends in the right file.
    startClient();
    ASSERT_TRUE (download().wasOk());
    EXPECT_TRUE (downloadedIntact());
    requests = fileRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].header ("Range"), "bytes=" + std::to_string (kept) + "-");
}
#endif
