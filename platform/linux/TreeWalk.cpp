/*
 * Lists what lies below a folder, depth first, with limits on depth and on the number of entries.
 * walkTree opens the root and Walker::below calls itself for each subfolder, and all levels append
 * to the one TreeWalk. complete starts true once the root is open and is only ever cleared after
 * that: by a limit, or by an entry that could not be examined or opened. The return value of below
 * says something else, namely whether the walk may go on at all.
 */
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Through folder descriptors and names relative to them: a folder is opened with
// O_NOFOLLOW, so a link swapped in for a folder during the walk is not entered either.
namespace platform
{
    namespace
    {
        constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

        struct Walker
        {
            int maximumDepth, maximumEntries;
            TreeWalk& walk;

            /** Walks the open folder (and closes it); false once the walk must stop. */
            bool below (int folder, const juce::String& prefix, int depth)
            {
                auto* dir = fdopendir (folder);

                if (dir == nullptr)
                {
                    // fdopendir takes over the descriptor only when it succeeds; from then on
                    // closedir closes it. An unreadable folder costs completeness but does not
                    // stop its siblings.
                    close (folder);
                    walk.complete = false;
                    return true;
                }

                std::vector<std::string> names;

                while (auto* entry = readdir (dir))
                {
                    const std::string name (entry->d_name);

                    if (name != "." && name != "..")
                        names.push_back (name);

                    // Checked while reading, so a huge folder cannot fill memory with names. With
                    // a limit of 10 and 7 entries recorded, the fourth name found here makes 11
                    // and ends the whole walk.
                    if ((int) (walk.entries.size() + names.size()) > maximumEntries)
                    {
                        walk.capped = true;
                        walk.complete = false;
                        closedir (dir);
                        return false;
                    }
                }

                // A folder past the depth cap is a cut only when it holds something.
                if (depth >= maximumDepth && ! names.empty())
                {
                    walk.capped = true;
                    walk.complete = false;
                    closedir (dir);
                    return true;
                }

                // readdir gives names in no fixed order; sorting makes the result repeatable.
                std::sort (names.begin(), names.end());
                bool goOn = true;

                for (const auto& name : names)
                {
                    if (! goOn)
                        break;

                    struct stat info;

                    if (fstatat (dirfd (dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    {
                        walk.complete = false;
                        continue;
                    }

                    TreeEntry entry;
                    entry.relativePath = prefix + juce::String::fromUTF8 (name.c_str());
                    entry.isLink = S_ISLNK (info.st_mode);
                    entry.isFolder = S_ISDIR (info.st_mode);
                    entry.isRegular = S_ISREG (info.st_mode);
                    entry.size = (juce::int64) info.st_size;
                    entry.modified = juce::Time ((juce::int64) info.st_mtime * 1000);   // whole seconds, as juce::File reads it
                    // Copied before the move, because the prefix for the child folder is built
                    // from it.
                    const auto path = entry.relativePath;
                    walk.entries.push_back (std::move (entry));

                    // The check above does not count names still waiting in parent folders. With a
                    // limit of 3, a root holding a, b and c passes it, but one file inside a makes
                    // c the fourth entry. walkTree trims that surplus one.
                    if ((int) walk.entries.size() > maximumEntries)
                    {
                        walk.capped = true;
                        walk.complete = false;
                        goOn = false;
                        break;
                    }

                    if (! S_ISDIR (info.st_mode))
                        continue;

                    const int child = openat (dirfd (dir), name.c_str(), folderFlags);

                    if (child < 0)
                    {
                        walk.complete = false;
                        continue;
                    }

                    goOn = below (child, path + "/", depth + 1);
                }

                closedir (dir);
                return goOn;
            }
        };
    }

    TreeWalk walkTree (const juce::File& folder, int maximumDepth, int maximumEntries)
    {
        TreeWalk walk;
        const int root = open (folder.getFullPathName().toRawUTF8(), folderFlags);

        if (root < 0)
            return walk;

        walk.complete = true;
        Walker walker { juce::jmax (1, maximumDepth), juce::jmax (0, maximumEntries), walk };
        walker.below (root, {}, 0);

        if ((int) walk.entries.size() > walker.maximumEntries)
            walk.entries.resize ((size_t) walker.maximumEntries);

        return walk;
    }
}
