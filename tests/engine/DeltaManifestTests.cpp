// The delta manifest comes from the store: only a well-formed one whose entries lie inside
// the package it names is read.

#include "store/DeltaManifest.h"

#include <gtest/gtest.h>

namespace
{
    // Two characters repeated 32 times give 64, the length of a SHA-256 digest in lower-case hex.
    const juce::String digest = juce::String::repeatedString ("0f", 32);

    juce::String manifestWith (const juce::String& entry, juce::int64 packageSize = 1000)
    {
        return "{\"format\":1,\"package\":{\"sha256\":\"" + digest + "\",\"size\":" + juce::String (packageSize)
               + "},\"entries\":[" + entry + "]}";
    }

    // The extra fields go after the good ones, so a field passed in appears twice, for example
    // offset 100 and then 995. A reader that kept the first value would accept the malformed cases
    // below.
    juce::String entry (const juce::String& fields)
    {
        return "{\"name\":\"B.vst3/a\",\"type\":\"file\",\"mode\":420,\"size\":10,\"sha256\":\"" + digest
               + "\",\"offset\":100,\"compressed_size\":8,\"method\":8" + fields + "}";
    }

    // Drops the reason for a refusal, as the tests only ask whether a manifest came back. The
    // length is in UTF-8 bytes, without the terminator.
    std::optional<delta::Manifest> read (const juce::String& text)
    {
        juce::String why;
        return delta::readManifest (text.toRawUTF8(), text.getNumBytesAsUTF8(), why);
    }
}

TEST (DeltaManifest, AWellFormedManifestReadsWithEveryField)
{
    const auto m = read (manifestWith (entry ("") + ",{\"name\":\"B.vst3/\",\"type\":\"folder\",\"mode\":493,\"size\":0,\"sha256\":\"" + digest
                                       + "\",\"offset\":0,\"compressed_size\":0,\"method\":0}"));
    ASSERT_TRUE (m.has_value());
    EXPECT_EQ (m->packageSize, 1000);
    ASSERT_EQ (m->entries.size(), 2u);
    EXPECT_EQ (m->entries[0].name, "B.vst3/a");
    EXPECT_EQ (m->entries[0].offset, 100);
    EXPECT_EQ (m->entries[0].compressedSize, 8);
    EXPECT_EQ (m->entries[0].method, 8);
    // JSON has no octal numbers, so the text carries 420, which is 0644.
    EXPECT_EQ (m->entries[0].mode, 0644);
    EXPECT_EQ (m->entries[1].type, delta::Entry::Type::folder);
}

TEST (DeltaManifest, AnythingMalformedOrOutsideThePackageIsNoManifest)
{
    // From "data past the package's end" on, each row overrides one field of the good entry. There
    // 995 + 8 is 1003, past the size of 1000. The length that wraps is the largest 64-bit value:
    // adding the offset of 100 overflows, so a plain check of the sum could miss it. Method 0
    // fails because size 10 and compressed size 8 differ.
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "not JSON", "{\"format\":1," },
        { "another format", manifestWith (entry ("")).replace ("\"format\":1", "\"format\":2") },
        { "no entries", manifestWith ("") },
        { "a package digest that is no digest", manifestWith (entry ("")).replace ("\"sha256\":\"" + digest + "\",\"size\":1000", "\"sha256\":\"x\",\"size\":1000") },
        { "data past the package's end", manifestWith (entry (",\"offset\":995")) },
        { "a length that wraps", manifestWith (entry (",\"compressed_size\":9223372036854775807")) },
        { "a negative offset", manifestWith (entry (",\"offset\":-1")) },
        { "an unknown method", manifestWith (entry (",\"method\":12")) },
        { "a stored entry whose lengths differ", manifestWith (entry (",\"method\":0")) },
        { "an unknown type", manifestWith (entry (",\"type\":\"device\"")) },
        { "an empty name", manifestWith (entry (",\"name\":\"\"")) },
        { "a mode beyond the permission bits", manifestWith (entry (",\"mode\":32768")) },
        { "a digest in capitals", manifestWith (entry (",\"sha256\":\"" + digest.toUpperCase() + "\"")) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (read (c.text).has_value()) << c.what;
}
