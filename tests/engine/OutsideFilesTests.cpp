#include "common/TestSupport.h"
#include "platform/Platform.h"
#include "store/Catalogue.h"
#include "store/DataFolders.h"
#include "store/Detection.h"
#include "store/Download.h"
#include "store/InstallReceipts.h"
#include "store/OutsideFiles.h"
#include "store/Settings.h"
#include "store/Sha256.h"
#include "store/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#if ! JUCE_WINDOWS
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using testing_support::ScopedTestHome;

namespace
{
    juce::String logText()
    {
        return sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
    }

    /** Runs the reader on a thread of its own and waits for it with a deadline; a
        reader that hangs is reported instead of holding the test binary (its thread
        is left behind and the binary ends with the test). */
    [[maybe_unused]] std::optional<juce::String> readWithin (std::function<juce::String()> reader, int deadlineMs)
    {
        struct Shared
        {
            juce::WaitableEvent done;
            juce::String outcome;
        };

        auto shared = std::make_shared<Shared>();
        std::thread ([shared, reader] {
            shared->outcome = reader();
            shared->done.signal();
        }).detach();

        if (! shared->done.wait (deadlineMs))
            return std::nullopt;

        return shared->outcome;
    }
}

TEST (OutsideFiles, TheDoorReadsRegularFilesUpToTheCapAndSaysWhichCapWasHit)
{
    ScopedTestHome home;
    const auto folder = home.root().getChildFile ("door");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("a.txt");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    auto whole = platform::readOutsideFile (file, 10);
    EXPECT_TRUE (whole.wasRead());
    EXPECT_EQ (whole.bytes.toString(), "0123456789");

    auto tooLarge = platform::readOutsideFile (file, 9);
    EXPECT_EQ (tooLarge.refusal, platform::OutsideRefusal::tooLarge);
    EXPECT_EQ (tooLarge.cap, 9);
    EXPECT_EQ (tooLarge.bytes.getSize(), 0u);

    auto head = platform::readOutsideFile (file, 4, platform::OutsideCap::readHead);
    EXPECT_TRUE (head.wasRead());
    EXPECT_EQ (head.bytes.toString(), "0123");

    EXPECT_EQ (platform::readOutsideFile (folder.getChildFile ("none"), 10).refusal, platform::OutsideRefusal::missing);
    EXPECT_EQ (platform::readOutsideFile (folder, 10).refusal, platform::OutsideRefusal::notRegular);

    platform::OutsideRefusal refusal;
    auto stream = platform::openOutsideFile (file, 100, refusal);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->readEntireStreamAsString(), "0123456789");
    EXPECT_EQ (platform::openOutsideFile (file, 5, refusal), nullptr);
    EXPECT_EQ (refusal, platform::OutsideRefusal::tooLarge);

    // The refusal is in the log with the file's name and the reason.
    EXPECT_TRUE (readOutsideText (folder, 100).isEmpty());
    EXPECT_TRUE (logText().contains (utf8 ("arquivo recusado: ") + folder.getFullPathName() + utf8 (" (não é um arquivo comum)")))
        << logText();
    EXPECT_TRUE (readOutsideText (file, 3).isEmpty());
    EXPECT_TRUE (logText().contains (file.getFullPathName() + utf8 (" (maior que o limite de 3 bytes)"))) << logText();
}

#if ! JUCE_WINDOWS
namespace
{
    enum class Kind { fifo, linkToZero, sparse3GiB, folder, otherOwner };

    const char* nameOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::fifo:        return "FIFO";
            case Kind::linkToZero:  return "link to /dev/zero";
            case Kind::sparse3GiB:  return "sparse 3 GiB";
            case Kind::folder:      return "folder";
            case Kind::otherOwner:  return "other owner";
        }

        return "";
    }

    /** Puts the special entry at the file's place; false when this system cannot make it. */
    bool plant (Kind kind, const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        file.getParentDirectory().createDirectory();

        switch (kind)
        {
            case Kind::fifo:        return mkfifo (path.c_str(), 0600) == 0;
            case Kind::linkToZero:  return symlink ("/dev/zero", path.c_str()) == 0;
            case Kind::folder:      return file.createDirectory().wasOk();
            case Kind::sparse3GiB:  return file.create().wasOk() && truncate (path.c_str(), 3LL << 30) == 0;
            case Kind::otherOwner:
                // Another user's file needs root to be made; its bytes are junk for every reader.
                return geteuid() == 0 && file.replaceWithText ("{\"x\":") && chown (path.c_str(), 65534, 65534) == 0;
        }

        return false;
    }

    long peakKilobytes()
    {
        struct rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    struct Reader
    {
        const char* name;
        std::function<juce::File()> place;
        std::function<juce::String()> read;
        juce::String expected;      // what the reader gives when the file is missing
        bool ownerMatters = false;  // another user's file is refused; for the rest it is just junk
        std::function<juce::String (Kind)> otherwise = {};  // where an entry is not like a missing file
    };

    juce::File bundleFolder()
    {
        return platform::defaultVst3Folder().getChildFile ("Evil.vst3");
    }
}

