#include "platform/Platform.h"

#include <array>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Everything here works through folder descriptors and names relative to them, so
// trees deeper than a path can name are still flushed, copied and deleted.
namespace platform
{
    namespace
    {
        constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

        struct Descriptor
        {
            explicit Descriptor (int f) : fd (f) {}
            ~Descriptor()   { if (fd >= 0) close (fd); }
            int fd;
            JUCE_DECLARE_NON_COPYABLE (Descriptor)
        };

        [[nodiscard]] bool syncDescriptor (int fd)
        {
            while (fsync (fd) != 0)
                if (errno != EINTR)
                    return false;

            return true;
        }

        /** The names in an open folder, read through a descriptor of its own. */
        std::vector<std::string> namesIn (int folder)
        {
            std::vector<std::string> names;
            const int copy = fcntl (folder, F_DUPFD_CLOEXEC, 0);

            if (copy < 0)
                return names;

            auto* dir = fdopendir (copy);

            if (dir == nullptr)
            {
                close (copy);
                return names;
            }

            rewinddir (dir);

            while (auto* entry = readdir (dir))
            {
                const std::string name (entry->d_name);

                if (name != "." && name != "..")
                    names.push_back (name);
            }

            closedir (dir);
            return names;
        }

        [[nodiscard]] bool flushBelow (int folder, const std::function<bool()>& shouldStop)
        {
            bool ok = true;

            for (auto& name : namesIn (folder))
            {
                if (shouldStop != nullptr && shouldStop())
                    return false;

                struct stat info;

                if (fstatat (folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;

                if (S_ISDIR (info.st_mode))
                {
                    Descriptor child (openat (folder, name.c_str(), folderFlags));
                    ok = child.fd >= 0 && flushBelow (child.fd, shouldStop) && ok;
                }
                else if (S_ISREG (info.st_mode))
                {
                    Descriptor child (openat (folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));

                    // A file its owner made unreadable cannot be opened to be flushed; its
                    // folder's flush still keeps its name and size.
                    if (child.fd < 0)
                        ok = errno == EACCES && ok;
                    else
                        ok = syncDescriptor (child.fd) && ok;
                }
            }

            return syncDescriptor (folder) && ok;
        }

        [[nodiscard]] bool removeBelow (int folder);

        /** Deletes one entry of the open folder. */
        [[nodiscard]] bool removeAt (int parent, const char* name)
        {
            struct stat info;

            if (fstatat (parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT;

            if (! S_ISDIR (info.st_mode))
                return unlinkat (parent, name, 0) == 0 || errno == ENOENT;

            // A folder of ours that refuses writing (0555, say) is opened up before it is emptied.
            // If that fails, emptying it fails and says so; an empty one can still go.
            if (info.st_uid == geteuid() && (info.st_mode & 0700) != 0700)
            {
                [[maybe_unused]] const auto opened = fchmodat (parent, name, (info.st_mode & 07777) | 0700, 0);
            }

            {
                Descriptor child (openat (parent, name, folderFlags));

                if (child.fd < 0 || ! removeBelow (child.fd))
                    return false;
            }

            return unlinkat (parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
        }

        bool removeBelow (int folder)
        {
            bool ok = true;

            for (auto& name : namesIn (folder))
                ok = removeAt (folder, name.c_str()) && ok;

            return ok;
        }

        [[nodiscard]] bool copyFileContents (int from, int to)
        {
            std::vector<char> buffer (1 << 16);

            for (;;)
            {
                const auto count = read (from, buffer.data(), buffer.size());

                if (count < 0 && errno == EINTR)
                    continue;

                if (count < 0)
                    return false;

                if (count == 0)
                    return true;

                for (ssize_t done = 0; done < count;)
                {
                    const auto written = write (to, buffer.data() + done, (size_t) (count - done));

                    if (written < 0 && errno == EINTR)
                        continue;

                    if (written <= 0)
                        return false;

                    done += written;
                }
            }
        }

        /** Copies one entry into an open folder under a name that must be free; files and
            folders are written to disk before this returns. */
        [[nodiscard]] bool copyAt (int fromParent, const char* fromName, int toParent, const char* toName)
        {
            struct stat info;

            if (fstatat (fromParent, fromName, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return false;

            const timespec times[2] = { info.st_atim, info.st_mtim };
            const auto mode = (mode_t) (info.st_mode & 0777);

            if (S_ISLNK (info.st_mode))
            {
                std::array<char, PATH_MAX + 1> target {};
                const auto length = readlinkat (fromParent, fromName, target.data(), target.size() - 1);

                if (length < 0 || (size_t) length >= target.size() - 1)
                    return false;

                target[(size_t) length] = 0;
                return symlinkat (target.data(), toParent, toName) == 0;
            }

            if (S_ISDIR (info.st_mode))
            {
                if (mkdirat (toParent, toName, 0700) != 0)
                    return false;

                Descriptor from (openat (fromParent, fromName, folderFlags));
                Descriptor to (openat (toParent, toName, folderFlags));

                if (from.fd < 0 || to.fd < 0)
                    return false;

                for (auto& name : namesIn (from.fd))
                    if (! copyAt (from.fd, name.c_str(), to.fd, name.c_str()))
                        return false;

                return fchmod (to.fd, mode) == 0 && futimens (to.fd, times) == 0 && syncDescriptor (to.fd);
            }

            if (! S_ISREG (info.st_mode))
                return false;

            Descriptor from (openat (fromParent, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            Descriptor to (openat (toParent, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));

            return from.fd >= 0 && to.fd >= 0
                && copyFileContents (from.fd, to.fd)
                && fchmod (to.fd, mode) == 0
                && futimens (to.fd, times) == 0
                && syncDescriptor (to.fd);
        }

        std::string pathOf (const juce::File& f)    { return f.getFullPathName().toStdString(); }
    }

    bool flushToDisk (const juce::File& item)
    {
        const auto path = pathOf (item);
        struct stat info;

        if (lstat (path.c_str(), &info) != 0 || ! (S_ISDIR (info.st_mode) || S_ISREG (info.st_mode)))
            return false;

        Descriptor fd (open (path.c_str(), (S_ISDIR (info.st_mode) ? folderFlags : O_RDONLY | O_NOFOLLOW | O_CLOEXEC)));
        return fd.fd >= 0 && syncDescriptor (fd.fd);
    }

    bool flushTreeToDisk (const juce::File& folder, const std::function<bool()>& shouldStop)
    {
        Descriptor fd (open (pathOf (folder).c_str(), folderFlags));
        return fd.fd >= 0 && flushBelow (fd.fd, shouldStop);
    }

    bool deleteTree (const juce::File& entry)
    {
        const auto parent = pathOf (entry.getParentDirectory());
        Descriptor folder (open (parent.c_str(), folderFlags));

        if (folder.fd < 0)
            return errno == ENOENT;

        return removeAt (folder.fd, entry.getFileName().toRawUTF8());
    }

    bool copyEntry (const juce::File& from, const juce::File& to)
    {
        Descriptor fromParent (open (pathOf (from.getParentDirectory()).c_str(), folderFlags));
        Descriptor toParent (open (pathOf (to.getParentDirectory()).c_str(), folderFlags));
        struct stat info;

        // Files and links only: a folder is copied by moveToAnyFolder.
        if (fromParent.fd < 0 || toParent.fd < 0
            || fstatat (fromParent.fd, from.getFileName().toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || ! (S_ISREG (info.st_mode) || S_ISLNK (info.st_mode)))
            return false;

        return copyAt (fromParent.fd, from.getFileName().toRawUTF8(), toParent.fd, to.getFileName().toRawUTF8())
            && syncDescriptor (toParent.fd);
    }

    bool moveToAnyFolder (const juce::File& from, const juce::File& to)
    {
        struct stat info;

        if (lstat (pathOf (to).c_str(), &info) == 0 || lstat (pathOf (from).c_str(), &info) != 0)
            return false;

        if (moveEntry (from, to))
            return true;

        // Another file system, or a folder without write access for its owner, which a
        // rename to another parent needs: a copy does what the rename could not.
        if (errno != EXDEV && errno != EACCES && errno != EPERM)
            return false;

        Descriptor fromParent (open (pathOf (from.getParentDirectory()).c_str(), folderFlags));
        Descriptor toParent (open (pathOf (to.getParentDirectory()).c_str(), folderFlags));

        if (fromParent.fd < 0 || toParent.fd < 0)
            return false;

        const auto fromName = from.getFileName().toStdString(), toName = to.getFileName().toStdString();

        if (! copyAt (fromParent.fd, fromName.c_str(), toParent.fd, toName.c_str()) || ! syncDescriptor (toParent.fd))
        {
            // Best effort: the original is whole either way; a piece of the copy that
            // will not go is no entry anyone looks for.
            (void) removeAt (toParent.fd, toName.c_str());
            return false;
        }

        // The copy is on the disk and is the entry now; only then may the original go.
        // Once its removal has begun it cannot be undone, so what of it will not go
        // stays as a leftover beside a whole copy, and the move still counts as done.
        (void) removeAt (fromParent.fd, fromName.c_str());
        (void) syncDescriptor (fromParent.fd);
        return true;
    }
}
