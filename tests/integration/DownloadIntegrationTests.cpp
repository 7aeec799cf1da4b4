#include "common/TestSupport.h"
#include "store/DataFolders.h"
#include "store/Download.h"
#include "store/Sha256.h"
#include "store/Store.h"
#include "store/Text.h"

#include "IntegrationSupport.h"
#include "StoreService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <sys/inotify.h>
#include <unistd.h>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;
using storeservice::Fault;

namespace
{
    // Both sentences are compared whole with the result's message, so a change of wording in the
    // client has to be made here too.
    const juce::String corruptedMessage = utf8 ("O arquivo baixado está corrompido (conferência SHA-256 falhou). Tente de novo.");
    const juce::String droppedMessage = utf8 ("A conexão caiu durante o download.");

    // publishRelease returns the package's place in the service's data folder; the bytes to be
    // served are written there afterwards.
    void publish (const juce::File& data, const juce::String& slug, const juce::String& version,
                  const juce::String& file, const juce::MemoryBlock& content)
    {
        integration::publishRelease (data, slug, version, file).replaceWithData (content.getData(), content.getSize());
    }

    /** A local store service with three published packages, a signed-in Store
        pointing at it, and a fresh home folder for both. */
    class Downloads : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            auto data = home.root().getChildFile ("service");
            data.createDirectory();
            data.getChildFile ("catalog.json").replaceWithText (R"({"products": [
                {"slug": "gate", "name": "Zelvor Gate", "kind": "plugin", "bundle": "ZelvorGate.vst3"},
                {"slug": "pequeno", "name": "Pequeno", "kind": "plugin", "bundle": "Pequeno.vst3"}]})");

            // Several reads long and not a multiple of the read size.
            package.setSize (3 * 65536 * 7 + 1234);
            juce::Random (11).fillBitsRandomly (package.getData(), package.getSize());
            publish (data, "gate", "1.0.0", "ZelvorGate-1.0.0.zip", package);
            publish (data, "pequeno", "2.0.0", "Pequeno-2.0.0.zip", juce::MemoryBlock ("abc", 3));

            service = std::make_unique<integration::LocalService> (data);
            ASSERT_TRUE (service->server().isRunning());
            base = service->base();

            token = service->registerAccount ("Ana", "ana@example.com", "correct horse");
            ASSERT_TRUE (token.isNotEmpty());

            startClient();
            service->server().clearRequests();
        }

        /** A signed-in Store on the service, in place of the one before. */
        void startClient (int apiDeadlineMs = apiRequestDeadlineMs)
        {
            store = nullptr;
            auto options = testing_support::withoutSaving();
            options.downloadRetryDelayMs = 10; // a broken download's retries, without their pauses
            options.apiDeadlineMs = apiDeadlineMs;
            store = std::make_unique<Store> (options);
            store->getSession().setServer (base);
            store->getSession().setToken (token);
        }

        // The Store goes first, so its worker has ended before the service it talks to disappears.
        void TearDown() override
        {
            store = nullptr;
            service = nullptr;
        }

        juce::Result download (const juce::String& slug = "gate")
        {
            return StoreSeams::downloadPackage (*store, slug, destination, version);
        }

        juce::File downloads() const { return cacheFolder().getChildFile ("downloads"); }

        // Counts transfers of any package. Zero means the client stopped at the ticket or reused a
        // file on disk.
        int fileRequests() const    { return service->requestsStartingWith ("/files/"); }

        // Hashes the bytes in memory, so it gives an expected value that does not depend on
        // anything the download wrote.
        juce::String packageDigest() const
        {
            Sha256 sha;
            sha.update (package.getData(), package.getSize());
            return sha.finish();
        }

        /** A ticket for the gate package with some fields changed. */
        void fakeTicket (const juce::String& sha256, juce::int64 size, const juce::String& url = {})
        {
            // The juce::var made from this pointer below holds the reference that frees the
            // object, so there is no delete.
            auto* ticket = new juce::DynamicObject();
            // Without a url the ticket points at the file really published, so a failure comes
            // from the changed digest or size and not from the transfer.
            ticket->setProperty ("url", url.isNotEmpty() ? url : base + "/files/gate/1.0.0/ZelvorGate-1.0.0.zip");
            ticket->setProperty ("sha256", sha256);
            ticket->setProperty ("size", size);
            ticket->setProperty ("version", "1.0.0");
            ticket->setProperty ("file", "ZelvorGate-1.0.0.zip");
            service->server().setFault ("/api/download/gate",
                              Fault::withBody (200, juce::JSON::toString (juce::var (ticket)).toStdString(), "application/json"));
        }

        // Declared first and therefore destroyed last: the folders outlive the Store and the
        // service even if TearDown did not reset them.
        ScopedTestHome home;
        juce::MemoryBlock package;
        std::unique_ptr<integration::LocalService> service;
        juce::String base, token;
        std::unique_ptr<Store> store;
        juce::File destination;
        juce::String version;
    };
}

