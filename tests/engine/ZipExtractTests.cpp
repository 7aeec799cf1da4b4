/*
 * Builds zip packages with the fixtures, unpacks them with zipextract and checks the outcome and
 * the tree on disk. The ZipExtract fixture gives each test a fresh home with a package file, a
 * work folder and a destination below it; a test writes the package, calls extract() and looks at
 * what landed where. These tests run with one thread and with four, since both must behave alike.
 * Where a later package in the same test could meet files of an earlier one, the destination is
 * deleted first. Plain tests cover the size rule on its own and compare a single-threaded tree
 * with a threaded one.
 */
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/ZipExtract.h"

#include <gtest/gtest.h>

#include <cstring>

using fixtures::ZipEntry;
using testing_support::ScopedTestHome;
using Kind = zipextract::Outcome::Kind;

namespace
{
    /** Runs every case once on one thread and once on several. */
    class ZipExtract : public ::testing::TestWithParam<int>
    {
    protected:
        ZipExtract()
        {
            work = home.root().getChildFile ("work");
            // Two levels down, so that names climbing one or two folders out still land under
            // work, where the tests can see them.
            destination = work.getChildFile ("vst3/.zlv-staging-gate");
            package = home.root().getChildFile ("gate.zip");
        }

        zipextract::Outcome extract() { return zipextract::extract (package, destination, GetParam()); }

        /** Everything under work that is not inside the destination. */
        std::vector<std::string> outsideDestination()
        {
            std::vector<std::string> outside;

            // The vst3 folder and the destination itself are expected; rfind from position 0 tests
            // for a prefix. A sibling such as vst3/.zlv-staging-gate2 lacks the slash and is
            // reported.
            for (auto& name : fixtures::listTree (work))
                if (name != "vst3" && name != "vst3/.zlv-staging-gate" && name.rfind ("vst3/.zlv-staging-gate/", 0) != 0)
                    outside.push_back (name);

            return outside;
        }

        ScopedTestHome home;
        juce::File work, destination, package;
    };
}

INSTANTIATE_TEST_SUITE_P (Threads, ZipExtract, ::testing::Values (1, 4));

