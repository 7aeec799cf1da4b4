#include "common/TestSupport.h"
#include "store/ApiClient.h"
#include "store/Catalogue.h"
#include "store/Detection.h"
#include "store/Download.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "base/TextDecoding.h"
#include "store/ZipExtract.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

// Inputs the fuzz targets in tests/fuzz turned up, each kept with the behaviour it must get.

namespace
{
    std::vector<Product> productsOf (const char* answer, bool withRelease = true)
    {
        return catalogue::readProducts (parseUntrustedJson (answer), withRelease);
    }
}

// A slug or bundle starting with "~" passed as a plain name, but getChildFile reads it
// as a home folder: a product "~" would have been installed over, and removed with,
// the user's home folder.
TEST (FuzzFindings, CatalogueLeavesOutNamesThatReadAsHomeFolders)
{
    const auto products = productsOf (R"({"products":[
        {"slug":"~","bundle":"Gate.vst3"},
        {"slug":"gate","bundle":"~"},
        {"slug":"rack","bundle":"~root"},
        {"slug":"~x","bundle":"X.vst3"},
        {"slug":"a~b","bundle":"Tilde~.vst3"}]})");

    ASSERT_EQ (products.size(), 1u);
    EXPECT_EQ (products[0].slug, "a~b");

    for (auto* name : { "~", "~root", "~/x", "~.vst3" })
        EXPECT_FALSE (catalogue::isPlainFileName (name)) << name;

    EXPECT_TRUE (catalogue::isPlainFileName ("a~"));
}

// JUCE converts a double to int64 with a plain cast, which is undefined beyond the range.
TEST (FuzzFindings, SizesBeyondTheInt64RangeAreNoByteCount)
{
    struct Case { const char* size; juce::int64 catalogue, ticket; };

    const Case cases[] = {
        { "1e300",      0, -1 },
        { "-1e300",     0, -1 },
        { "1e400",      0, -1 },     // JUCE reads it as infinity
        { "5000000000", 5000000000, 5000000000 },
        { "1234.0",     1234, 1234 },
        { "-1",         -1, -1 },    // negative stays negative: the download refuses it
    };

    for (auto& c : cases)
    {
        const auto answer = juce::String (R"({"products":[{"slug":"s","bundle":"b","latest":{"size":)") + c.size + "}}]}";
        const auto products = catalogue::readProducts (parseUntrustedJson (answer), true);
        ASSERT_EQ (products.size(), 1u) << c.size;
        EXPECT_EQ (products[0].size, c.catalogue) << c.size;

        const auto ticket = readTicket (parseUntrustedJson (juce::String (R"({"file":"p.zip","size":)") + c.size + "}"));
        EXPECT_EQ (ticket.size, c.ticket) << c.size;
    }
}

TEST (DownloadTicket, FieldsAsTheDownloadUsesThem)
{
    auto t = readTicket (parseUntrustedJson (R"({"url":"http://127.0.0.1/p.zip","sha256":"ABCdef",
                                                 "size":12,"version":"1.2","file":"Gate 1.2.zip"})"));
    EXPECT_EQ (t.url, "http://127.0.0.1/p.zip");
    EXPECT_EQ (t.sha256, "abcdef");
    EXPECT_EQ (t.size, 12);
    EXPECT_EQ (t.version, "1.2");
    EXPECT_EQ (t.fileName, "Gate 1.2.zip");

    t = readTicket (parseUntrustedJson (R"({"file":"~"})"));
    EXPECT_EQ (t.fileName, "");
    EXPECT_EQ (t.size, 0);

    t = readTicket ({});
    EXPECT_EQ (t.fileName, "");
    EXPECT_EQ (t.url, "");
}

