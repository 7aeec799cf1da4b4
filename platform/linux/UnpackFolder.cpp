/*
 * Writes files, links and folders below one root folder, each named by a list of path parts.
 * Impl::openChain turns the leading parts into a folder descriptor, and the last step then works
 * on a single name relative to it. System errors travel as errno values and become a juce::Result
 * in outcomeOf. createFile hands back an Output that owns its own descriptor: write fills it, and
 * finish sets the time and closes it. Folder times belong after a folder's content, because adding
 * an entry changes them again.
 */
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every path is opened part by part with O_NOFOLLOW below one open folder, so a link
// that an archive planted can never redirect a later write, whatever the entry order.
namespace platform
{
    namespace
    {
        int readUmask()
        {
            // Asking umask() itself would change it for a moment, for every thread.
            if (auto* status = std::fopen ("/proc/self/status", "r"))
            {
                char line[256];
                int bits = -1;

                while (bits < 0 && std::fgets (line, sizeof (line), status) != nullptr)
                    if (std::strncmp (line, "Umask:", 6) == 0)
                        bits = (int) std::strtol (line + 6, nullptr, 8);

                std::fclose (status);

                if (bits >= 0)
                    return bits & 0777;
            }

            return 022;
        }

        // Repeats the call until all bytes are written, and returns 0 or the errno value. A short
        // write moves all three positions along: after 3 of 10 bytes, 7 remain at offset + 3.
        int retryOnInterrupt (ssize_t (*call) (int, const void*, size_t, off_t),
                              int fd, const char* data, size_t size, off_t offset)
        {
            while (size > 0)
            {
                auto written = call (fd, data, size, offset);

                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;

                    return errno;
                }

                data += written;
                size -= (size_t) written;
                offset += written;
            }

            return 0;
        }

        [[nodiscard]] juce::Result outcomeOf (int errorCode)
        {
            return errorCode == 0 ? juce::Result::ok() : juce::Result::fail (juce::String::fromUTF8 (std::strerror (errorCode)));
        }

        // Makes room for a new entry where an older file or link of the same name lies.
        [[nodiscard]] bool removeReplaceable (int parent, const char* name)
        {
            struct stat info;

            if (fstatat (parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR (info.st_mode))
            {
                // The callers turn errno into their result, so a folder in the way is reported as
                // an existing entry. It is never removed.
                errno = EEXIST;
                return false;
            }

            return unlinkat (parent, name, 0) == 0;
        }
    }

    struct UnpackFolder::Impl
    {
        int root = -1, error = 0, umaskBits = 022;

        ~Impl()
        {
            if (root >= 0)
                close (root);
        }

        // Opens the first count parts below the folder, creating missing folders when
        // asked: a new descriptor, or -1 with errorCode set.
        int openChain (const Path& path, size_t count, bool create, int& errorCode) const
        {
            // The walk starts on a duplicate because each step closes the descriptor it leaves;
            // root itself has to stay open for later calls. With count 0 the duplicate is the
            // result. If the root was never opened, the duplication fails and its error is
            // reported.
            int current = fcntl (root, F_DUPFD_CLOEXEC, 0);

            for (size_t i = 0; i < count && current >= 0; ++i)
            {
                const char* part = path[i].c_str();

                // An existing name is accepted here whatever it is; the openat below then fails if
                // it is a file or a link.
                if (create && mkdirat (current, part, 0755) != 0 && errno != EEXIST)
                {
                    errorCode = errno;
                    close (current);
                    return -1;
                }

                const int next = openat (current, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

                if (next < 0)
                    errorCode = errno;

                close (current);
                current = next;
            }

            // Reached with errorCode still 0 when the duplication failed. Callers pass errorCode
            // in as 0, and a failure must not leave it there, since 0 reads as success.
            if (current < 0 && errorCode == 0)
                errorCode = errno != 0 ? errno : EIO;

            return current;
        }
    };

    struct UnpackFolder::Output::Impl
    {
        int fd = -1;
    };

    UnpackFolder::UnpackFolder (const juce::File& folder) : impl (std::make_unique<Impl>())
    {
        impl->umaskBits = readUmask();

        if (! folder.isDirectory() && ! folder.createDirectory())
        {
            // errno can be 0 at this point, and opened() would then report success for a folder
            // that could not be made.
            impl->error = errno != 0 ? errno : EACCES;
            return;
        }

        impl->root = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (impl->root < 0)
            impl->error = errno;
    }

    UnpackFolder::~UnpackFolder() = default;

    juce::Result UnpackFolder::opened() const
    {
        return outcomeOf (impl->error);
    }