TEST_P (ZipExtract, UnpacksFilesFoldersLinksAndPermissions)
{
    auto entries = fixtures::bundleEntries ("Gate.vst3", "1.0.0");
    // Modes are octal: 04755 is set-uid over 0755, 02750 set-gid over 0750 and 01777 sticky over
    // 0777. The checks below expect the first digit gone.
    entries.push_back (ZipEntry::file ("Gate.vst3/Contents/bin/tool", "#!/bin/sh\n", 04755));
    entries.push_back (ZipEntry::file ("Gate.vst3/Contents/bin/group-tool", "x", 02750));
    entries.push_back (ZipEntry::file ("Gate.vst3/Contents/private.key", "k", 0600));
    entries.push_back (ZipEntry::file ("Gate.vst3/Contents/readonly.txt", "r", 0444));
    // A folder its owner may not write to, with a file for it further down: unpacking must not
    // close the folder before its contents are in.
    entries.push_back (ZipEntry::folder ("Gate.vst3/Contents/locked/", 0555));
    entries.push_back (ZipEntry::folder ("Gate.vst3/Contents/sticky/", 01777));
    entries.push_back (ZipEntry::file ("Gate.vst3/Contents/locked/inside.txt", "i"));
#if ! JUCE_WINDOWS
    entries.push_back (ZipEntry::link ("Gate.vst3/Contents/x86_64-linux/libgate.so.1", "Gate.so"));
    entries.push_back (ZipEntry::link ("Gate.vst3/Contents/x86_64-linux/res", "../Resources"));
#endif
    // Two spellings of one path. The later entry wins, and both are counted in outcome.entries.
    entries.push_back (ZipEntry::file ("Gate.vst3/./Contents//twice.txt", "first"));
    entries.push_back (ZipEntry::file ("Gate.vst3/Contents/twice.txt", "second"));
    auto dated = ZipEntry::file ("Gate.vst3/Contents/dated.txt", "d");
    // Seconds since 1970; the file times below are read in milliseconds, hence the three extra
    // zeros.
    dated.mtime = 1600000000;
    entries.push_back (dated);
    fixtures::writeZip (package, entries);

    auto outcome = extract();
    ASSERT_EQ (outcome.kind, Kind::unpacked) << outcome.error.toStdString();
    EXPECT_EQ (outcome.entries, (int) entries.size());

    auto contents = destination.getChildFile ("Gate.vst3/Contents");
    EXPECT_EQ (fixtures::versionIn (destination.getChildFile ("Gate.vst3")), "1.0.0");
    EXPECT_EQ (contents.getChildFile ("twice.txt").loadFileAsString(), "second");
    EXPECT_EQ (contents.getChildFile ("locked/inside.txt").loadFileAsString(), "i");

#if JUCE_WINDOWS
    // Windows keeps no permission bits, and a bundle for it ships no links: one is refused.
    EXPECT_EQ (contents.getChildFile ("dated.txt").getLastModificationTime().toMilliseconds(), 1600000000000LL);
    destination.deleteRecursively();
    entries.push_back (ZipEntry::link ("Gate.vst3/Contents/res", "Resources"));
    fixtures::writeZip (package, entries);
    outcome = extract();
    EXPECT_EQ (outcome.kind, Kind::failed);
    EXPECT_TRUE (outcome.error.contains ("Gate.vst3/Contents/res")) << outcome.error;
#else
    // Set-uid, set-gid and sticky go; folders stay the owner's to move and delete.
    EXPECT_EQ (fixtures::permissionsOf (contents.getChildFile ("x86_64-linux/Gate.so")), 0755);
    EXPECT_EQ (fixtures::permissionsOf (contents.getChildFile ("bin/tool")), 0755);
    EXPECT_EQ (fixtures::permissionsOf (contents.getChildFile ("bin/group-tool")), 0750);
    EXPECT_EQ (fixtures::permissionsOf (contents.getChildFile ("private.key")), 0600);
    EXPECT_EQ (fixtures::permissionsOf (contents.getChildFile ("readonly.txt")), 0444);
    EXPECT_EQ (fixtures::permissionsOf (contents.getChildFile ("locked")), 0755);
    EXPECT_EQ (fixtures::permissionsOf (contents.getChildFile ("sticky")), 0755);

    auto link = contents.getChildFile ("x86_64-linux/libgate.so.1");
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getNativeLinkedTarget(), "Gate.so");
    EXPECT_TRUE (contents.getChildFile ("x86_64-linux/res/moduleinfo.json").existsAsFile());

    EXPECT_EQ (contents.getChildFile ("dated.txt").getLastModificationTime().toMilliseconds(), 1600000000000LL);
#endif
}

