#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The delta manifest of a zip package, as the store describes it: every entry's name,
    type, mode, size and SHA-256, and where its compressed data lies in the zip. A client
    that holds most of a new version's files already fetches only the others' ranges.

    It comes from outside: read only through the untrusted-JSON reader, within a size cap,
    and only when its bytes have the SHA-256 the ticket (or the signed target) names. */
namespace delta
{
    struct Entry
    {
        enum class Type
        {
            file,
            folder,
            link
        };

        juce::String name;       // as in the zip, '/' between the parts
        Type type = Type::file;
        int mode = 0;            // permission bits; 0 when the zip keeps none
        juce::int64 size = 0;    // unpacked
        juce::String sha256;     // of the unpacked bytes (a link: of its target text)
        juce::int64 offset = 0;  // of the compressed data in the zip
        juce::int64 compressedSize = 0;
        int method = 0;          // 0 stored, 8 deflate
    };

    struct Manifest
    {
        juce::String packageSha256;
        juce::int64 packageSize = 0;
        std::vector<Entry> entries; // in the zip's order
    };

    /** A manifest larger than this is refused unread: a JSON answer's cap. */
    juce::int64 maximumManifestBytes();

    /** Reads a manifest's bytes. None when they are no manifest of format 1, or one whose
        entries do not fit inside a package of its own size (why says which). */
    std::optional<Manifest> readManifest (const void* data, size_t size, juce::String& why);
}
