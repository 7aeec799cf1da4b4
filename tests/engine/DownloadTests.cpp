#include "common/TestSupport.h"
#include "store/Download.h"
#include "store/Sha256.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    /** One-shot digest of bytes in memory (the known vectors below pin the class
        itself), to check the streaming forms against. */
    juce::String digestOf (const juce::MemoryBlock& data)
    {
        Sha256 oneShot;
        oneShot.update (data.getData(), data.getSize());
        return oneShot.finish();
    }
}

TEST (FormatSize, KilobytesBelowOneMegabyteAndOneDecimalAbove)
{
    struct Case { juce::int64 bytes; const char* text; };

    const Case cases[] = {
        { -5,           "1 KB" },
        { 0,            "1 KB" },
        { 2047,         "1 KB" },
        { 2048,         "2 KB" },
        { 500000,       "488 KB" },
        { 1048575,      "1023 KB" },
        { 1048576,      "1,0 MB" },
        { 1310719,      "1,2 MB" },     // just under 1,25
        { 1310720,      "1,3 MB" },     // exactly 1,25: halves go up
        { 15938355,     "15,2 MB" },
        { 1073741824,   "1024,0 MB" },
        { 5497558138880, "5242880,0 MB" },
    };

    for (auto& c : cases)
        EXPECT_EQ (formatSize (c.bytes), c.text) << c.bytes;
}

TEST (TransferProgress, StatusTextAndFraction)
{
    // 500 000 of 15 938 355 bytes after one second.
    auto p = transferProgress (500000, 15938355, 1.0);
    EXPECT_EQ (p.status, "Baixando 488 KB de 15,2 MB  (0,5 MB/s)");
    EXPECT_NEAR (p.fraction, 0.028, 0.0005);
    EXPECT_EQ (p.fraction, (float) 500000 / (float) 15938355 * 0.9f);

    // No rate during the first 0.2 s, nor while nothing has arrived.
    EXPECT_EQ (transferProgress (500000, 15938355, 0.2).status, "Baixando 488 KB de 15,2 MB");
    EXPECT_EQ (transferProgress (0, 15938355, 3.0).status, "Baixando 1 KB de 15,2 MB");
    EXPECT_EQ (transferProgress (0, 15938355, 3.0).fraction, 0.0f);

    // The whole file is 0.9 of the job; verification and installation follow.
    EXPECT_FLOAT_EQ (transferProgress (15938355, 15938355, 2.0).fraction, 0.9f);
    EXPECT_EQ (transferProgress (15938355, 15938355, 2.0).status, "Baixando 15,2 MB de 15,2 MB  (7,6 MB/s)");

    // Without a size in the ticket the bar stays indeterminate.
    p = transferProgress (3 * 1048576, 0, 1.5);
    EXPECT_EQ (p.fraction, -1.0f);
    EXPECT_EQ (p.status, "Baixando 3,0 MB de 1 KB  (2,0 MB/s)");
}

TEST (PackageFileName, KeepsPlainNamesAndRefusesEverythingElse)
{
    struct Case { const char* ticket; const char* stored; };

    const Case cases[] = {
        { "ZelvorGate-1.0.0.zip",       "ZelvorGate-1.0.0.zip" },
        { "Zelvor Rack 2.1.0.sh",       "Zelvor Rack 2.1.0.sh" },
        { "a:b/c.zip",                  "abc.zip" },            // the separators go, the name stays
        { "../../etc/passwd",           "....etcpasswd" },
        { "..\\..\\x.zip",              "....x.zip" },
        { "a~b.zip",                    "a~b.zip" },
        { "",                           "" },
        { ".",                          "" },
        { "..",                         "" },
        { "./",                         "" },
        { "../",                        "" },
        { "/",                          "" },
        { ":/\\|?*",                    "" },
        { "~",                          "" },                   // would name the home folder
        { "~root",                      "" },                   // would name another user's home folder
        { "~/.profile",                 "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (packageFileName (c.ticket), c.stored) << c.ticket;

    // Over-long names are shortened and keep their extension.
    const auto longName = packageFileName (juce::String::repeatedString ("x", 200) + ".zip");
    EXPECT_EQ (longName.length(), 128);
    EXPECT_TRUE (longName.endsWith ("x.zip"));
}

//==============================================================================
TEST (Sha256, KnownDigestsAndFilesThatCannotBeRead)
{
    ScopedTestHome home;
    auto folder = home.root();

    auto empty = folder.getChildFile ("empty");
    empty.create();
    EXPECT_EQ (sha256OfFile (empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    auto abc = folder.getChildFile ("abc");
    abc.replaceWithText ("abc");
    EXPECT_EQ (sha256OfFile (abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    EXPECT_EQ (sha256OfFile (folder.getChildFile ("missing")), "");
    EXPECT_EQ (sha256OfFile (folder), "");

    // Larger than one read, not a multiple of the block size.
    juce::MemoryBlock data ((size_t) (3 * 1048576 + 77));
    juce::Random random (42);
    random.fillBitsRandomly (data.getData(), data.getSize());
    auto big = folder.getChildFile ("big");
    big.replaceWithData (data.getData(), data.getSize());
    EXPECT_EQ (sha256OfFile (big), digestOf (data));

    Sha256 pieces;
    pieces.update ("a", 1);
    pieces.update ("", 0);
    pieces.update ("bc", 2);
    EXPECT_EQ (pieces.finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Chunks of every size, more of them than there are buffers, so the writer waits for
// buffers to come back; what was submitted is digested in order, a count of 0 adds nothing.
TEST (Sha256, PassingDigestMatchesTheBytesSubmitted)
{
    juce::Random random (7);

    for (int buffers : { 1, 3, 16 })
    {
        PassingDigest passing (200000, buffers);
        juce::MemoryBlock written;

        for (int i = 0; i < 60; ++i)
        {
            auto* buffer = passing.acquire();
            const auto n = i % 7 == 0 ? 0 : (size_t) random.nextInt (200001);
            random.fillBitsRandomly (buffer, n);
            written.append (buffer, n);
            passing.submit (buffer, n);
        }

        EXPECT_EQ (passing.finish(), digestOf (written)) << buffers << " buffers";
    }

    PassingDigest nothing;
    EXPECT_EQ (nothing.finish(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // Given up half way (a cancelled download): going away waits for nothing but its thread.
    PassingDigest abandoned (1024, 2);
    abandoned.submit (abandoned.acquire(), 1024);
    abandoned.acquire();
}
