/*
 * Listens on a Unix socket and passes on connections from processes running under this user's id.
 * open prepares the stop pipe and the listening socket in Impl; start then runs Impl::listen on a
 * thread, which waits on both and checks each accepted peer before handing it over. open must
 * succeed before start is called. The thread works on Impl through a plain pointer, so destroying
 * the Listener wakes and joins it before any descriptor is closed.
 */
#include "platform/linux/LocalSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform::local
{
    bool makeAddress (const juce::File& file, sockaddr_un& address)
    {
        const auto path = file.getFullPathName().toStdString();

        // An equal length is refused too, because the closing NUL needs a byte: with a 108-byte
        // sun_path the longest path is 107 bytes.
        if (path.size() >= sizeof (address.sun_path))
            return false;

        // The zero fill also supplies the NUL after the path, which memcpy below does not copy.
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size());
        return true;
    }

    bool peerIsThisUser (int fd)
    {
        ucred cred {};
        socklen_t length = sizeof (cred);
        // The kernel recorded these credentials, so the peer cannot choose them; a failed query
        // counts as another user.
        return getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
    }

    struct Listener::Impl
    {
        juce::File file;
        int listenFd = -1;
        // Read end first, write end second; one byte written here ends the wait in listen.
        int stopPipe[2] { -1, -1 };
        std::thread thread;

        void listen (const std::function<void (int)>& onPeer)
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

                // Checked before accept, so a stop request wins over a connection that is waiting
                // at the same moment.
                if (fds[1].revents != 0)
                    return;

                const int peer = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

                if (peer < 0)
                    continue;

                if (peerIsThisUser (peer))
                    onPeer (peer);
                else
                    ::close (peer);
            }
        }

        ~Impl()
        {
            // The thread uses listenFd and the pipe, so it has to be gone before they are closed.
            // The join also waits for an onPeer call still running.
            if (thread.joinable())
            {
                char c = 0;
                [[maybe_unused]] auto n = write (stopPipe[1], &c, 1);
                thread.join();
            }

            if (listenFd >= 0)
            {
                ::close (listenFd);
                unlink (file.getFullPathName().toRawUTF8());
            }

            for (auto fd : stopPipe)
                if (fd >= 0)
                    ::close (fd);
        }
    };

    Listener::Listener() : impl (std::make_unique<Impl>()) {}
    Listener::~Listener() = default;

    juce::Result Listener::open (const juce::File& file, int backlog)
    {
        sockaddr_un address {};

        if (! makeAddress (file, address))
            return juce::Result::fail (juce::String::fromUTF8 ("caminho longo demais para um socket: ") + file.getFullPathName());

        if (pipe2 (impl->stopPipe, O_CLOEXEC) != 0)
            return juce::Result::fail (juce::String ("pipe: ") + juce::String (std::strerror (errno)));

        impl->file = file;
        // bind fails when the path already exists, even if nobody listens on it any more.
        unlink (address.sun_path);
        impl->listenFd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (impl->listenFd < 0 || bind (impl->listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (impl->listenFd, backlog) != 0)
        {
            // The text is taken first because close may change errno.
            const auto error = juce::String (std::strerror (errno));

            if (impl->listenFd >= 0)
                ::close (impl->listenFd);

            // With -1 the destructor neither closes the descriptor again nor unlinks the path.
            impl->listenFd = -1;
            return juce::Result::fail (file.getFullPathName() + ": " + error);
        }

        return juce::Result::ok();
    }

    void Listener::start (std::function<void (int peer)> onPeer)
    {
        jassert (impl->listenFd >= 0 && ! impl->thread.joinable());
        impl->thread = std::thread ([self = impl.get(), handler = std::move (onPeer)] { self->listen (handler); });
    }
}