// JUCE's parser takes the character after a minus (and its white space) as a digit, so
// "-\"" opened no string for JUCE while the pre-scan counted all that followed as text:
// a deep answer behind it got past the limit and overflowed the stack.
TEST (FuzzFindings, NestingCountsTheCharacterAfterAMinusAsPartOfTheNumber)
{
    struct Case { const char* text; int depth; };

    const Case cases[] = {
        { R"({"k":-","d":[]})",     2 },    // the fuzzer's input
        { R"([- ",[[]]])",          3 },
        { "[-\t\n',[[]]]",          3 },
        { "[-],[[1]]]",             3 },    // nor does a bracket after a minus close anything
        { R"([-1,"-[",-2.5e-3])",   1 },
        { "[- \t",                  std::numeric_limits<int>::max() },   // JUCE reads past the end
    };

    for (auto& c : cases)
        EXPECT_EQ (jsonNestingDepth (c.text), c.depth) << c.text;

    const auto deep = "[-\"," + juce::String::repeatedString ("[", 200000);
    EXPECT_GT (jsonNestingDepth (deep), maximumJsonNesting);
    EXPECT_TRUE (parseUntrustedJson (deep).isVoid());

    // The fuzzer's second input: an answer body with a NUL after a minus. The text ends at
    // the NUL, but JUCE's parser read on past it into the rest of the body.
    auto body = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); };

    EXPECT_TRUE (parseUntrustedJson (body (std::string ("[-\0,{}]", 7))).isVoid());
    EXPECT_TRUE (parseUntrustedJson (body (std::string ("[-\0,", 4) + std::string (200000, '['))).isVoid());
}

// An entry name that is not UTF-8 went into the error message through juce::String::fromUTF8,
// which wrote past the end of its buffer.
TEST (FuzzFindings, ZipEntryNamesThatAreNotUtf8AreShownSafely)
{
    // The fuzzer's input: a cut-off package whose only entry has an absolute, non-UTF-8 name.
    const unsigned char package[] = {
        0x50, 0x4b, 0x03, 0x04, 0x14, 0x55, 0x54, 0x46, 0x2d, 0x31, 0x36, 0x42, 0x45, 0x98, 0x30, 0x0b,
        0x06, 0x77, 0x28, 0x58, 0x00, 0x00, 0x04, 0x09, 0x00, 0x00, 0x27, 0x00, 0x00, 0x00, 0x2f, 0x63,
        0xff, 0xff, 0xff, 0xff, 0xe0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x73, 0x00, 0x00, 0x00, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff
    };

    testing_support::ScopedTestHome home;
    const auto file = home.root().getChildFile ("hostile.zip");
    ASSERT_TRUE (file.replaceWithData (package, sizeof (package)));

    const auto destination = home.root().getChildFile ("out");
    const auto outcome = zipextract::extract (file, destination, 1);

    EXPECT_EQ (outcome.kind, zipextract::Outcome::Kind::failed);
    EXPECT_TRUE (outcome.error.startsWith (utf8 ("caminho fora da pasta do pacote: /c"))) << outcome.error;
    EXPECT_TRUE (outcome.error.contains (utf8 ("ÿÿÿÿàÿ"))) << outcome.error;   // the bytes read as Windows-1252
}