// A job stopped after its download (a kill) leaves the package; the next job of that
// product, for another version, deletes it. Other products' packages stay.
TEST_F (Downloads, APackageOfAnotherVersionOfTheProductIsDeletedAtTheNextJob)
{
    ASSERT_TRUE (download().wasOk());
    ASSERT_TRUE (download ("pequeno").wasOk());
    const auto older = downloads().getChildFile ("ZelvorGate-1.0.0.zip");
    ASSERT_TRUE (older.existsAsFile());
    ASSERT_TRUE (downloads().getChildFile ("ZelvorGate-1.0.0.zip.part").replaceWithText ("left by a kill"));

    publish (home.root().getChildFile ("service"), "gate", "1.1.0", "ZelvorGate-1.1.0.zip", juce::MemoryBlock ("new", 3));
    ASSERT_TRUE (download().wasOk());
    EXPECT_EQ (destination, downloads().getChildFile ("ZelvorGate-1.1.0.zip"));
    EXPECT_FALSE (older.exists());
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip.part").exists());
    EXPECT_TRUE (downloads().getChildFile ("Pequeno-2.0.0.zip").existsAsFile());
    EXPECT_TRUE (destination.existsAsFile());
}

TEST_F (Downloads, VerifiedDownloadIsReusedWithoutAnotherTransfer)
{
    ASSERT_TRUE (download().wasOk());
    EXPECT_EQ (destination, downloads().getChildFile ("ZelvorGate-1.0.0.zip"));
    EXPECT_EQ (version, "1.0.0");
    juce::MemoryBlock stored;
    ASSERT_TRUE (destination.loadFileAsData (stored));
    EXPECT_TRUE (stored == package);
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip.part").exists());
    EXPECT_EQ (store->currentJob().status, "Conferindo o arquivo...");
    EXPECT_FLOAT_EQ (store->currentJob().progress, 0.9f);

    // The ticket carries the token; the file request carries only the client's name.
    auto requests = service->server().requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, "/api/download/gate");
    EXPECT_EQ (requests[0].header ("Authorization"), "Bearer " + token.toStdString());
    EXPECT_EQ (requests[1].path, "/files/gate/1.0.0/ZelvorGate-1.0.0.zip");
    EXPECT_EQ (requests[1].header ("User-Agent"), std::string ("ZelvorLabsVessa/") + identity::version);
    EXPECT_FALSE (requests[1].hasHeader ("Authorization"));

    // Second time: the file on disk is proven intact, so nothing is fetched and a stray part file stays as it was.
    auto part = downloads().getChildFile ("ZelvorGate-1.0.0.zip.part");
    part.replaceWithText ("resto");
    service->server().clearRequests();

    ASSERT_TRUE (download().wasOk());
    EXPECT_EQ (fileRequests(), 0);
    EXPECT_EQ (part.loadFileAsString(), "resto");
    EXPECT_EQ (store->currentJob().status, "Conectando...");
}

