/*
 * Lists a folder tree into a TreeWalk, within a depth limit and an entry limit. walkTree vets the
 * starting folder, then Walker::below lists one folder at a time, records its sorted entries and
 * descends into each subfolder right after recording it, so a parent precedes its contents. All
 * levels write to the same TreeWalk, whose capped and complete flags tell the caller whether
 * something was left out.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <algorithm>

// A reparse point (a link or a junction) is listed as a link and never entered.
namespace platform
{
    namespace
    {
        juce::Time timeOf (const FILETIME& t)
        {
            const auto ticks = ((juce::int64) t.dwHighDateTime << 32) | (juce::int64) t.dwLowDateTime;
            // FILETIME counts 100 ns steps from 1601, juce::Time milliseconds from 1970. A value
            // 10,000,000 steps past the subtracted constant becomes 1000 ms.
            return juce::Time ((ticks - 116444736000000000LL) / 10000);
        }

        struct Walker
        {
            int maximumDepth, maximumEntries;
            TreeWalk& walk;

            // Returns false only when the entry limit is hit, which unwinds the whole recursion.
            // An unreadable or too deep folder returns true, so its siblings are still listed.
            bool below (const juce::File& folder, const juce::String& prefix, int depth)
            {
                WIN32_FIND_DATAW found {};
                const auto pattern = windows::longPath (folder) + L"\\*";
                const auto search = FindFirstFileExW (pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                                      nullptr, 0);

                if (search == INVALID_HANDLE_VALUE)
                {
                    walk.complete = walk.complete && GetLastError() == ERROR_FILE_NOT_FOUND;
                    return true;
                }

                std::vector<WIN32_FIND_DATAW> items;

                do
                {
                    const std::wstring name (found.cFileName);

                    if (name != L"." && name != L"..")
                        items.push_back (found);

                    // Items not yet recorded count too: with a limit of 100 and 90 recorded, the
                    // 11th item here stops the walk, and none of this folder's items are recorded.
                    if ((int) (walk.entries.size() + items.size()) > maximumEntries)
                    {
                        FindClose (search);
                        walk.capped = true;
                        walk.complete = false;
                        return false;
                    }
                }
                while (FindNextFileW (search, &found));

                FindClose (search);

                // A folder past the depth cap is a cut only when it holds something.
                if (depth >= maximumDepth && ! items.empty())
                {
                    walk.capped = true;
                    walk.complete = false;
                    return true;
                }

                std::sort (items.begin(), items.end(), [] (const auto& a, const auto& b) {
                    return std::wstring (a.cFileName) < std::wstring (b.cFileName);
                });

                for (const auto& item : items)
                {
                    const auto name = windows::fromWide (item.cFileName);
                    TreeEntry entry;
                    entry.relativePath = prefix + name;
                    // A junction also carries the directory attribute, so the link test comes
                    // first; exactly one of the three flags ends up true.
                    entry.isLink = (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                    entry.isFolder = ! entry.isLink && (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                    entry.isRegular = ! entry.isLink && ! entry.isFolder;
                    entry.size = ((juce::int64) item.nFileSizeHigh << 32) | (juce::int64) item.nFileSizeLow;
                    entry.modified = timeOf (item.ftLastWriteTime);
                    // Kept apart because entry is moved from on the next line.
                    const auto isFolder = entry.isFolder;
                    walk.entries.push_back (std::move (entry));

                    if (! isFolder)
                        continue;

                    if (! below (folder.getChildFile (name), prefix + name + "/", depth + 1))
                        return false;
                }

                return true;
            }
        };
    }

    TreeWalk walkTree (const juce::File& folder, int maximumDepth, int maximumEntries)
    {
        TreeWalk walk;
        const auto attributes = GetFileAttributesW (windows::longPath (folder).c_str());

        // A missing path, a file or a link as the root returns before complete is set to true.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return walk;

        walk.complete = true;
        Walker walker { juce::jmax (1, maximumDepth), juce::jmax (0, maximumEntries), walk };
        walker.below (folder, {}, 0);
        return walk;
    }
}
