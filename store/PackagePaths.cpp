/*
 * Works out from a zip's entry headers, without extracting any data, whether the paths would fit
 * the file systems they are meant for. Each destination is first turned into a set of limits, then
 * every entry read is measured against each set that applies to it. The first entry that does not
 * fit ends the walk, and its name goes into the failure. Lengths are counted in bytes, not
 * characters.
 */
#include "store/PackagePaths.h"
#include "platform/Platform.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    /** The entry's parts, without empty and "." parts. */
    std::vector<std::string> partsOf (const char* name)
    {
        std::vector<std::string> parts;
        const std::string text (name);
        size_t start = 0;

        // With "a//b/" this yields "a" and "b": the doubled and the trailing slash give empty
        // parts, which are dropped.
        while (start <= text.size())
        {
            auto end = text.find ('/', start);

            if (end == std::string::npos)
                end = text.size();

            const auto part = text.substr (start, end - start);

            if (! part.empty() && part != ".")
                parts.push_back (part);

            start = end + 1;
        }

        return parts;
    }

    // One destination with its measurements taken once, so the entry loop does not ask the file
    // system again.
    struct Limit
    {
        size_t folderLength;
        std::string onlyUnder, renamedTo;
        platform::PathLimits limits;
    };
}

engine::Outcome checkPackagePathsFit (const juce::File& package, const juce::Array<PackagePlace>& places)
{
    std::vector<Limit> limits;

    for (auto& place : places)
    {
        // A folder not made yet takes the limits of the nearest one that exists.
        auto existing = place.folder;

        // A root is its own parent, which ends the climb when no folder on the way exists.
        while (! existing.isDirectory() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        limits.push_back ({ strlen (place.folder.getFullPathName().toRawUTF8()), place.onlyUnder.toStdString(),
                            place.renamedTo.toStdString(), platform::pathLimitsOf (existing) });
    }

    auto* a = archive_read_new();
    archive_read_support_format_zip_seekable (a);

    // What is not a readable archive is for the unpacking to report.
    if (archive_read_open_filename (a, package.getFullPathName().toRawUTF8(), 65536) != ARCHIVE_OK)
    {
        archive_read_free (a);
        return engine::Outcome::ok();
    }

    auto result = engine::Outcome::ok();
    archive_entry* entry = nullptr;

    while (result.wasOk() && archive_read_next_header (a, &entry) == ARCHIVE_OK)
    {
        const char* name = archive_entry_pathname (entry);

        if (name == nullptr)
            continue;

        const auto parts = partsOf (name);

        for (auto& limit : limits)
        {
            // An empty onlyUnder applies the limit to every entry; otherwise only to those below
            // that top-level name.
            if (parts.empty() || (! limit.onlyUnder.empty() && parts[0] != limit.onlyUnder))
                continue;

            size_t total = limit.folderLength;
            bool fits = true;

            for (size_t i = 0; i < parts.size(); ++i)
            {
                // Only the top-level name is replaced by renamedTo, so deeper parts keep their own
                // length.
                const auto length = i == 0 && ! limit.renamedTo.empty() ? limit.renamedTo.size() : parts[i].size();
                fits = fits && (int) length <= limit.limits.longestName;
                // The 1 is the separator: folder "/a/b" (4) with "x.vst3/Contents" gives 4 + 7 + 9
                // = 20.
                total += 1 + length;
            }

            if (! fits || (int) total > limit.limits.longestPath)
            {
                result = engine::Outcome::fail (engine::Cause::pathTooLong, {}, juce::String::fromUTF8 (name));
                break;
            }
        }
    }

    archive_read_free (a);
    return result;
}
