/*
 * Finds the processes that use a folder by walking /proc, and renames entries by swapping them or
 * refusing a taken destination. findFolderUsers resolves the folder to a path prefix, then tests
 * the memory maps of each process and, if those don't match, its open descriptors. isInUse runs
 * the same full walk and keeps only whether somebody was found. The result is a snapshot: a
 * process can open a file in the folder right after it was checked.
 */
#include "platform/Platform.h"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Renames never fail on Linux while a host has a plug-in loaded, so the client looks
// for the host's mappings and open files itself.
namespace platform
{
    namespace
    {
        bool endsWith (const std::string& text, const char* tail)
        {
            const auto length = std::strlen (tail);
            // The length test must come first: for a shorter text the subtraction would wrap and
            // compare would throw.
            return text.size() >= length && text.compare (text.size() - length, length, tail) == 0;
        }

        // A deleted file is no longer inside the folder, whatever its old path says.
        bool isInside (const std::string& path, const std::string& prefix)
        {
            return path.compare (0, prefix.size(), prefix) == 0 && ! endsWith (path, " (deleted)");
        }

        // nullptr when the folder can't be opened; close with closedir.
        DIR* openDirectoryAt (int atFd, const char* name)
        {
            const int fd = openat (atFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            if (fd < 0)
                return nullptr;

            auto* dir = fdopendir (fd);

            // fdopendir takes over the descriptor only when it succeeds, so after a failure it is
            // still ours to close.
            if (dir == nullptr)
                close (fd);

            return dir;
        }

        // Each line is "address perms offset device inode   path"; the path may hold spaces.
        bool mapsMention (int procFd, const char* pid, const std::string& prefix)
        {
            const auto name = std::string (pid) + "/maps";
            const int fd = openat (procFd, name.c_str(), O_RDONLY | O_CLOEXEC);

            if (fd < 0)
                return false;

            auto* file = fdopen (fd, "r");

            if (file == nullptr)
            {
                close (fd);
                return false;
            }

            char* line = nullptr;
            size_t capacity = 0;
            bool found = false;

            while (! found && getline (&line, &capacity, file) > 0)
            {
                const char* p = line;

                // Steps over five fields and the blanks after each. For "7f00-7f10 r-xp 00000000
                // 08:01 42   /opt/a b.so" p stops at "/opt/a b.so", with the space in the name
                // kept.
                for (int field = 0; field < 5 && *p != 0; ++field)
                {
                    while (*p != 0 && *p != ' ')
                        ++p;

                    while (*p == ' ')
                        ++p;
                }

                // Anonymous mappings leave no path here, and special ones have names such as
                // "[heap]".
                if (*p != '/')
                    continue;

                std::string path (p);

                if (! path.empty() && path.back() == '\n')
                    path.pop_back();

                found = isInside (path, prefix);
            }

            // getline reuses and grows one buffer for the whole loop, so it is freed once. fclose
            // also closes fd.
            std::free (line);
            std::fclose (file);
            return found;
        }

        // The command name the kernel keeps for the process (/proc/<pid>/comm).
        juce::String programName (int procFd, const char* pid)
        {
            const int fd = openat (procFd, (std::string (pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);

            if (fd < 0)
                return {};

            char name[64] = {};
            const auto length = read (fd, name, sizeof (name) - 1);
            close (fd);

            // A failed read gives an empty name, and the process is still listed by its ID.
            std::string text (name, length > 0 ? (size_t) length : 0);

            if (! text.empty() && text.back() == '\n')
                text.pop_back();

            return juce::String::fromUTF8 (text.c_str());
        }

        bool descriptorsMention (int procFd, const char* pid, const std::string& prefix)
        {
            auto* dir = openDirectoryAt (procFd, (std::string (pid) + "/fd").c_str());

            if (dir == nullptr)
                return false;

            bool found = false;
            char target[PATH_MAX + 1];

            while (! found)
            {
                auto* entry = readdir (dir);

                if (entry == nullptr)
                    break;

                // readlinkat adds no terminator, so the returned length bounds the path. "." and
                // ".." are not links and fail here; sockets give names such as "socket:[123]",
                // which can't match an absolute prefix.
                const auto length = readlinkat (dirfd (dir), entry->d_name, target, PATH_MAX);

                if (length <= 0)
                    continue;

                found = isInside (std::string (target, (size_t) length), prefix);
            }

            closedir (dir);
            return found;
        }
    }

    std::vector<FolderUser> findFolderUsers (const juce::File& folder)
    {
        // /proc shows resolved paths, so compare with the folder's resolved path.
        char resolved[PATH_MAX];

        if (realpath (folder.getFullPathName().toRawUTF8(), resolved) == nullptr)
            return {};

        std::string prefix (resolved);

        // The closing slash keeps siblings out: "/opt/vst/" does not match "/opt/vst2/a.so". A
        // descriptor open on the folder itself has no slash at the end and does not match either.
        // The root already ends in one.
        if (prefix != "/")
            prefix += '/';

        auto* proc = openDirectoryAt (AT_FDCWD, "/proc");

        if (proc == nullptr)
            return {};

        std::vector<FolderUser> users;

        for (;;)
        {
            auto* entry = readdir (proc);

            if (entry == nullptr)
                break;

            const char* pid = entry->d_name;

            // Only numeric names are processes. This also skips "self", which would list the
            // client a second time; its own numeric entry is examined like the others.
            if (*pid < '1' || *pid > '9' || std::strspn (pid, "0123456789") != std::strlen (pid))
                continue;

            // Processes we may not read, or that end meanwhile, are simply skipped.
            if (mapsMention (dirfd (proc), pid, prefix) || descriptorsMention (dirfd (proc), pid, prefix))
                users.push_back ({ std::atoi (pid), programName (dirfd (proc), pid) });
        }

        closedir (proc);
        // readdir promises no order, so sorting gives callers a predictable list.
        std::sort (users.begin(), users.end(), [] (auto& a, auto& b) { return a.processId < b.processId; });
        return users;
    }

    bool isInUse (const juce::File& folder)
    {
        // False means that no user was found, which includes a folder that can't be resolved or a
        // /proc that can't be opened.
        return ! findFolderUsers (folder).empty();
    }

    bool exchangePaths (const juce::File& a, const juce::File& b)
    {
        // The kernel swaps both names in one step, so neither path is missing in between. Both
        // must exist on the same file system.
        return renameat2 (AT_FDCWD, a.getFullPathName().toRawUTF8(),
                          AT_FDCWD, b.getFullPathName().toRawUTF8(), RENAME_EXCHANGE) == 0;
    }

    bool moveEntry (const juce::File& from, const juce::File& to)
    {
        const auto source = from.getFullPathName(), destination = to.getFullPathName();

        // Without this, RENAME_NOREPLACE would report the entry's own name as taken.
        if (source == destination)
            return true;

        if (renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, destination.toRawUTF8(), RENAME_NOREPLACE) == 0)
            return true;

        // File systems without RENAME_NOREPLACE: the same, checked just before.
        struct stat st;
        // errno is still renameat2's here and must be read before lstat changes it. EEXIST or
        // EXDEV therefore ends in false at once. lstat rather than stat, so a dangling link at the
        // destination counts as taken.
        return (errno == EINVAL || errno == ENOSYS)
            && lstat (destination.toRawUTF8(), &st) != 0 && errno == ENOENT
            && rename (source.toRawUTF8(), destination.toRawUTF8()) == 0;
    }
}
