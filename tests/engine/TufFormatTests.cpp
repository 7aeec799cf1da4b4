/*
 * Checks the layers that signed store metadata rests on, from the bottom up: the one canonical
 * text of a JSON value, Ed25519 signatures over bytes, and whole files whose signatures are
 * counted against the keys a root lists. A file is first read into an envelope for a named role,
 * then its signatures are checked, and its signed part is parsed in a separate step. Python's
 * securesystemslib serves as the outside reference, through fixed samples and, except on Windows,
 * through a script run in both directions.
 */
#include "common/TestSupport.h"
#include "common/TufFixtures.h"
#include "base/UntrustedJson.h"
#include "store/CanonicalJson.h"
#include "store/Ed25519.h"
#include "store/TufMetadata.h"

#include <gtest/gtest.h>

namespace
{
    // Made by Python's securesystemslib 0.26 (tests/engine/tuf/interop.py sign): a root
    // and a timestamp its second key signed, whose "signed" part holds a string with a
    // quote, a backslash, a line feed and a non-ASCII letter.
    const char* const securesystemslibRoot = R"tuf({"signatures":[{"keyid":"e01a0a394a983220bb6db3344d19431f86af6e4f6061235abef77bc72642cb72","sig":"7a478fd5db896cf76d905769774930eabd359f20f611946284dc0f27064fa130b90cee207b84064cf96527774428e47c472fad4852ec9957e4fd07a0ee6e0b0a"}],"signed":{"_type":"root","spec_version":"1.0.31","version":1,"expires":"2099-01-01T00:00:00Z","consistent_snapshot":true,"keys":{"e01a0a394a983220bb6db3344d19431f86af6e4f6061235abef77bc72642cb72":{"keytype":"ed25519","scheme":"ed25519","keyid_hash_algorithms":["sha256","sha512"],"keyval":{"public":"58cccc991ef216421b785791b7f229b7de001fdf9efb0c4a19d7098ca423b9dd"}},"879a6bcd1f1a6d576b36ad4ceb356124e0646012349c20a9184ab9e9e6f5e057":{"keytype":"ed25519","scheme":"ed25519","keyid_hash_algorithms":["sha256","sha512"],"keyval":{"public":"3762e6f2d638888e938816db83d408724959d7ab13a92ac1d947c47212824f06"}}},"roles":{"root":{"keyids":["e01a0a394a983220bb6db3344d19431f86af6e4f6061235abef77bc72642cb72"],"threshold":1},"timestamp":{"keyids":["879a6bcd1f1a6d576b36ad4ceb356124e0646012349c20a9184ab9e9e6f5e057"],"threshold":1},"snapshot":{"keyids":["879a6bcd1f1a6d576b36ad4ceb356124e0646012349c20a9184ab9e9e6f5e057"],"threshold":1},"targets":{"keyids":["879a6bcd1f1a6d576b36ad4ceb356124e0646012349c20a9184ab9e9e6f5e057"],"threshold":1}}}})tuf";
    // In this raw literal the \" and \n of the note are still JSON escapes of two characters. They
    // must be decoded and written again in canonical form before the signature can match.
    const char* const securesystemslibTimestamp = R"tuf({"signatures":[{"keyid":"879a6bcd1f1a6d576b36ad4ceb356124e0646012349c20a9184ab9e9e6f5e057","sig":"19ec25d378848136b4afac93ea4549c36af2df448a63295064e80ec4642ff69abfe259dd074f16142f01737011a384972d90a699b9ff508e7f2b70bbbb65c90b"}],"signed":{"_type":"timestamp","spec_version":"1.0.31","version":7,"expires":"2099-01-01T00:00:00Z","meta":{"snapshot.json":{"version":3,"length":512,"hashes":{"sha256":"0000000000000000000000000000000000000000000000000000000000000000"}}},"custom-note":"Zelvor é \"entre aspas\" \\ e\nnova linha"}})tuf";

    // Takes the text without its closing zero, so the block is exactly as long as the file would
    // be.
    juce::MemoryBlock bytesOf (const std::string& text)
    {
        return juce::MemoryBlock (text.data(), text.size());
    }

    std::string hexBytes (const char* hex)
    {
        std::string bytes;
        // EXPECT rather than ASSERT, because an ASSERT can only leave a function that returns
        // void. Bad hex is recorded as a failure and the test goes on.
        EXPECT_TRUE (ed25519::fromLowerHex (hex, bytes)) << hex;
        return bytes;
    }

    /** Whether a file verifies as the role with the keys root lists for it. */
    bool verifies (const juce::MemoryBlock& file, const tuf::Root& root, const char* role)
    {
        tuf::Envelope envelope;
        // A file that cannot be read and one with too few good signatures both give false, so a
        // changed byte may break the JSON or the signature and count the same.
        return tuf::readEnvelope (file, role, envelope).wasOk() && tuf::meetsThreshold (envelope, root, role);
    }

    // Reads the keys and roles without checking any signature. A test that needs the root itself
    // to be signed has to call verifies as well.
    tuf::Root rootOf (const juce::MemoryBlock& file)
    {
        tuf::Envelope envelope;
        tuf::Root root;
        EXPECT_TRUE (tuf::readEnvelope (file, "root", envelope).wasOk());
        EXPECT_TRUE (tuf::parseRoot (envelope.signedPart, root).wasOk());
        return root;
    }

    /** The offsets of file whose one-byte change (the lowest bit flipped) still verifies. */
    std::vector<size_t> changesThatVerify (const juce::MemoryBlock& file, const tuf::Root& root, const char* role)
    {
        std::vector<size_t> still;

        for (size_t i = 0; i < file.getSize(); ++i)
        {
            // A new copy for each offset, so exactly one byte differs from the original. Flipping
            // the lowest bit always gives another byte: '1' (0x31) becomes '0' (0x30).
            auto changed = file;
            changed[i] = (char) (changed[i] ^ 0x01);

            if (verifies (changed, root, role))
                still.push_back (i);
        }

        return still;
    }
}

