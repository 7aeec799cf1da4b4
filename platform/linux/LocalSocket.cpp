/*
 * Connects and listens on Unix sockets between processes of one user: each side asks the kernel
 * who the other is and drops strangers. Listener::open binds the socket, and start then runs one
 * thread that polls a stop pipe, the listening socket and the connected peers. A peer with a
 * complete message goes to the callback together with its descriptor, which the listener no longer
 * closes. Destruction wakes and joins the thread before it closes the descriptors that the loop
 * uses.
 */
#include "platform/linux/LocalSocket.h"

#include "platform/Platform.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::local
{
    bool makeAddress (const juce::File& file, sockaddr_un& address)
    {
        const auto path = file.getFullPathName().toStdString();

        // Linux gives sun_path 108 bytes and one is kept for the closing NUL, so 107 bytes fit and
        // 108 are refused.
        if (path.size() >= sizeof (address.sun_path))
            return false;

        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size());
        return true;
    }

    bool peerIsThisUser (int fd)
    {
        ucred cred {};
        socklen_t length = sizeof (cred);
        // The kernel recorded these IDs when the connection was set up; the peer does not send
        // them. A failed query counts as a stranger.
        return getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
    }

    // More than a check: it creates a missing folder and tightens the mode of an existing one.
    bool isPrivateFolder (const juce::File& folder)
    {
        if (! createFolder (folder, FolderAccess::ownerOnly))
            return false;

        struct stat facts
        {};

        if (lstat (folder.getFullPathName().toRawUTF8(), &facts) != 0 || ! S_ISDIR (facts.st_mode)
            || facts.st_uid != geteuid())
            return false;

        // 077 selects the rights of group and others: 0755 leaves 055 and is changed to 0700,
        // while 0700 leaves 0 and is kept.
        return (facts.st_mode & 077) == 0 || chmod (folder.getFullPathName().toRawUTF8(), 0700) == 0;
    }

    // The caller owns the returned descriptor; -1 is failure. someoneElseListens becomes true only
    // when a connection was made and its listener runs as another user.
    int connectToThisUser (const juce::File& file, bool& someoneElseListens)
    {
        someoneElseListens = false;
        sockaddr_un address {};

        if (! makeAddress (file, address))
            return -1;

        const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return -1;

        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            return -1;
        }

        if (! peerIsThisUser (fd))
        {
            someoneElseListens = true;
            ::close (fd);
            return -1;
        }

        return fd;
    }

    namespace
    {
        using Clock = std::chrono::steady_clock;

        /** Peers read at once; later ones wait in the backlog until one is done. */
        constexpr size_t mostPeersAtOnce = 64;

        // Holds its descriptor without closing it, so listen must close it or hand it over. The
        // deadline is set at accept and further data does not extend it.
        struct Peer
        {
            int fd = -1;
            std::string received;
            Clock::time_point deadline;
        };
    }

    struct Listener::Impl
    {
        juce::File file;
        int listenFd = -1;
        int stopPipe[2] { -1, -1 };
        std::thread thread;

        /** Reads what is there; true when the peer is done, with its message or without
            (then message stays empty and the peer is to be closed unheard). */
        static bool readFrom (Peer& peer, const MessageRules& rules, std::optional<std::string>& message)
        {
            char buffer[4096];
            // Must not block, because this one thread serves all the peers. What exceeds the
            // buffer is reported again by the next poll.
            const auto n = recv (peer.fd, buffer, sizeof (buffer), MSG_DONTWAIT);

            if (n < 0)
                return ! (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);

            if (n == 0)
            {
                // Without line feeds the end of the stream completes the message, even an empty
                // one. With them, a peer that leaves before its line feed is closed unheard.
                if (! rules.endsAtLineFeed)
                    message = std::move (peer.received);

                return true;
            }

            peer.received.append (buffer, (size_t) n);

            if (rules.endsAtLineFeed)
            {
                // The limit leaves out the line feed: with longest 5, "hello\n" is taken, while
                // "hello!\n" falls through to the size test below and is dropped.
                if (const auto end = peer.received.find ('\n'); end != std::string::npos && end <= rules.longest)
                {
                    // A client sends its message and then waits: nothing follows it.
                    peer.received.resize (end);
                    message = std::move (peer.received);
                    return true;
                }
            }

            return peer.received.size() > rules.longest;
        }

        void listen (const MessageRules& rules, const std::function<void (int, std::string)>& onMessage)
        {
            std::vector<Peer> peers;
            std::vector<pollfd> fds;

            for (;;)
            {
                fds.clear();
                fds.push_back ({ stopPipe[0], POLLIN, 0 });
                // When full, the entry stays with no events requested, so that peers[i] remains at
                // fds[i + 2].
                fds.push_back ({ listenFd, (short) (peers.size() < mostPeersAtOnce ? POLLIN : 0), 0 });

                for (auto& p : peers)
                    fds.push_back ({ p.fd, POLLIN, 0 });

                int waitMs = -1;

                if (! peers.empty())
                {
                    auto nearest = peers.front().deadline;

                    for (auto& p : peers)
                        nearest = std::min (nearest, p.deadline);

                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (nearest - Clock::now()).count();
                    // The cast drops the fraction, so one is added to avoid waking just before the
                    // deadline: 2.7 ms left gives 2 and waits 3. A deadline already past gives 0.
                    waitMs = (int) juce::jlimit<juce::int64> (0, rules.deadlineMs, left + 1);
                }

                if (poll (fds.data(), (nfds_t) fds.size(), waitMs) < 0)
                {
                    if (errno == EINTR)
                        continue;

                    break;
                }

                if (fds[0].revents != 0)
                    break;

                const auto now = Clock::now();
                std::vector<Peer> stillReading;

                for (size_t i = 0; i < peers.size(); ++i)
                {
                    auto& peer = peers[i];
                    std::optional<std::string> message;
                    bool done = now >= peer.deadline;

                    // readFrom stands first because a true done would skip it, and a message that
                    // arrives just as the deadline passes would be lost.
                    if (fds[i + 2].revents != 0)
                        done = readFrom (peer, rules, message) || done;

                    if (message.has_value())
                        onMessage (peer.fd, std::move (*message));
                    else if (done)
                        ::close (peer.fd);
                    else
                        stillReading.push_back (std::move (peer));
                }

                peers = std::move (stillReading);

                // Only after the peer loop, since a new peer has no entry in this round's fds.
                if ((fds[1].revents & POLLIN) != 0)
                {
                    const int fd = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

                    if (fd >= 0 && peerIsThisUser (fd))
                        peers.push_back ({ fd, {}, Clock::now() + std::chrono::milliseconds (rules.deadlineMs) });
                    else if (fd >= 0)
                        ::close (fd);
                }
            }

            for (auto& p : peers)
                ::close (p.fd);
        }

        ~Impl()
        {
            if (thread.joinable())
            {
                char c = 0;
                [[maybe_unused]] auto n = write (stopPipe[1], &c, 1);
                // The byte wakes poll even when it has no timeout. The join comes before the
                // closing because the thread still uses these descriptors. The callback must not
                // destroy the Listener, as the thread would then join itself.
                thread.join();
            }

            if (listenFd >= 0)
            {
                ::close (listenFd);
                // Closing a Unix socket leaves its file behind.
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
        // bind refuses an existing path, so a leftover socket file goes first. A running
        // listener's file would go too, so the caller must rule that out.
        unlink (address.sun_path);
        impl->listenFd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (impl->listenFd < 0 || bind (impl->listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (impl->listenFd, backlog) != 0)
        {
            // Saved before close can change errno.
            const auto error = juce::String (std::strerror (errno));

            if (impl->listenFd >= 0)
                ::close (impl->listenFd);

            impl->listenFd = -1;
            return juce::Result::fail (file.getFullPathName() + ": " + error);
        }

        return juce::Result::ok();
    }

    void Listener::start (MessageRules rules, std::function<void (int peer, std::string message)> onMessage)
    {
        jassert (impl->listenFd >= 0 && ! impl->thread.joinable());
        // The raw pointer stays valid because ~Impl joins the thread. rules and the handler live
        // in the thread's own copy of the lambda.
        impl->thread = std::thread ([self = impl.get(), rules, handler = std::move (onMessage)] { self->listen (rules, handler); });
    }
}