// Every file the program reads back, with every kind of entry another program of the
// user (or a broken disk) could leave at its name: each reader ends within the
// deadline, without reading gigabytes, and treats the entry as a missing or corrupt file.
TEST (OutsideFiles, SpecialFilesAtEveryNameAreTreatedAsMissingWithinADeadline)
{
    const std::vector<Reader> readers {
        { "settings.json", [] { return settings::file(); },
          [] { return settings::parse (readOutsideText (settings::file(), outsideCaps::settings)).server; },
          settings::Record().server },
        { "token.key", [] { return platform::tokenKeyFile(); },
          [] {
              juce::MemoryBlock sealed ("0123456789abcdef0123456789abcdef0123456789", 42), plain;
              return juce::String (platform::unprotect (sealed, plain).wasOk() ? "aberto" : "recusado");
          },
          "recusado", true },
        { "receipt", [] { return receipts::defaultFolder().getChildFile ("evil.json"); },
          [] { return juce::String (receipts::read (receipts::defaultFolder(), "evil") ? "recibo" : "nenhum"); },
          "nenhum" },
        { "moduleinfo.json", [] { return bundleFolder().getChildFile ("Contents/Resources/moduleinfo.json"); },
          [] { return readModuleInfoVersion (bundleFolder()); },
          "?" },
        { "desktop entry", [] { return platform::userDataHome().getChildFile ("applications/evil.desktop"); },
          [] {
              juce::String names;

              for (const auto& entry : platform::scanDesktopEntries())
                  names << entry.displayName << ";";

              return names;
          },
          "" },
        { "catalogue cache", [] { return catalogue::cacheFile(); },
          [] {
              ApiResponse offline;
              offline.error = "offline";
              const auto result = engine::Catalogue::prepareResult (offline, {}, true, platform::defaultVst3Folder());
              return juce::String (result.hasList ? "lista" : "sem lista");
          },
          "sem lista" },
        { "downloaded package", [] { return downloadsFolder().getChildFile ("p.zip"); },
          // The ticket gives the size; a package that is larger is not the one it names.
          [] { return sha256OfFile (downloadsFolder().getChildFile ("p.zip"), 1000); },
          "" },
        { "part file", [] { return downloadsFolder().getChildFile ("p.zip.part"); },
          [] {
              removeAbandonedPartFiles (downloadsFolder());
              const auto left = downloadsFolder().getChildFile ("p.zip.part");
              return juce::String (left.exists() || left.isSymbolicLink() ? "ficou" : "saiu");
          },
          "saiu", true,
          // Only files are part files; a folder of that name is no download's and stays.
          [] (Kind kind) { return juce::String (kind == Kind::folder ? "ficou" : "saiu"); } },
        { "lock", [] { return sharedDataFolder().getChildFile ("jobs.lock"); },
          [] {
              platform::ExclusiveLock lock (sharedDataFolder().getChildFile ("jobs.lock"));
              return juce::String (lock.tryAcquire() ? "preso" : "recusado");
          },
          "preso", true,
          // A lock is a regular file or a folder of the user's own, never a FIFO, a link or another's.
          [] (Kind kind) {
              return juce::String (kind == Kind::folder || kind == Kind::sparse3GiB ? "preso" : "recusado");
          } },
    };

    for (const auto kind : { Kind::fifo, Kind::linkToZero, Kind::sparse3GiB, Kind::folder, Kind::otherOwner })
    {
        for (const auto& reader : readers)
        {
            ScopedTestHome home;
            const auto file = reader.place();
            SCOPED_TRACE (juce::String (reader.name) + " as " + nameOf (kind));

            if (kind == Kind::otherOwner && ! reader.ownerMatters)
                continue;

            if (! plant (kind, file))
            {
                ASSERT_EQ (kind, Kind::otherOwner) << "could not make the entry";
                continue;
            }

            const auto before = peakKilobytes();
            const auto outcome = readWithin (reader.read, 10000);
            ASSERT_TRUE (outcome.has_value()) << "still reading after 10 s";
            EXPECT_EQ (*outcome, reader.otherwise ? reader.otherwise (kind) : reader.expected);
            EXPECT_LT (peakKilobytes() - before, 200 * 1024) << "read far more than the file's cap";
        }
    }
}
#endif