TEST (CanonicalJson, MatchesSecuresystemslibEncoding)
{
    // Outputs as securesystemslib.formats.encode_canonical writes them for the same values.
    struct Case { const char* json; const char* canonical; };

    // Keys come out in byte order: "B" (0x42), "a", "ab", "z" (0x7a), then "é", whose first UTF-8
    // byte is 0xc3. Only the quote and the backslash are escaped; line feed and tab stay raw.
    // 9007199254740993 is 2^53 + 1, which a double would round, so it shows that integers are kept
    // exact.
    const Case cases[] = {
        { R"({ "b": 1, "a": [ true, false, null ] })", R"({"a":[true,false,null],"b":1})" },
        { R"({"z": {"y": -12, "x": 0}, "é": "ü", "E": ""})", R"({"E":"","z":{"x":0,"y":-12},"é":"ü"})" },
        { R"(["quote \" back \\ slash", "line\nfeed\ttab", "\u00e9"])", "[\"quote \\\" back \\\\ slash\",\"line\nfeed\ttab\",\"é\"]" },
        { R"({"ab": 1, "a": 2, "B": 3, "é": 4, "z": 5})", R"({"B":3,"a":2,"ab":1,"z":5,"é":4})" },
        { "[9007199254740993, -1]", "[9007199254740993,-1]" },
        { "[[], {}]", "[[],{}]" },
    };

    for (auto& c : cases)
    {
        // The samples hold non-ASCII letters, and juce::String takes a plain char pointer as
        // ASCII, hence fromUTF8.
        const auto got = canonicalJson (parseUntrustedJson (juce::String::fromUTF8 (c.json)));
        ASSERT_TRUE (got.has_value()) << c.json;
        EXPECT_EQ (*got, std::string (c.canonical)) << c.json;
    }
}

