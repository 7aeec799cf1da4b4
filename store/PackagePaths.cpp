#include "store/PackagePaths.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <string>

namespace
{
    /** The byte lengths of the entry's parts, without empty and "." parts. */
    std::vector<size_t> partLengths (const char* name)
    {
        std::vector<size_t> lengths;
        const std::string text (name);
        size_t start = 0;

        while (start <= text.size())
        {
            auto end = text.find ('/', start);

            if (end == std::string::npos)
                end = text.size();

            const auto part = text.substr (start, end - start);

            if (! part.empty() && part != ".")
                lengths.push_back (part.size());

            start = end + 1;
        }

        return lengths;
    }

    struct Limit
    {
        size_t folderLength;
        int growth;
        platform::PathLimits limits;
    };
}

juce::Result checkPackagePathsFit (const juce::File& package, const juce::Array<PackagePlace>& places)
{
    std::vector<Limit> limits;

    for (auto& place : places)
    {
        // A folder not made yet takes the limits of the nearest one that exists.
        auto existing = place.folder;

        while (! existing.isDirectory() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        limits.push_back ({ strlen (place.folder.getFullPathName().toRawUTF8()), place.topNameGrowth,
                            platform::pathLimitsOf (existing) });
    }

    auto* a = archive_read_new();
    archive_read_support_format_zip_seekable (a);

    // What is not a readable archive is for the unpacking to report.
    if (archive_read_open_filename (a, package.getFullPathName().toRawUTF8(), 65536) != ARCHIVE_OK)
    {
        archive_read_free (a);
        return juce::Result::ok();
    }

    auto result = juce::Result::ok();
    archive_entry* entry = nullptr;

    while (result.wasOk() && archive_read_next_header (a, &entry) == ARCHIVE_OK)
    {
        const char* name = archive_entry_pathname (entry);

        if (name == nullptr)
            continue;

        const auto parts = partLengths (name);

        for (auto& limit : limits)
        {
            size_t total = limit.folderLength;
            bool fits = true;

            for (size_t i = 0; i < parts.size(); ++i)
            {
                const auto length = parts[i] + (i == 0 ? (size_t) limit.growth : 0);
                fits = fits && (int) length <= limit.limits.longestName;
                total += 1 + length;
            }

            if (! fits || (int) total > limit.limits.longestPath)
            {
                result = juce::Result::fail (utf8 ("O pacote contém um caminho longo demais para esta pasta: ")
                                             + juce::String::fromUTF8 (name).substring (0, 80) + "...");
                break;
            }
        }
    }

    archive_read_free (a);
    return result;
}