// The kernel reports every read of a watched folder's files: the digest must come from
// the bytes on their way to the disk, never from reading the part file back.
TEST_F (Downloads, DigestIsTakenWithoutReadingThePartFileBack)
{
    // inotify can only watch a folder that exists, and the watch must be in place before the
    // download starts.
    downloads().createDirectory();
    // Non-blocking, so that the loop below ends when the queue is empty; a blocking read would
    // wait there for ever.
    const int watch = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    // A watch on a folder also reports events on the files directly inside it, so the part file is
    // covered before it exists.
    ASSERT_GE (inotify_add_watch (watch, downloads().getFullPathName().toRawUTF8(), IN_ACCESS | IN_MODIFY), 0);

    // The downloads folder is empty at this point, so there is no earlier file to hash for reuse,
    // and that legitimate read cannot blur the count.
    ASSERT_TRUE (download().wasOk());

    int reads = 0, writes = 0;
    // The buffer is read through inotify_event pointers, so it needs that type's alignment.
    alignas (inotify_event) char events[65536];

    for (;;)
    {
        const auto n = read (watch, events, sizeof (events));

        if (n <= 0)
            break;

        for (auto* p = events; p < events + n;)
        {
            auto* event = reinterpret_cast<const inotify_event*> (p);
            // The kernel may merge equal events that follow each other, so these counts are not
            // numbers of calls. Only zero or more than zero means anything.
            reads += (event->mask & IN_ACCESS) != 0 ? 1 : 0;
            writes += (event->mask & IN_MODIFY) != 0 ? 1 : 0;
            // Events vary in length: a fixed header, then len bytes for the file name including
            // its padding. Stepping by the header alone would land inside a name.
            p += sizeof (inotify_event) + event->len;
        }
    }

    close (watch);
    // Without this check a watch that reports nothing would let the test pass with zero reads.
    EXPECT_GT (writes, 0) << "the watch sees the part file being written";
    EXPECT_EQ (reads, 0);
}

TEST_F (Downloads, FileOfTheRightSizeButAnotherDigestIsReplaced)
{
    downloads().createDirectory();
    auto stale = downloads().getChildFile ("ZelvorGate-1.0.0.zip");
    // Zero-filled and exactly as long as the package, so a comparison of sizes alone would accept
    // it; the digest has to tell them apart.
    juce::MemoryBlock other (package.getSize(), true);
    stale.replaceWithData (other.getData(), other.getSize());

    ASSERT_TRUE (download().wasOk());
    // One transfer proves that the file on disk was rejected and not reused.
    EXPECT_EQ (fileRequests(), 1);
    EXPECT_EQ (sha256OfFile (stale), packageDigest());
}

TEST_F (Downloads, WrongDigestFailsAndKeepsTheEarlierFile)
{
    downloads().createDirectory();
    auto earlier = downloads().getChildFile ("ZelvorGate-1.0.0.zip");
    earlier.replaceWithText ("anterior");

    service->server().setFault ("/api/download/", Fault::wrongDigest());
    auto result = download();

    EXPECT_EQ (result.getErrorMessage(), corruptedMessage);
    // The file was fetched and failed afterwards. The earlier file survives because the new bytes
    // never reach the final name before they are verified.
    EXPECT_EQ (fileRequests(), 1);
    EXPECT_EQ (earlier.loadFileAsString(), "anterior");
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip.part").exists());
}

TEST_F (Downloads, UpperCaseDigestInTheTicketMatches)
{
    // Hex digits mean the same in either case, so the comparison must not depend on how the
    // service writes them.
    fakeTicket (packageDigest().toUpperCase(), (juce::int64) package.getSize());
    EXPECT_TRUE (download().wasOk());
    EXPECT_EQ (sha256OfFile (destination), packageDigest());
}

