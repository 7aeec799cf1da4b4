#include "platform/Platform.h"
#include "platform/linux/OutsideDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

// flock belongs to the open file, so two locks of one process exclude each other as
// two processes do, and the system lets go when the process ends, however it ends.
namespace platform
{
    struct ExclusiveLock::Impl
    {
        juce::File file;
        int fd = -1;
    };

    ExclusiveLock::ExclusiveLock (const juce::File& lockFile) : impl (std::make_unique<Impl>())
    {
        impl->file = lockFile;
    }

    ExclusiveLock::~ExclusiveLock()
    {
        release();
    }

    bool ExclusiveLock::tryAcquire()
    {
        if (held)
            return true;

        if (impl->fd < 0)
        {
            // Close-on-exec: an installer started during a job must not keep the lock alive.
            // Read-only, so a folder can be locked too. Never a link, and never a FIFO
            // (whose open would wait for a writer) or another user's file.
            const auto& file = impl->file;
            const auto path = file.getFullPathName();
            auto opened = door::openOutsideDescriptor (path.toRawUTF8(), O_RDONLY, true, true);

            if (opened.refusal == OutsideRefusal::missing)
                opened = door::openOutsideDescriptor (path.toRawUTF8(), O_RDONLY | O_CREAT, true, true);

            reportOutsideRefusal (file, opened.refusal, 0);

            if (opened.fd < 0)
                return false;

            impl->fd = opened.fd;
        }

        int r;

        do
            r = flock (impl->fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);

        held = r == 0;
        return held;
    }

    void ExclusiveLock::release()
    {
        if (impl->fd >= 0)
        {
            // Closing the descriptor drops the lock.
            close (impl->fd);
            impl->fd = -1;
        }

        held = false;
    }

    bool ExclusiveLock::couldOpen() const noexcept
    {
        return impl->fd >= 0;
    }
}
