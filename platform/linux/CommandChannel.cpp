#include "platform/Platform.h"
#include "platform/linux/LocalSocket.h"
#include "base/TextDecoding.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

/*  The window listens on a Unix socket in the user's runtime folder (the folder the
    single-instance lock lives in, which only the user may enter). Each side asks
    the kernel who the other is (SO_PEERCRED) and talks only to its own user.
    Lines end in '\n'; a line never holds one.
*/
namespace platform
{
    namespace
    {
        constexpr size_t longestRequest = 64 * 1024;
        constexpr size_t longestLine = 64 * 1024 * 1024;
        constexpr int sendWaitMs = 2000;

        /** The whole request, however it is sent in pieces; a peer still sending after
            this is closed, and the others are read meanwhile. */
        constexpr int requestDeadlineMs = 2000;

        juce::File socketFile (const juce::String& name)
        {
            return userRuntimeHome().getChildFile (name).getChildFile ("commands.sock");
        }
    }

    //==============================================================================
    struct CommandChannel::Impl
    {
        explicit Impl (int descriptor) : fd (descriptor) {}

        ~Impl()
        {
            if (fd >= 0)
                ::close (fd);
        }

        int fd = -1;
        std::mutex sending;
        std::string received; // read past the last line handed out
        bool closed = false;  // by this side: sends fail, receive ends
    };

    CommandChannel::CommandChannel (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
    CommandChannel::~CommandChannel() = default;

    std::unique_ptr<CommandChannel> CommandChannel::connect (const juce::String& name)
    {
        bool someoneElseListens = false;
        const int fd = local::connectToThisUser (socketFile (name), someoneElseListens);

        if (fd < 0)
            return nullptr;

        return std::unique_ptr<CommandChannel> (new CommandChannel (std::make_unique<Impl> (fd)));
    }

    bool CommandChannel::send (const juce::String& line)
    {
        const std::lock_guard<std::mutex> guard (impl->sending);

        if (impl->closed)
            return false;

        const auto text = line.toStdString() + "\n";
        size_t sent = 0;

        while (sent < text.size())
        {
            const auto n = ::send (impl->fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (n > 0)
            {
                sent += (size_t) n;
                continue;
            }

            if (n < 0 && errno == EINTR)
                continue;

            pollfd writable { impl->fd, POLLOUT, 0 };

            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && poll (&writable, 1, sendWaitMs) > 0
                && (writable.revents & POLLOUT) != 0)
                continue;

            // Gone, or not reading: the rest of the answer has nowhere to go.
            impl->closed = true;
            shutdown (impl->fd, SHUT_RDWR);
            return false;
        }

        return true;
    }

    std::optional<juce::String> CommandChannel::receive()
    {
        for (;;)
        {
            if (const auto end = impl->received.find ('\n'); end != std::string::npos)
            {
                auto line = textFromBytes (impl->received.data(), end);
                impl->received.erase (0, end + 1);
                return line;
            }

            if (impl->closed || impl->received.size() > longestLine)
                return std::nullopt;

            char buffer[16384];
            const auto n = read (impl->fd, buffer, sizeof (buffer));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return std::nullopt;

            impl->received.append (buffer, (size_t) n);
        }
    }

    void CommandChannel::close()
    {
        const std::lock_guard<std::mutex> guard (impl->sending);

        if (! impl->closed)
        {
            impl->closed = true;
            shutdown (impl->fd, SHUT_RDWR);
        }
    }

    //==============================================================================
    struct CommandListener::Impl
    {
        juce::File file;
        local::Listener listener;

        static void answer (int peer, std::string request, const Handler& onRequest)
        {
            std::shared_ptr<CommandChannel> channel (new CommandChannel (std::make_unique<CommandChannel::Impl> (peer)));
            onRequest (textFromBytes (request.data(), request.size()), std::move (channel));
        }
    };

    CommandListener::CommandListener (const juce::String& name) : impl (std::make_unique<Impl>())
    {
        impl->file = socketFile (name);
    }

    CommandListener::~CommandListener() = default;

    juce::Result CommandListener::start (Handler onRequest)
    {
        const auto folder = impl->file.getParentDirectory();

        if (! local::isPrivateFolder (folder))
            return juce::Result::fail (juce::String::fromUTF8 ("a pasta ") + folder.getFullPathName() + juce::String::fromUTF8 (" não é só deste usuário"));

        // Only the holder of the single-instance lock listens: a socket left here is a crashed window's.
        if (auto opened = impl->listener.open (impl->file, 8); opened.failed())
            return opened;

        const local::MessageRules rules { true, longestRequest, requestDeadlineMs };
        impl->listener.start (rules, [handler = std::move (onRequest)] (int peer, std::string request)
                              { Impl::answer (peer, std::move (request), handler); });
        return juce::Result::ok();
    }
}