TEST (CanonicalJson, RefusesWhatTheFormHasNoTextFor)
{
    // 1e3 and 0.0 are whole in value and still refused: a number written with a fraction or an
    // exponent has no canonical text here.
    for (const char* json : { "[1.5]", "[1e3]", R"({"a": 0.0})", R"(["nul \u0000 inside"])" })
        EXPECT_FALSE (canonicalJson (parseUntrustedJson (json)).has_value()) << json;
}

TEST (Ed25519, Rfc8032VectorsAndTheirChanges)
{
    // All three texts are hex, so "72" is a message of one byte and "" an empty one.
    struct Case { const char* publicKey; const char* message; const char* signature; bool valid; };

    // RFC 8032, 7.1, tests 1 and 2, and each with one thing changed.
    const char* key1 = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    const char* sig1 = "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";
    const char* key2 = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
    const char* sig2 = "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

    // Besides swapped messages, keys and signatures, one case changes the last signature byte from
    // 00 to 01, and two cut a byte off the signature or the key. A wrong length must give false
    // like any other mismatch.
    const Case cases[] = {
        { key1, "", sig1, true },
        { key2, "72", sig2, true },
        { key2, "73", sig2, false },   // another message
        { key1, "72", sig2, false },   // another key
        { key2, "", sig1, false },
        { key2, "72", "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c01", false },
        { key2, "72", "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c", false }, // 63 bytes
        { "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af466", "72", sig2, false },                                                    // 31-byte key
    };

    // verify takes the signature before the message, the other way round from the fields of Case.
    // All are plain strings, so the compiler would not notice a swap.
    for (auto& c : cases)
        EXPECT_EQ (ed25519::verify (hexBytes (c.publicKey), hexBytes (c.signature), hexBytes (c.message)), c.valid)
            << c.publicKey << " " << c.message << " " << c.signature;

    std::string bytes;
    EXPECT_FALSE (ed25519::fromLowerHex ("E5", bytes)) << "upper-case digits give a signature a second spelling";
    EXPECT_FALSE (ed25519::fromLowerHex ("e", bytes));
    EXPECT_FALSE (ed25519::fromLowerHex ("zz", bytes));
}

TEST (TufInterop, SecuresystemslibMetadataVerifiesAndNoOneByteChangeDoes)
{
    const auto rootFile = bytesOf (securesystemslibRoot);
    const auto timestampFile = bytesOf (securesystemslibTimestamp);
    // Taken once from the unchanged file, so the altered copies below are judged by the genuine
    // keys and not by keys they carry themselves.
    const auto root = rootOf (rootFile);

    EXPECT_TRUE (verifies (rootFile, root, "root"));
    EXPECT_TRUE (verifies (timestampFile, root, "timestamp"));
    EXPECT_FALSE (verifies (timestampFile, root, "root")) << "the timestamp key is not a root key";

    tuf::Envelope envelope;
    tuf::Timestamp timestamp;
    ASSERT_TRUE (tuf::readEnvelope (timestampFile, "timestamp", envelope).wasOk());
    ASSERT_TRUE (tuf::parseTimestamp (envelope.signedPart, timestamp).wasOk());
    EXPECT_EQ (timestamp.version, 7);
    EXPECT_EQ (timestamp.snapshot.version, 3);
    EXPECT_EQ (timestamp.snapshot.length, 512);

    // An empty list means that no offset survived a change, in the signatures as well as in the
    // signed part. On failure the printed offsets tell which bytes are not covered.
    EXPECT_EQ (changesThatVerify (rootFile, root, "root"), std::vector<size_t>());
    EXPECT_EQ (changesThatVerify (timestampFile, root, "timestamp"), std::vector<size_t>());
}