// juce::JSON writes a character beyond U+FFFF as two \u escapes and read each back as a
// character of its own: an e-mail, name or description with one came back garbled after a
// save and a load (settings file, catalogue cache).
TEST (FuzzFindings, CharactersBeyondTheBasicPlaneSurviveASaveAndALoad)
{
    // The fuzzer's input, shortened: U+95555 in the e-mail.
    const auto record = settings::parse (utf8 ("{\r\n   \"email\": \"ana@\xf2\x95\x95\x95\",\r\n \"name\": \"Ana \xf0\x9f\x98\x80\"\r\n}"));
    ASSERT_EQ (record.email, utf8 ("ana@\xf2\x95\x95\x95"));

    const auto again = settings::parse (settings::serialise (record));
    EXPECT_EQ (again.email, record.email);
    EXPECT_EQ (again.name, utf8 ("Ana 😀"));

    const auto answer = parseUntrustedJson (utf8 (R"({"products":[{"slug":"s","bundle":"b","description":"🎛️ 𝄞"}]})"));
    const auto cached = catalogue::readProducts (parseUntrustedJson (catalogue::cacheText (answer)), false);
    ASSERT_EQ (cached.size(), 1u);
    EXPECT_EQ (cached[0].description, utf8 ("🎛️ 𝄞"));

    // Escapes as other writers send them: an escaped backslash starts none, a lone half stays alone.
    const auto v = parseUntrustedJson (R"(["\ud83d\ude00", "\uD83D\uDE00x", "\\ud83d", "\ud83dx"])");
    EXPECT_EQ (v[0].toString(), utf8 ("😀"));
    EXPECT_EQ (v[1].toString(), utf8 ("😀x"));
    EXPECT_EQ (v[2].toString(), "\\ud83d");
    EXPECT_EQ (v[3].toString().length(), 2);
}

// JUCE 7 takes an overlong NUL ("\xc0\x80") for valid UTF-8; a String holding one
// then copies up to the next real NUL byte into a buffer sized up to the overlong one,
// and writes past it. A plug-in's moduleinfo.json did that on every detection run.
TEST (FuzzFindings, OverlongNulInAModuleDescriptionIsReadSafely)
{
    testing_support::ScopedTestHome home;
    const auto bundle = home.root().getChildFile ("Gate.vst3");
    const auto description = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    ASSERT_TRUE (description.getParentDirectory().createDirectory());

    const char* const texts[] = { "{ \"Version\": \"1.0\xc0\x80 beta\" }", "{ \"Version\": \"1.0\xf0\x80\x80\x80 beta\" }" };

    for (auto* text : texts)
    {
        ASSERT_TRUE (description.replaceWithData (text, std::strlen (text)));
        // Not UTF-8, so read as Windows-1252 like any other such file: nothing is cut or lost.
        const auto version = readModuleInfoVersion (bundle);
        EXPECT_TRUE (version.startsWith ("1.0") && version.endsWith (" beta") && version.length() > 8) << version;
    }
}

TEST (TextDecoding, OnlyStrictUtf8IsTakenAsUtf8)
{
    struct Case { std::string bytes; bool strict; const char* text; };

    const Case cases[] = {
        { "Cr\xc3\xa9" "dito \xe2\x82\xac \xf0\x9f\x8e\xb9",  true,  "Cr\xc3\xa9" "dito \xe2\x82\xac \xf0\x9f\x8e\xb9" },
        { "\xef\xbb\xbf" "abc",                        true,  "abc" },                   // byte-order mark skipped
        { "a\xc0\x80" "b",                              false, "a\xc3\x80\xe2\x82\xac" "b" }, // overlong NUL
        { "\xe0\x80\xaf",                              false, "\xc3\xa0\xe2\x82\xac\xc2\xaf" }, // overlong "/"
        { "\xed\xa0\x80",                              false, "\xc3\xad\xc2\xa0\xe2\x82\xac" }, // a surrogate
        { "\xf4\x90\x80\x80",                         false, "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac" }, // past U+10FFFF
        { "caf\xe9",                                   false, "caf\xc3\xa9" },            // Windows-1252
        { "\xe2\x82",                                  false, "\xc3\xa2\xe2\x80\x9a" },     // cut short
        { std::string ("\xff\xfe" "a\0", 4),            false, "a" },                     // UTF-16 with its mark
        { std::string ("ab\0cd", 5),                   true,  "ab" },                    // a NUL ends the text
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.strict) << c.bytes;
        const auto text = textFromBytes (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text, utf8 (c.text)) << c.bytes;
        // What comes out copies and cuts safely (ASan watches this run).
        EXPECT_EQ (text.substring (1).length(), juce::jmax (0, text.length() - 1));
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    }
}