TEST_P (ZipExtract, HostileEntriesAreRefusedAndNothingLandsOutside)
{
    struct Case
    {
        const char* what;
        std::vector<ZipEntry> entries;
        const char* message;
    };

    // An absolute name, yet under work, so a file written there would be listed by
    // outsideDestination().
    const auto absolute = work.getChildFile ("absolute-evil").getFullPathName().toStdString();

    // Gate.vst3/../../../evil enters one folder and leaves three, ending in work/evil. A link's
    // target starts from the folder holding the link, so ../../.. in Gate.vst3/Contents reaches
    // vst3, one level above the destination, and Contents/../../.. in Gate.vst3 reaches the same
    // place.
    const Case cases[] = {
        { "climbing name", { ZipEntry::file ("../evil", "x") }, "caminho fora" },
        { "climbing deeper", { ZipEntry::file ("Gate.vst3/../../../evil", "x") }, "caminho fora" },
        { "absolute name", { ZipEntry::file (absolute, "x") }, "caminho fora" },
        { "link to an absolute path", { ZipEntry::link ("Gate.vst3/passwd", "/etc/passwd") }, "atalho" },
        { "link climbing out", { ZipEntry::link ("Gate.vst3/Contents/up", "../../..") }, "atalho" },
        { "link out, then written through",
          { ZipEntry::link ("Gate.vst3/out", "../.."),
            ZipEntry::file ("Gate.vst3/out/evil", "x") },
          "atalho" },
        { "link descending, then climbing",
          { ZipEntry::folder ("Gate.vst3/Contents/"),
            ZipEntry::link ("Gate.vst3/a", "Contents/../../..") },
          "atalho" },
        { "link at the top level", { ZipEntry::link ("Gate.vst3", "../..") }, "atalho" },
        { "harmless link at the top level",
          { ZipEntry::folder ("Other.vst3/"), ZipEntry::link ("Gate.vst3", "Other.vst3") },
          "atalho" },
        // The link itself stays inside; writing through it is still refused.
        { "file through an inner link",
          { ZipEntry::folder ("Gate.vst3/Contents/"),
            ZipEntry::link ("Gate.vst3/lnk", "Contents"),
            ZipEntry::file ("Gate.vst3/lnk/evil", "x") },
          "Gate.vst3/lnk" },
    };

    std::vector<Case> all (std::begin (cases), std::end (cases));

#if JUCE_WINDOWS
    // Names Windows would read as another folder, a drive, a stream or a device.
    all.push_back ({ "backslashes climbing", { ZipEntry::file ("Gate.vst3\\..\\..\\evil", "x") }, "caminho fora" });
    all.push_back ({ "drive path", { ZipEntry::file ("C:\\evil", "x") }, "caminho fora" });
    all.push_back ({ "drive-relative name", { ZipEntry::file ("C:evil", "x") }, "caminho fora" });
    all.push_back ({ "stream of a folder", { ZipEntry::file ("Gate.vst3/Contents:evil", "x") }, "Gate.vst3/Contents:evil" });
    all.push_back ({ "device name", { ZipEntry::file ("Gate.vst3/CON", "x") }, "Gate.vst3/CON" });
    all.push_back ({ "device with extension", { ZipEntry::file ("Gate.vst3/nul.txt", "x") }, "Gate.vst3/nul.txt" });
    all.push_back ({ "trailing dot", { ZipEntry::file ("Gate.vst3/Contents./evil", "x") }, "Gate.vst3/Contents." });
#endif

    for (auto& c : all)
    {
        destination.deleteRecursively();
        fixtures::writeZip (package, c.entries);

        auto outcome = extract();
        EXPECT_EQ (outcome.kind, Kind::failed) << c.what;
        EXPECT_TRUE (outcome.error.contains (c.message)) << c.what << ": " << outcome.error.toStdString();
        EXPECT_TRUE (outsideDestination().empty()) << c.what;
        // The inner link would lead the write to Contents/evil, which lies inside the destination
        // and so escapes the check above.
        EXPECT_FALSE (destination.getChildFile ("Gate.vst3/Contents/evil").exists()) << c.what;
    }
}

TEST_P (ZipExtract, NeverWritesThroughALinkAlreadyThere)
{
    // The link stands where the bundle's top folder would go, so files of the bundle would pass
    // through it into elsewhere.
    auto elsewhere = work.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    destination.createDirectory();
    ASSERT_TRUE (fixtures::createLink (elsewhere, destination.getChildFile ("Gate.vst3")));
    fixtures::writeZip (package, fixtures::bundleEntries ("Gate.vst3", "1.0.0"));

    auto outcome = extract();
    EXPECT_EQ (outcome.kind, Kind::failed);
    EXPECT_TRUE (fixtures::listTree (elsewhere).empty());
}

TEST_P (ZipExtract, DamagedPackagesFailWithTheReadersMessage)
{
    const std::string payload (200000, 'A');

    // A stored entry, so one byte of its contents can be flipped in place.
    auto stored = ZipEntry::file ("Gate.vst3/Contents/data.bin", payload);
    stored.stored = true;
    fixtures::writeZip (package, { ZipEntry::folder ("Gate.vst3/"), stored });
    {
        juce::MemoryBlock bytes;
        package.loadFileAsData (bytes);
        auto* data = static_cast<char*> (bytes.getData());
        // Finds the start of the contents by a run of 64 of its bytes; at[1000] then lies well
        // inside the 200000. The length stays the same, so the checksum is what no longer matches.
        auto* at = std::search (data, data + bytes.getSize(), payload.begin(), payload.begin() + 64);
        ASSERT_NE (at, data + bytes.getSize());
        at[1000] = 'B';
        package.replaceWithData (bytes.getData(), bytes.getSize());
    }

    auto crc = extract();
    EXPECT_EQ (crc.kind, Kind::failed);
    EXPECT_TRUE (crc.error.contains ("CRC")) << crc.error.toStdString();

    // Cut off in the middle of the data: no central directory, and the stream ends early.
    std::string noise (200000, 0);
    // Random bytes hardly compress, so half the package still ends inside the contents. The fixed
    // seed gives the same bytes on each run.
    juce::Random random (7);

    for (auto& ch : noise)
        ch = (char) random.nextInt (256);

    fixtures::writeZip (package, { ZipEntry::folder ("Gate.vst3/"), ZipEntry::file ("Gate.vst3/Contents/data.bin", noise) });
    {
        juce::MemoryBlock bytes;
        package.loadFileAsData (bytes);
        package.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }

    destination.deleteRecursively();
    auto cut = extract();
    EXPECT_EQ (cut.kind, Kind::failed);
    EXPECT_TRUE (cut.error.isNotEmpty());

    // Cut off at the very end: every entry is whole, the closing record is not.
    fixtures::writeZip (package, fixtures::bundleEntries ("Gate.vst3", "1.0.0"));
    {
        // The closing record is at least 22 bytes long, so the 10 taken off all belong to it.
        juce::MemoryBlock bytes;
        package.loadFileAsData (bytes);
        package.replaceWithData (bytes.getData(), bytes.getSize() - 10);
    }

    destination.deleteRecursively();
    auto end = extract();
    EXPECT_EQ (end.kind, Kind::failed);
    EXPECT_TRUE (end.error.contains ("incompleto")) << end.error.toStdString();
}

