/*
 * Parses a manifest's bytes and checks each value before handing it on. The package's digest and
 * size are read first, because every entry's place is measured against that size. A single bad
 * entry refuses the whole manifest, with the reason in why. Digests are checked here for their
 * form only, not against data.
 */
#include "store/DeltaManifest.h"
#include "store/ApiClient.h"
#include "store/Text.h"
#include "base/UntrustedJson.h"

namespace delta
{
    namespace
    {
        bool isDigest (const juce::String& text)
        {
            // Upper-case digits are refused, so digests can be compared as plain text.
            return text.length() == 64 && text.containsOnly ("0123456789abcdef");
        }
    }

    juce::int64 maximumManifestBytes()
    {
        return maximumAnswerBytes;
    }

    std::optional<Manifest> readManifest (const void* data, size_t size, juce::String& why)
    {
        const auto json = parseUntrustedJson (data, size, (size_t) maximumManifestBytes());

        if (! json.isObject() || wholeNumberOr (json["format"], 0) != 1)
        {
            why = utf8 ("manifesto ilegível");
            return std::nullopt;
        }

        Manifest m;
        m.packageSha256 = json["package"]["sha256"].toString();
        m.packageSize = wholeNumberOr (json["package"]["size"], -1);
        const auto* list = json["entries"].getArray();

        if (! isDigest (m.packageSha256) || m.packageSize < 0 || list == nullptr || list->isEmpty())
        {
            why = "manifesto sem pacote ou sem entradas";
            return std::nullopt;
        }

        for (const auto& item : *list)
        {
            Entry e;
            e.name = item["name"].toString();
            const auto type = item["type"].toString();
            // An unknown type becomes file for the moment; knownType below refuses it.
            e.type = type == "folder" ? Entry::Type::folder : type == "link" ? Entry::Type::link : Entry::Type::file;
            e.mode = (int) wholeNumberOr (item["mode"], -1);
            // The -1 defaults make a missing or unreadable number fail the range checks below.
            e.size = wholeNumberOr (item["size"], -1);
            e.sha256 = item["sha256"].toString();
            e.offset = wholeNumberOr (item["offset"], -1);
            e.compressedSize = wholeNumberOr (item["compressed_size"], -1);
            e.method = (int) wholeNumberOr (item["method"], -1);

            const bool knownType = type == "file" || type == "folder" || type == "link";
            // Subtracting instead of adding offset and length avoids an overflow. In a package of
            // 1000 bytes, an entry at 900 fits with 100 compressed bytes and not with 101.
            const bool fits = e.offset >= 0 && e.compressedSize >= 0 && e.offset <= m.packageSize
                              && e.compressedSize <= m.packageSize - e.offset;

            if (e.name.isEmpty() || holdsEscapedNul (item["name"]) || ! knownType || e.mode < 0 || e.mode > 07777
                || e.size < 0 || ! isDigest (e.sha256) || ! fits || (e.method != 0 && e.method != 8)
                || (e.method == 0 && e.compressedSize != e.size))
            {
                // The name is cut to 200 characters to bound the message.
                why = utf8 ("entrada inválida no manifesto: ") + e.name.substring (0, 200);
                return std::nullopt;
            }

            m.entries.push_back (std::move (e));
        }

        return m;
    }
}