TEST (TufInterop, OwnSignerAgainstSecuresystemslib)
{
    // The project's signing code (the fixtures' signer here; the store service's
    // in its own tests) checked by the outside implementation, both ways.
    tuf_fixtures::Repository repository;
    const auto root = rootOf (repository.firstRoot());
    // at() throws if the file was never published, where operator[] would quietly add an empty
    // one.
    const auto timestamp = repository.files.at ("timestamp.json");
    EXPECT_TRUE (verifies (timestamp, root, "timestamp"));
    EXPECT_EQ (changesThatVerify (timestamp, root, "timestamp"), std::vector<size_t>());

   #if JUCE_WINDOWS
    // The skip returns from the test here, so the checks above still count on Windows.
    GTEST_SKIP() << "Python's securesystemslib runs on the Linux side";
   #else
    const juce::File python ("/usr/bin/python3");
    const auto script = juce::File (VESSA_TESTS_SOURCE_DIR).getChildFile ("engine/tuf/interop.py");
    // TemporaryFile only picks an unused path; the folder is made by the next line.
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto dir = folder.getFile();
    ASSERT_TRUE (dir.getChildFile ("root.json").replaceWithData (repository.firstRoot().getData(), repository.firstRoot().getSize()));
    ASSERT_TRUE (dir.getChildFile ("timestamp.json").replaceWithData (timestamp.getData(), timestamp.getSize()));

    // The root is checked against itself, the timestamp against the root.
    for (auto [file, role] : { std::pair { "root.json", "root" }, std::pair { "timestamp.json", "timestamp" } })
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { python.getFullPathName(), script.getFullPathName(), "verify",
                                                      dir.getChildFile (file).getFullPathName(),
                                                      dir.getChildFile ("root.json").getFullPathName(), role }));
        // Reading to the end comes first: it waits until the child closes its output, and a child
        // with much to say cannot block on a full pipe. Only then is the exit code asked for.
        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.startsWith ("ok ")) << output;
    }

    // And what securesystemslib signs now, with keys it makes on this run.
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { python.getFullPathName(), script.getFullPathName(), "sign", dir.getFullPathName() }));
    child.readAllProcessOutput();
    // This has to stop the test. The folder still holds the root and timestamp written above under
    // the same names, and after a failed run those would be loaded and pass.
    ASSERT_EQ (child.getExitCode(), 0u);
    juce::MemoryBlock fresh, freshTimestamp;
    ASSERT_TRUE (dir.getChildFile ("root.json").loadFileAsData (fresh));
    ASSERT_TRUE (dir.getChildFile ("timestamp.json").loadFileAsData (freshTimestamp));
    // The keys are new on every run, so they can only come from the root just written.
    const auto freshRoot = rootOf (fresh);
    EXPECT_TRUE (verifies (fresh, freshRoot, "root"));
    EXPECT_TRUE (verifies (freshTimestamp, freshRoot, "timestamp"));
   #endif
}

TEST (TufMetadata, TimesInTufsOneForm)
{
    struct Case { const char* text; bool valid; };
    // The refused texts each break one point: no Z, a space for the T, month 13, an offset in
    // place of Z, nothing at all.
    const Case cases[] = {
        { "2030-01-01T12:00:00Z", true },
        { "2030-01-01T12:00:00", false },
        { "2030-01-01 12:00:00Z", false },
        { "2030-13-01T12:00:00Z", false },
        { "2030-01-01T12:00:00+01:00", false },
        { "", false },
    };

    for (auto& c : cases)
    {
        juce::Time time;
        EXPECT_EQ (tuf::parseTime (c.text, time), c.valid) << c.text;

        if (c.valid)
        {
            // Formatting must give back the very same text, so reading and writing agree on the
            // one form.
            EXPECT_EQ (tuf::formatTime (time), juce::String (c.text));
        }
    }

    juce::Time time;
    ASSERT_TRUE (tuf::parseTime ("2030-01-01T12:00:00Z", time));
    // A fixed number is needed as well, since a time zone shift made both in reading and in
    // writing would cancel out above. The cast comes before the multiplication because the product
    // does not fit in 32 bits.
    EXPECT_EQ (time.toMilliseconds(), (juce::int64) 1893499200 * 1000);
}