namespace
{
    // Rewrites the uncompressed size the named entry declares, everywhere it does: its
    // local header, the data descriptor after its data, and the central directory.
    bool declareSize (const juce::File& package, const std::string& name, juce::uint32 size)
    {
        juce::MemoryBlock bytes;
        package.loadFileAsData (bytes);
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto total = bytes.getSize();
        // Counts the headers patched, one local and one central; the descriptor is left out of the
        // count. A name that is missing gives false, and the package stays as it was.
        int patched = 0;

        // Zip numbers are little-endian: 10 becomes 0a 00 00 00 and 0xf0000000 becomes 00 00 00
        // f0.
        auto put = [&] (size_t at) {
            for (size_t b = 0; b < 4; ++b)
                data[at + b] = (juce::uint8) (size >> (8 * b));
        };

        // Compares an entry's name. at is the offset of its two-byte length, nameAt that of its
        // first character; a length running past the end of the file counts as no match.
        auto named = [&] (size_t at, size_t nameAt) {
            const auto length = (size_t) (data[at] | (data[at + 1] << 8));
            return nameAt + length <= total && std::string ((const char*) data + nameAt, length) == name;
        };

        // 46 is the fixed part of a central header, the longer of the two, so the fields read
        // below lie inside the buffer.
        for (size_t i = 0; i + 46 <= total; ++i)
        {
            // Local header: the uncompressed size is at 22, the name's length at 26 and the name
            // at 30.
            if (std::memcmp (data + i, "PK\x03\x04", 4) == 0 && named (i + 26, i + 30))
            {
                put (i + 22);
                ++patched;

                // The descriptor follows the data, whose end is not known here, so its signature
                // is searched for. After it come the CRC, the compressed size and, at 12, the
                // uncompressed size. Later descriptors belong to other entries, hence the break.
                for (size_t d = i + 30; d + 16 <= total; ++d)
                {
                    if (std::memcmp (data + d, "PK\x07\x08", 4) == 0)
                    {
                        put (d + 12);
                        break;
                    }
                }
            }
            else if (std::memcmp (data + i, "PK\x01\x02", 4) == 0 && named (i + 28, i + 46))
            {
                // Central header: here the size is at 24, the name's length at 28 and the name at
                // 46.
                put (i + 24);
                ++patched;
            }
        }

        return patched == 2 && package.replaceWithData (bytes.getData(), bytes.getSize());
    }
}