TEST_F (Downloads, TicketWithoutSizeVerifiesOnlyAnEmptyFile)
{
    // The digest is right and only the size is wrong. A size of 0 is taken literally, not as
    // "unknown", so the package's 1,377,490 bytes cannot pass.
    fakeTicket (packageDigest(), 0);
    EXPECT_EQ (download().getErrorMessage(), corruptedMessage);
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip.part").exists());
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip").exists());

    // A truly empty file passes, and is fetched: a missing file never counts as reusable.
    service->server().setFault ("/files/vazio", Fault::withBody (200, "", "application/zip"));
    fakeTicket ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0, base + "/files/vazio");
    auto result = download();
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (destination.existsAsFile());
    EXPECT_EQ (destination.getSize(), 0);
    // One request from the refused attempt above and one for the empty file, since the log is not
    // cleared in between.
    EXPECT_EQ (fileRequests(), 2);
}

TEST_F (Downloads, BrokenTransfersReportTheDroppedConnectionAndKeepThePartFile)
{
    // Two ways for a connection to end before all 1,377,490 bytes are in. The user gets the same
    // sentence for both.
    const std::pair<const char*, Fault> faults[] = {
        { "cut short", Fault::cutShort (100000) },
        { "reset", Fault::dropped (100000) },
    };

    // The second round also starts with the part file the first one left behind, so a leftover
    // must not change the outcome.
    for (auto& [what, fault] : faults)
    {
        service->server().setFault ("/files/", fault);
        auto result = download();
        EXPECT_EQ (result.getErrorMessage(), droppedMessage) << what;

        auto part = downloads().getChildFile ("ZelvorGate-1.0.0.zip.part");
        EXPECT_TRUE (part.existsAsFile()) << what;
        EXPECT_LT (part.getSize(), (juce::int64) package.getSize()) << what;
        EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip").exists()) << what;
    }

    // The next attempt continues the part file.
    service->server().clearFaults();
    // The digest would not match if the new bytes were appended to the partial file.
    ASSERT_TRUE (download().wasOk());
    EXPECT_EQ (sha256OfFile (destination), packageDigest());
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip.part").exists());
}

TEST_F (Downloads, FileRequestFailuresNameTheStatus)
{
    service->server().setFault ("/files/", Fault::withStatus (404));
    EXPECT_EQ (download().getErrorMessage(), "Falha ao baixar o arquivo (404).");
    // An error status is reported before a part file is left, unlike a connection lost in
    // mid-transfer.
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip.part").exists());

    service->server().setFault ("/files/", Fault::withStatus (503));
    EXPECT_EQ (download().getErrorMessage(), "Falha ao baixar o arquivo (503).");

    // Nothing listens on port 1: no connection, status 0.
    service->server().clearFaults();
    // The ticket still comes from the running service and only the file's address is dead, so the
    // failure belongs to the transfer. The ticket has to be set after clearFaults, which would
    // remove it as well.
    fakeTicket (packageDigest(), (juce::int64) package.getSize(), "http://127.0.0.1:1/files/gate.zip");
    EXPECT_EQ (download().getErrorMessage(), "Falha ao baixar o arquivo (0).");
}

TEST_F (Downloads, TicketFailures)
{
    // A refused token ends the session.
    store->getSession().setToken ("nao-vale");
    EXPECT_EQ (download().getErrorMessage(), utf8 ("Sua sessão expirou. Entre novamente."));
    EXPECT_TRUE (pumpUntil ([&] { return ! store->getSession().isSignedIn(); }));
    EXPECT_EQ (fileRequests(), 0);

    // Any other failure is the request's own sentence, unchanged.
    store->getSession().setToken (token);
    EXPECT_EQ (download ("nao-existe").getErrorMessage(), utf8 ("Produto não encontrado."));
    EXPECT_TRUE (store->getSession().isSignedIn());

    service->server().stop();
    EXPECT_EQ (download().getErrorMessage(), utf8 ("Sem conexão com o servidor. Verifique a internet."));
}

