#include "platform/Platform.h"
#include "base/TextDecoding.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <thread>

/*  JUCE 7 does not hand a second instance's command line over on Linux, so the
    client does it itself: an flock()ed lock file says who runs, and a Unix socket
    beside it (in a folder only the user can enter) carries the command line.
    A peer whose uid is not ours is ignored.
*/
namespace platform
{
    struct SingleInstance::Impl
    {
        juce::File folder;
        int lockFd = -1;
        int listenFd = -1;
        int stopPipe[2] { -1, -1 };
        std::thread listener;

        juce::File socketFile() const { return folder.getChildFile ("instance.sock"); }

        [[nodiscard]] bool makeAddress (sockaddr_un& address) const
        {
            auto path = socketFile().getFullPathName().toStdString();

            if (path.size() >= sizeof (address.sun_path))
                return false;

            memset (&address, 0, sizeof (address));
            address.sun_family = AF_UNIX;
            memcpy (address.sun_path, path.c_str(), path.size());
            return true;
        }

        void listen (std::function<void (const juce::String&)> callback)
        {
            for (;;)
            {
                pollfd fds[2] { { listenFd, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };

                if (poll (fds, 2, -1) < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return;
                }

                if (fds[1].revents != 0)
                    return;

                int peer = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

                if (peer < 0)
                    continue;

                ucred cred {};
                socklen_t len = sizeof (cred);

                if (getsockopt (peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid())
                {
                    juce::MemoryBlock received;
                    char buffer[4096];

                    // A command line is short; anything past 64 KiB is not one.
                    while (received.getSize() < 65536)
                    {
                        pollfd p { peer, POLLIN, 0 };

                        if (poll (&p, 1, 2000) <= 0)
                            break;

                        auto n = read (peer, buffer, sizeof (buffer));

                        if (n <= 0)
                            break;

                        received.append (buffer, (size_t) n);
                    }

                    if (callback != nullptr)
                        callback (textFromBytes (received.getData(), received.getSize()));
                }

                close (peer);
            }
        }

        ~Impl()
        {
            if (listener.joinable())
            {
                char c = 0;
                [[maybe_unused]] auto n = write (stopPipe[1], &c, 1);
                listener.join();
            }

            if (listenFd >= 0)
            {
                close (listenFd);
                unlink (socketFile().getFullPathName().toRawUTF8());
            }

            for (auto fd : stopPipe)
                if (fd >= 0)
                    close (fd);

            if (lockFd >= 0)
                close (lockFd);
        }
    };

    // JUCE 7's own rule on Linux ends a second start without handing its command line over.
    bool frameworkKeepsSingleInstance()
    {
        return false;
    }

    SingleInstance::SingleInstance (const juce::String& name)
        : impl (std::make_unique<Impl>())
    {
        impl->folder = userRuntimeHome().getChildFile (name);
    }

    SingleInstance::~SingleInstance() = default;

    bool SingleInstance::acquire()
    {
        if (! createFolder (impl->folder, FolderAccess::ownerOnly))
            return true; // nowhere to coordinate: behave as the only instance

        chmod (impl->folder.getFullPathName().toRawUTF8(), 0700);

        auto lockPath = impl->folder.getChildFile ("instance.lock").getFullPathName();
        impl->lockFd = open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

        if (impl->lockFd < 0)
            return true;

        if (flock (impl->lockFd, LOCK_EX | LOCK_NB) != 0)
        {
            close (impl->lockFd);
            impl->lockFd = -1;
            return false;
        }

        sockaddr_un address {};

        if (! impl->makeAddress (address) || pipe2 (impl->stopPipe, O_CLOEXEC) != 0)
            return true;

        unlink (address.sun_path); // a stale socket of a crashed instance
        impl->listenFd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (impl->listenFd < 0
            || bind (impl->listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (impl->listenFd, 4) != 0)
        {
            if (impl->listenFd >= 0)
                close (impl->listenFd);

            impl->listenFd = -1;
            return true;
        }

        impl->listener = std::thread ([this, callback = onOtherInstance] { impl->listen (callback); });
        return true;
    }

    bool SingleInstance::handOver (const juce::String& commandLine)
    {
        sockaddr_un address {};

        if (! impl->makeAddress (address))
            return false;

        int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return false;

        bool ok = connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;

        if (ok)
        {
            auto text = commandLine.toStdString();
            ok = text.empty() || send (fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t) text.size();
        }

        close (fd);
        return ok;
    }
}