TEST_P (ZipExtract, BombsAndEntriesPastTheirDeclaredSizeAreRefused)
{
    // A few kilobytes that declare 3.75 GiB: refused from the directory alone, nothing written.
    fixtures::writeZip (package, { ZipEntry::folder ("Gate.vst3/"), ZipEntry::file ("Gate.vst3/Contents/data.bin", "tiny") });
    ASSERT_TRUE (declareSize (package, "Gate.vst3/Contents/data.bin", 0xf0000000u));

    auto bomb = extract();
    EXPECT_EQ (bomb.kind, Kind::failed);
    EXPECT_TRUE (bomb.error.contains ("expande demais")) << bomb.error;
    EXPECT_TRUE (fixtures::listTree (destination).empty()) << "written before the check";

    // An entry that declares 10 bytes and holds 300 000.
    fixtures::writeZip (package, { ZipEntry::folder ("Gate.vst3/"),
                                   ZipEntry::file ("Gate.vst3/Contents/data.bin", std::string (300000, 'A')) });
    ASSERT_TRUE (declareSize (package, "Gate.vst3/Contents/data.bin", 10));
    destination.deleteRecursively();

    auto grown = extract();
    EXPECT_EQ (grown.kind, Kind::failed);
    EXPECT_TRUE (grown.error.contains ("data.bin")) << grown.error;
    EXPECT_LE (destination.getChildFile ("Gate.vst3/Contents/data.bin").getSize(), 10);

    // A real bomb cut off before its directory: read as a stream, no size to trust
    // beforehand, so the bytes written are counted instead.
    fixtures::writeZip (package, { ZipEntry::folder ("Gate.vst3/"),
                                   ZipEntry::file ("Gate.vst3/Contents/zeros.bin",
                                                   std::string ((size_t) zipextract::minimumBombBytes + 8 * 1024 * 1024, 0)) });
    {
        // The cut may take some of the data too. Deflate packs at most about 1032 bytes into one,
        // so 200 bytes cost no more than some 206 KB of zeros, and the 8 MiB above the floor still
        // carry the count over it.
        juce::MemoryBlock bytes;
        package.loadFileAsData (bytes);
        package.replaceWithData (bytes.getData(), bytes.getSize() - 200);
    }

    destination.deleteRecursively();
    auto cut = extract();
    EXPECT_EQ (cut.kind, Kind::failed);
    EXPECT_TRUE (cut.error.contains ("expande demais")) << cut.error;
    EXPECT_LE (destination.getChildFile ("Gate.vst3/Contents/zeros.bin").getSize(), zipextract::minimumBombBytes);
}

TEST (ZipExtractSizes, DeclaredTotalAgainstThePackageAndTheFreeSpace)
{
    constexpr juce::int64 MB = 1024 * 1024, GB = 1024 * MB;
    const juce::File volume ("/vst3");

    // The ratio is declared to archive: 10 GB over 10 MB is 1024 and refused, 2000 MB over 10 MB
    // is 200 and accepted. 64 MB over 1 byte is far beyond that yet accepted, since small totals
    // stay under the bomb floor. Space needs the margin on top: 1 GB declared with 1 GB + 1 MB
    // free is refused. With free space unknown the space check drops out and the ratio still
    // holds.
    const struct
    {
        const char* what;
        // Bytes: what the entries declare, the package's own size and the free space, where -1
        // means unknown and 0 means full.
        juce::int64 declared, archive, free;
        // Part of the expected message, or nullptr where nothing is refused. @volume stands for
        // the full path, filled in below because its spelling depends on the platform.
        const char* refusal;
    } cases[] = {
        { "ordinary package", 300 * MB, 100 * MB, 50 * GB, nullptr },
        { "zeros under the bomb floor", 64 * MB, 1, 50 * GB, nullptr },
        { "10 GiB declared by 10 MB", 10 * GB, 10 * MB, 50 * GB, "expande demais" },
        { "just under the ratio", 200 * 10 * MB, 10 * MB, 50 * GB, nullptr },
        { "more than the volume holds", 2 * GB, 1 * GB, 1 * GB, "espaço insuficiente em @volume" },
        { "fits, but not with the margin", 1 * GB, 1 * GB, 1 * GB + MB, "espaço insuficiente" },
        { "fits with the margin", 1 * GB, 1 * GB, 1 * GB + zipextract::spaceMarginBytes, nullptr },
        { "a full volume", 1, 1, 0, "espaço insuficiente" },
        { "free space unknown", 1 * GB, 1 * GB, -1, nullptr },
        { "a bomb, free space unknown", 10 * GB, 10 * MB, -1, "expande demais" },
    };

    for (auto& c : cases)
    {
        const auto refusal = zipextract::sizeRefusal (c.declared, c.archive, c.free, volume);

        if (c.refusal == nullptr)
            EXPECT_TRUE (refusal.isEmpty()) << c.what << ": " << refusal;
        else
            EXPECT_TRUE (refusal.contains (juce::String::fromUTF8 (c.refusal).replace ("@volume", volume.getFullPathName())))
                << c.what << ": " << refusal;
    }
}