TEST_F (Downloads, SessionEndIsPostedSafelyWhenTheStoreIsGone)
{
    // The sign-out is posted to the message thread; the Store may be destroyed before it runs.
    store->getSession().setToken ("nao-vale");
    EXPECT_EQ (download().getErrorMessage(), utf8 ("Sua sessão expirou. Entre novamente."));
    store = nullptr;
    EXPECT_TRUE (testing_support::waitForPendingMessages());
}

TEST_F (Downloads, FileNameFromTheTicketIsMadeLegal)
{
    // The colon and the slash are dropped, not replaced, and the dots stay: "Zelvor:Gate/1.0.zip"
    // becomes "ZelvorGate1.0.zip", directly in the downloads folder and not in a subfolder.
    service->server().setFault ("/api/download/", Fault::hostileFile ("Zelvor:Gate/1.0.zip"));
    ASSERT_TRUE (download().wasOk());
    EXPECT_EQ (destination, downloads().getChildFile ("ZelvorGate1.0.zip"));
    EXPECT_EQ (sha256OfFile (destination), packageDigest());
}

TEST_F (Downloads, TicketsThatCannotNameAPlainFileAreRefusedBeforeAnyTransfer)
{
    // Dropping illegal characters is not enough for these: "/" and "::" become empty and "../"
    // becomes "..". A leading "~" is also refused, because juce::File treats such a path as
    // absolute and would leave the downloads folder.
    const char* hostile[] = { "", ".", "..", "../", "./", "/", "::", "~", "~root", "~/.profile" };

    for (auto* name : hostile)
    {
        service->server().setFault ("/api/download/", Fault::hostileFile (name));
        EXPECT_EQ (download().getErrorMessage(), corruptedMessage) << name;
    }

    service->server().setFault ("/api/download/", Fault::negativeSize (-5));
    EXPECT_EQ (download().getErrorMessage(), corruptedMessage);

    // Covers all eleven tickets above, as the request log is not cleared between them.
    EXPECT_EQ (fileRequests(), 0);
    EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // From the downloads folder ".." leads to the cache folder, whose part file would then appear
    // beside that folder, where a look into the downloads folder would miss it.
    EXPECT_FALSE (cacheFolder().getSiblingFile (cacheFolder().getFileName() + ".part").exists());
    EXPECT_FALSE (home.root().getChildFile ("home.part").exists());
}

TEST_F (Downloads, PartFileThatCannotBeWrittenNamesTheFolder)
{
    // A directory where the part file belongs can neither be deleted nor opened for writing.
    auto blocker = downloads().getChildFile ("ZelvorGate-1.0.0.zip.part");
    blocker.createDirectory();
    // This file is what prevents the deletion. An empty folder could simply be removed, and the
    // download would go through.
    blocker.getChildFile ("dentro").replaceWithText ("x");

    EXPECT_EQ (download().getErrorMessage(), utf8 ("Sem permissão para gravar em ") + downloads().getFullPathName());
    // The client must not clear the way by deleting a folder with its contents.
    EXPECT_TRUE (blocker.getChildFile ("dentro").existsAsFile());
}

TEST_F (Downloads, ADownloadsFolderThatCannotBeMadeNamesItAndFetchesNothing)
{
    // A file where the folder belongs: even the superuser cannot make a folder there.
    ASSERT_TRUE (downloads().deleteRecursively());
    ASSERT_TRUE (downloads().replaceWithText ("no caminho"));

    EXPECT_EQ (download().getErrorMessage(), utf8 ("Não consegui criar a pasta ") + downloads().getFullPathName());
    // The folder is needed before the transfer, so its failure costs no file request.
    EXPECT_EQ (fileRequests(), 0);
    // The file in the way is left as it was, not replaced by a folder.
    EXPECT_EQ (downloads().loadFileAsString(), "no caminho");
}