    juce::Result UnpackFolder::makeFolders (const Path& path)
    {
        int errorCode = 0;
        const int fd = impl->openChain (path, path.size(), true, errorCode);

        if (fd < 0)
            return outcomeOf (errorCode);

        close (fd);
        return juce::Result::ok();
    }

    std::unique_ptr<UnpackFolder::Output> UnpackFolder::createFile (const Path& path, int mode, juce::Result& outcome)
    {
        if (path.empty())
        {
            outcome = outcomeOf (EINVAL);
            return {};
        }

        int errorCode = 0;
        // All parts but the last are folders, created as needed: a/b/c.txt opens or makes a and
        // a/b.
        const int parent = impl->openChain (path, path.size() - 1, true, errorCode);

        if (parent < 0)
        {
            outcome = outcomeOf (errorCode);
            return {};
        }

        const char* name = path.back().c_str();
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        // O_EXCL means an existing file is never written into. If the name is taken, the old entry
        // is removed and the creation is tried once more. The mask drops the set-id and sticky
        // bits, so 04755 becomes 0755, and the kernel then applies the umask.
        int fd = openat (parent, name, flags, mode & 0777);

        if (fd < 0 && errno == EEXIST && removeReplaceable (parent, name))
            fd = openat (parent, name, flags, mode & 0777);

        // The result is taken before close(parent), which may change errno.
        outcome = outcomeOf (fd < 0 ? errno : 0);
        close (parent);

        if (fd < 0)
            return nullptr;

        auto opened = std::make_unique<Output::Impl>();
        opened->fd = fd;
        return std::make_unique<Output> (std::move (opened));
    }

    // The target is stored as plain text and not resolved. A later path that runs through this
    // link fails in openChain instead of following it.
    juce::Result UnpackFolder::makeLink (const Path& path, const std::string& target)
    {
        if (path.empty())
            return outcomeOf (EINVAL);

        int errorCode = 0;
        const int parent = impl->openChain (path, path.size() - 1, true, errorCode);

        if (parent < 0)
            return outcomeOf (errorCode);

        const char* name = path.back().c_str();
        int r = symlinkat (target.c_str(), parent, name);

        if (r != 0 && errno == EEXIST && removeReplaceable (parent, name))
            r = symlinkat (target.c_str(), parent, name);

        errorCode = r != 0 ? errno : 0;
        close (parent);
        return outcomeOf (errorCode);
    }

    juce::Result UnpackFolder::setFolderAttributes (const Path& path, int mode, bool hasTime, juce::int64 seconds,
                                                    long nanoseconds)
    {
        int errorCode = 0;
        const int fd = impl->openChain (path, path.size(), false, errorCode);

        if (fd < 0)
            return outcomeOf (errorCode);

        // An owner who cannot write or enter the folder could neither move nor delete it later.
        if (fchmod (fd, (mode_t) (((mode & 0777) | 0700) & ~impl->umaskBits)) != 0)
            errorCode = errno;

        if (hasTime && errorCode == 0)
        {
            // The first element is the access time, which UTIME_OMIT leaves alone; the second is
            // the modification time.
            timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) seconds, nanoseconds } };

            if (futimens (fd, times) != 0)
                errorCode = errno;
        }

        close (fd);
        return outcomeOf (errorCode);
    }

    //==============================================================================
    UnpackFolder::Output::Output (std::unique_ptr<Impl> opened) : impl (std::move (opened)) {}

    UnpackFolder::Output::~Output()
    {
        // Closes a file that was dropped without finish, which sets fd to -1.
        if (impl->fd >= 0)
            close (impl->fd);
    }

    juce::Result UnpackFolder::Output::write (const void* data, size_t size, juce::int64 offset)
    {
        return outcomeOf (retryOnInterrupt (pwrite, impl->fd, static_cast<const char*> (data), size, (off_t) offset));
    }

    // Call this after the last write, because a later write would change the modification time
    // again.
    juce::Result UnpackFolder::Output::finish (bool hasTime, juce::int64 seconds, long nanoseconds)
    {
        int errorCode = 0;

        if (hasTime)
        {
            timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) seconds, nanoseconds } };

            if (futimens (impl->fd, times) != 0)
                errorCode = errno;
        }

        // close can report a write error that had been held back, so its result counts, but an
        // earlier error takes precedence. The descriptor is given up either way, and closing it
        // again could hit a number already reused.
        if (close (impl->fd) != 0 && errorCode == 0)
            errorCode = errno;

        impl->fd = -1;
        return outcomeOf (errorCode);
    }
}