TEST_P (ZipExtract, NotAnArchiveOrNoEntries)
{
    struct Case
    {
        const char* what;
        std::function<void()> write;
    };

    const Case cases[] = {
        { "text", [&] { package.replaceWithText ("not a zip at all\n"); } },
        { "empty file", [&] { package.replaceWithText (""); } },
        { "empty zip", [&] { fixtures::writeZip (package, {}); } },
        { "gzip", [&] { juce::MemoryBlock b ("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8); package.replaceWithData (b.getData(), b.getSize()); } },
    };

    for (auto& c : cases)
    {
        c.write();
        auto outcome = extract();
        // A different outcome from failed: the file has no zip entries at all, rather than damaged
        // or refused ones.
        EXPECT_EQ (outcome.kind, Kind::notAnArchive) << c.what << ": " << outcome.error.toStdString();
        EXPECT_EQ (outcome.entries, 0) << c.what;
    }
}

TEST_P (ZipExtract, NamesKeepTheirBytes)
{
    // The literal goes into the zip as UTF-8 bytes. Reading those bytes in another encoding would
    // change ç and ã in the file name, and the lookup below would miss.
    fixtures::writeZip (package, { ZipEntry::file ("Ação.vst3/Contents/Resources/Preset é bom.txt", "p") });

    auto outcome = extract();
    ASSERT_EQ (outcome.kind, Kind::unpacked) << outcome.error.toStdString();
    EXPECT_EQ (destination.getChildFile (juce::String::fromUTF8 ("Ação.vst3/Contents/Resources/Preset é bom.txt"))
                   .loadFileAsString(),
               "p");
}

TEST (ZipExtractThreads, SeveralThreadsGiveTheSameTree)
{
    ScopedTestHome home;
    auto package = home.root().getChildFile ("big.zip");
    std::vector<ZipEntry> entries { ZipEntry::folder ("Big.vst3/") };
    juce::Random random (42);

    for (int i = 0; i < 300; ++i)
    {
        std::string data ((size_t) random.nextInt (20000), 'a');

        // Every third file draws from 26 letters, the others from two, which compress far better,
        // so the entries cost the threads unequal work.
        for (auto& ch : data)
            ch = (char) ('a' + random.nextInt (i % 3 == 0 ? 26 : 2));

        // f0, f17 and f34 all go to d0, so several threads may need the same folder at once, and
        // no entry creates it beforehand.
        entries.push_back (ZipEntry::file ("Big.vst3/Contents/d" + std::to_string (i % 17) + "/f" + std::to_string (i), data,
                                           i % 5 == 0 ? 0755 : 0644));
    }

    fixtures::writeZip (package, entries);

    auto one = home.root().getChildFile ("one");
    auto many = home.root().getChildFile ("many");
    ASSERT_TRUE (zipextract::extract (package, one, 1).wasOk());
    ASSERT_TRUE (zipextract::extract (package, many, 6).wasOk());

    auto names = fixtures::listTree (one);
    ASSERT_EQ (names, fixtures::listTree (many));
    // 300 files, and 19 folders: Big.vst3, Contents and d0 to d16.
    ASSERT_EQ (names.size(), 300u + 19u);

    for (auto& name : names)
    {
        auto a = one.getChildFile (name), b = many.getChildFile (name);
        EXPECT_EQ (fixtures::permissionsOf (a), fixtures::permissionsOf (b)) << name;

        if (a.existsAsFile())
        {
            EXPECT_TRUE (a.hasIdenticalContentTo (b)) << name;
        }
    }
}

TEST_P (ZipExtract, AStopRequestEndsTheUnpackingBetweenBlocks)
{
    std::vector<ZipEntry> entries;

    for (int i = 0; i < 40; ++i)
        entries.push_back (ZipEntry::file ("Gate.vst3/Contents/f" + std::to_string (i), std::string (100000, 'x')));

    fixtures::writeZip (package, entries);

    // Asked a few times, then told to stop: what was written stays, the rest never comes.
    std::atomic<int> asked { 0 };
    // Calls one to three answer false, the fourth and later ones true. The counter is atomic
    // because with four threads the question may come from several at once.
    const auto outcome = zipextract::extract (package, destination, GetParam(), {}, [&asked] { return ++asked > 3; });

    EXPECT_EQ (outcome.kind, Kind::stopped) << outcome.error.toStdString();
    EXPECT_TRUE (outcome.error.isEmpty()) << outcome.error.toStdString();
    // The exact number depends on the threads, so the check is that some of the 40 never came.
    EXPECT_LT (destination.getChildFile ("Gate.vst3/Contents").getNumberOfChildFiles (juce::File::findFiles), 40);
}