//==============================================================================
TEST_F (Downloads, DestroyingTheStoreCancelsARunningDownload)
{
    // The file answer stalls after its headers, so the job sits in the transfer loop.
    service->server().setFault ("/files/", Fault::heldAfterHeaders ("never"));
    testing_support::editProducts (*store, [] (std::vector<Product>& products) {
        products.push_back ({});
        products.back().slug = "gate";
        products.back().name = "Zelvor Gate";
        products.back().kind = "plugin";
        products.back().latestVersion = "1.0.0";
    });

    store->enqueue ("gate", JobKind::Install);
    ASSERT_TRUE (pumpUntil ([&] { return fileRequests() == 1; }));

    // A worker stopped by force would write no log line at all.
    store = nullptr;

    auto log = sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
    EXPECT_TRUE (log.contains (utf8 ("  instalar gate: Cancelado.\r\n"))) << log;
}

TEST_F (Downloads, TrickledTicketEndsAtTheDeadlineOrWhenTheStoreGoes)
{
    // A ticket of about 250 bytes at 2.5 bytes a second: always above the stall limit.
    service->server().setFault ("/api/download/", Fault::trickle (1, 400));
    startClient (1500);
    EXPECT_EQ (download().getErrorMessage(), utf8 ("Sem conexão com o servidor. Verifique a internet."));
    EXPECT_EQ (fileRequests(), 0);

    startClient();
    testing_support::editProducts (*store, [] (std::vector<Product>& products) {
        products.push_back ({});
        products.back().slug = "gate";
        products.back().name = "Zelvor Gate";
        products.back().kind = "plugin";
        products.back().latestVersion = "1.0.0";
    });

    const auto before = service->requestsTo ("/api/download/gate").size();
    store->enqueue ("gate", JobKind::Install);
    ASSERT_TRUE (pumpUntil ([&] { return service->requestsTo ("/api/download/gate").size() > before; }));

    // A worker stopped by force would write no log line at all.
    store = nullptr;

    auto log = sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
    EXPECT_TRUE (log.contains (utf8 ("  instalar gate: Cancelado.\r\n"))) << log;
}

TEST_F (Downloads, EndlessFileStopsOneBytePastTheTicketsSize)
{
    // The file's own bytes, then zeros without end and without a length.
    service->server().setFault ("/files/", Fault::endless());

    // The part file, watched while it grows; a client that reads on is cut off by
    // stopping the service, so it fails here instead of filling the disk.
    const auto part = downloads().getChildFile ("ZelvorGate-1.0.0.zip.part");
    // 1,377,491 bytes: a single byte too many is enough to know that the file is not the one in
    // the ticket.
    const auto limit = (juce::int64) package.getSize() + 1;
    std::atomic<bool> finished { false };
    std::atomic<juce::int64> largest { 0 };

    // Between here and the join there must be no ASSERT: returning early would destroy a thread
    // that is still joinable, which ends the whole test program.
    std::thread watcher ([&]
    {
        while (! finished)
        {
            const auto size = part.getSize();
            // Only this thread writes the value, so a separate load and store lose nothing. A part
            // file that does not exist counts as 0.
            largest = juce::jmax (largest.load(), size);

            // The margin of 1 MiB lets a small overrun fail at the expectation below; the service
            // is stopped only for a client that plainly keeps reading.
            if (size > limit + 1024 * 1024)
                service->server().stop();

            juce::Thread::sleep (1);
        }
    });

    const auto result = download();
    // Must be set before the join, which would otherwise wait for ever.
    finished = true;
    watcher.join();

    EXPECT_EQ (result.getErrorMessage(), corruptedMessage);
    // The size is sampled about once a millisecond, so this sees a file that keeps growing but
    // might miss a very short peak.
    EXPECT_LE (largest.load(), limit);
    EXPECT_EQ (fileRequests(), 1);
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip.part").exists());
    EXPECT_FALSE (downloads().getChildFile ("ZelvorGate-1.0.0.zip").exists());

    // Nothing of it stands in the way of the next, honest transfer.
    service->server().clearFaults();
    EXPECT_TRUE (download().wasOk());
}