#if ! JUCE_WINDOWS
// A bundle whose links point back up: the walk lists each link once and never enters it,
// so the fingerprint (and detection, which asks for it) ends at once.
TEST (TreeWalk, LinksAreEntriesAndNeverFoldersToEnter)
{
    ScopedTestHome home;
    const auto bundle = home.root().getChildFile ("Loop.vst3");
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux").createDirectory().wasOk());
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Loop.so").replaceWithText ("elf"));

    for (const auto* name : { "l0", "l1", "l2" })
        ASSERT_EQ (symlink ("..", bundle.getChildFile ("Contents").getChildFile (name).getFullPathName().toRawUTF8()), 0);

    const auto walk = platform::walkTree (bundle);
    EXPECT_TRUE (walk.complete);
    juce::StringArray listed;

    for (const auto& entry : walk.entries)
        listed.add (entry.relativePath + (entry.isLink ? " link" : entry.isFolder ? " folder" : " file"));

    EXPECT_EQ (listed.joinIntoString (","), "Contents folder,Contents/l0 link,Contents/l1 link,Contents/l2 link,"
                                            "Contents/x86_64-linux folder,Contents/x86_64-linux/Loop.so file");

    const auto fingerprint = readWithin ([bundle] { return receipts::fingerprintOf (bundle); }, 10000);
    ASSERT_TRUE (fingerprint.has_value()) << "the fingerprint walked the links";
    EXPECT_TRUE (fingerprint->isNotEmpty());
}

// Past the depth or the count cap a walk says it stopped, and the fingerprint of such a
// tree matches no receipt.
TEST (TreeWalk, TheCapsStopTheWalkAndSaySo)
{
    ScopedTestHome home;
    const auto bundle = home.root().getChildFile ("Deep.vst3");
    auto deepest = bundle;

    for (int i = 0; i < 5; ++i)
        deepest = deepest.getChildFile ("d");

    ASSERT_TRUE (deepest.createDirectory().wasOk());

    const struct { int depth, count; bool complete; } cases[] = {
        { 64, 1000, true }, { 5, 1000, true }, { 4, 1000, false }, { 64, 5, true }, { 64, 4, false },
    };

    for (const auto& c : cases)
    {
        const auto walk = platform::walkTree (bundle, c.depth, c.count);
        EXPECT_EQ (walk.complete, c.complete) << c.depth << " " << c.count;
        EXPECT_EQ (walk.capped, ! c.complete) << c.depth << " " << c.count;
        EXPECT_LE ((int) walk.entries.size(), c.count);
    }

    for (int i = 0; i < platform::treeWalkMaximumDepth; ++i)
        deepest = deepest.getChildFile ("d");

    ASSERT_TRUE (deepest.createDirectory().wasOk());
    EXPECT_TRUE (receipts::fingerprintOf (bundle).isEmpty());
}
#endif

// The lock opens its file as the door does: a link at the lock's name (a reparse point on
// Windows) is refused and never held, and the refusal reaches the log; the file it points
// at stays free for a lock of its own.
TEST (ExclusiveLock, ALinkAtTheLockNameIsRefusedAndNeverHeld)
{
    ScopedTestHome home;
    const auto folder = home.root().getChildFile ("locks");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto target = folder.getChildFile ("real.lock");
    ASSERT_TRUE (target.create().wasOk());
    const auto link = folder.getChildFile ("jobs.lock");

    if (! target.createSymbolicLink (link, true) || ! link.isSymbolicLink())
        GTEST_SKIP() << "this system made no link";

    platform::ExclusiveLock throughLink (link);
    EXPECT_FALSE (throughLink.tryAcquire());
    EXPECT_FALSE (throughLink.isHeld());
    EXPECT_FALSE (throughLink.couldOpen());
    EXPECT_TRUE (logText().contains (link.getFullPathName() + utf8 (" (é um link)"))) << logText();

    platform::ExclusiveLock real (target), second (target);
    EXPECT_TRUE (real.tryAcquire());
    EXPECT_FALSE (second.tryAcquire());
    EXPECT_TRUE (second.couldOpen());
    real.release();
    EXPECT_TRUE (second.tryAcquire());
}
