#include "platform/Platform.h"
#include "base/TextDecoding.h"

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/*  The window listens on a named pipe of the user's: its name holds the user's SID,
    only that SID may open it (an explicit DACL, nothing for Everyone or anonymous),
    remote clients are refused, and each side asks which process is at the other end
    and talks only to one running as the same user. Lines end in '\n'; a line never
    holds one. The rules are the Unix socket's: a request of 64 KiB at most, sent
    whole within two seconds, peers read side by side.
*/
namespace platform
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        constexpr size_t longestRequest = 64 * 1024;
        constexpr size_t longestLine = 64 * 1024 * 1024;
        constexpr DWORD sendWaitMs = 2000;
        constexpr int requestDeadlineMs = 2000;
        constexpr DWORD pipeBuffer = 64 * 1024;

        /** WaitForMultipleObjects takes 64 handles: the stop event, the pending accept
            and the peers. Later clients wait for a free instance. */
        constexpr size_t mostPeersAtOnce = MAXIMUM_WAIT_OBJECTS - 2;

        struct Handle
        {
            explicit Handle (HANDLE owned = nullptr) : h (owned) {}
            ~Handle() { reset(); }
            Handle (const Handle&) = delete;
            Handle& operator= (const Handle&) = delete;

            void reset (HANDLE other = nullptr)
            {
                if (h != nullptr && h != INVALID_HANDLE_VALUE)
                    CloseHandle (h);

                h = other;
            }

            bool valid() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }

            HANDLE h;
        };

        /** The user SID of a token, copied. */
        std::vector<BYTE> userOfToken (HANDLE token)
        {
            DWORD size = 0;
            GetTokenInformation (token, TokenUser, nullptr, 0, &size);

            if (size == 0)
                return {};

            std::vector<BYTE> info (size);

            if (! GetTokenInformation (token, TokenUser, info.data(), size, &size))
                return {};

            const auto sid = reinterpret_cast<TOKEN_USER*> (info.data())->User.Sid;
            std::vector<BYTE> copy (GetLengthSid (sid));

            if (! CopySid ((DWORD) copy.size(), copy.data(), sid))
                return {};

            return copy;
        }

        std::vector<BYTE> userOfProcess (DWORD pid)
        {
            Handle process (OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
            HANDLE token = nullptr;

            if (! process.valid() || ! OpenProcessToken (process.h, TOKEN_QUERY, &token))
                return {};

            Handle owned (token);
            return userOfToken (token);
        }

        const std::vector<BYTE>& thisUser()
        {
            static const auto sid = userOfProcess (GetCurrentProcessId());
            return sid;
        }

        bool isThisUser (const std::vector<BYTE>& sid)
        {
            const auto& mine = thisUser();
            return ! sid.empty() && ! mine.empty() && EqualSid ((PSID) sid.data(), (PSID) mine.data());
        }

        /** Whether the process at the other end of a connected pipe runs as this user. */
        bool peerIsThisUser (HANDLE pipe, bool weAreServer)
        {
            ULONG pid = 0;
            const auto known = weAreServer ? GetNamedPipeClientProcessId (pipe, &pid) : GetNamedPipeServerProcessId (pipe, &pid);
            return known && pid != 0 && isThisUser (userOfProcess (pid));
        }

        /** The pipe's name: the user's SID, and the runtime folder's, so that a test
            home has a channel of its own. Empty when the SID is unknown. */
        std::wstring pipeName (const juce::String& name)
        {
            const auto& sid = thisUser();
            LPWSTR text = nullptr;

            if (sid.empty() || ! ConvertSidToStringSidW ((PSID) sid.data(), &text))
                return {};

            const juce::String sidText (text);
            LocalFree (text);
            const auto folder = userRuntimeHome().getFullPathName().toLowerCase().hashCode64();
            const auto full = "\\\\.\\pipe\\" + name + "-" + sidText + "-" + juce::String::toHexString (folder);
            return full.toWideCharPointer();
        }

        /** Waits for an overlapped operation for at most waitMs; cancels it when it
            takes longer or stop is signalled. The bytes moved, or nothing. */
        std::optional<DWORD> finish (HANDLE pipe, OVERLAPPED& o, BOOL started, DWORD waitMs, HANDLE stop = nullptr)
        {
            if (! started && GetLastError() != ERROR_IO_PENDING)
                return std::nullopt;

            HANDLE events[2] { o.hEvent, stop };
            const auto woke = WaitForMultipleObjects (stop != nullptr ? 2 : 1, events, FALSE, waitMs);
            DWORD moved = 0;

            if (woke != WAIT_OBJECT_0)
                CancelIoEx (pipe, &o);

            const auto ok = GetOverlappedResult (pipe, &o, &moved, TRUE);
            return ok && woke == WAIT_OBJECT_0 ? std::optional<DWORD> (moved) : std::nullopt;
        }
    }

    //==============================================================================
    struct CommandChannel::Impl
    {
        explicit Impl (HANDLE h) : pipe (h) {}

        Handle pipe;
        Handle closeEvent { CreateEventW (nullptr, TRUE, FALSE, nullptr) };
        Handle sendEvent { CreateEventW (nullptr, TRUE, FALSE, nullptr) };
        Handle readEvent { CreateEventW (nullptr, TRUE, FALSE, nullptr) };
        std::mutex sending;
        std::mutex state;     // closed, receiving and the pipe handle's life
        std::string received; // read past the last line handed out
        bool closed = false;  // by this side: sends fail, receive ends
        bool receiving = false;

        /** Closing the handle is what the other end sees; a receive under way closes it
            when it returns. Buffered data stays readable to the other end. */
        void closeUnlessReading()
        {
            if (! receiving)
                pipe.reset();
        }
    };

    CommandChannel::CommandChannel (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
    CommandChannel::~CommandChannel() = default;

    std::unique_ptr<CommandChannel> CommandChannel::connect (const juce::String& name)
    {
        const auto path = pipeName (name);

        if (path.empty())
            return nullptr;

        const auto deadline = Clock::now() + std::chrono::milliseconds (requestDeadlineMs);

        for (;;)
        {
            // Identification only: the window may learn who we are, never act as us.
            Handle pipe (CreateFileW (path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));

            if (pipe.valid())
            {
                if (! peerIsThisUser (pipe.h, false))
                    return nullptr;

                auto impl = std::make_unique<Impl> (pipe.h);
                pipe.h = nullptr;
                return std::unique_ptr<CommandChannel> (new CommandChannel (std::move (impl)));
            }

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

            // Every instance busy with other peers: wait for one, as long as a request may take.
            if (GetLastError() != ERROR_PIPE_BUSY || left <= 0 || ! WaitNamedPipeW (path.c_str(), (DWORD) left))
                return nullptr;
        }
    }

    bool CommandChannel::send (const juce::String& line)
    {
        const std::lock_guard<std::mutex> guard (impl->sending);
        {
            const std::lock_guard<std::mutex> s (impl->state);

            if (impl->closed)
                return false;
        }

        const auto text = line.toStdString() + "\n";
        size_t sent = 0;

        while (sent < text.size())
        {
            // In pieces the pipe's buffer holds: each may wait two seconds for the reader.
            const auto piece = (DWORD) std::min<size_t> (text.size() - sent, pipeBuffer);
            OVERLAPPED o {};
            o.hEvent = impl->sendEvent.h;
            ResetEvent (o.hEvent);
            const auto started = WriteFile (impl->pipe.h, text.data() + sent, piece, nullptr, &o);

            if (const auto n = finish (impl->pipe.h, o, started, sendWaitMs); n.has_value() && *n > 0)
            {
                sent += *n;
                continue;
            }

            // Gone, or not reading: the rest of the answer has nowhere to go.
            const std::lock_guard<std::mutex> s (impl->state);
            impl->closed = true;
            SetEvent (impl->closeEvent.h);
            impl->closeUnlessReading();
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

            HANDLE pipe = nullptr;
            {
                const std::lock_guard<std::mutex> s (impl->state);

                if (impl->closed || ! impl->pipe.valid() || impl->received.size() > longestLine)
                    return std::nullopt;

                impl->receiving = true;
                pipe = impl->pipe.h;
            }

            char buffer[16384];
            OVERLAPPED o {};
            o.hEvent = impl->readEvent.h;
            ResetEvent (o.hEvent);
            const auto started = ReadFile (pipe, buffer, sizeof (buffer), nullptr, &o);
            const auto n = finish (pipe, o, started, INFINITE, impl->closeEvent.h);

            {
                const std::lock_guard<std::mutex> s (impl->state);
                impl->receiving = false;

                if (impl->closed)
                    impl->closeUnlessReading();
            }

            if (! n.has_value() || *n == 0)
                return std::nullopt;

            impl->received.append (buffer, *n);
        }
    }

    void CommandChannel::close()
    {
        const std::lock_guard<std::mutex> guard (impl->sending);
        const std::lock_guard<std::mutex> s (impl->state);

        if (! impl->closed)
        {
            impl->closed = true;
            SetEvent (impl->closeEvent.h);
            impl->closeUnlessReading();
        }
    }

    //==============================================================================
    struct CommandListener::Impl
    {
        struct Peer
        {
            Handle pipe;
            Handle event { CreateEventW (nullptr, TRUE, FALSE, nullptr) };
            OVERLAPPED o {};
            char buffer[4096];
            std::string received;
            Clock::time_point deadline;

            /** Starts the next read; false when the peer has gone. */
            bool read()
            {
                o = {};
                o.hEvent = event.h;
                ResetEvent (event.h);
                return ReadFile (pipe.h, buffer, sizeof (buffer), nullptr, &o) || GetLastError() == ERROR_IO_PENDING;
            }

            void cancel()
            {
                DWORD moved = 0;
                CancelIoEx (pipe.h, &o);
                GetOverlappedResult (pipe.h, &o, &moved, TRUE);
            }
        };

        std::wstring path;
        std::vector<BYTE> descriptor;
        std::vector<BYTE> acl;
        SECURITY_ATTRIBUTES attributes {};
        Handle stop { CreateEventW (nullptr, TRUE, FALSE, nullptr) };
        Handle waiting; // the instance a new client connects to
        Handle connected { CreateEventW (nullptr, TRUE, FALSE, nullptr) };
        OVERLAPPED connecting {};
        bool first = true;
        std::thread thread;

        /** Only this user may open the pipe, and no one may change that. */
        bool makeSecurity()
        {
            const auto& sid = thisUser();

            if (sid.empty())
                return false;

            acl.resize (sizeof (ACL) + sizeof (ACCESS_ALLOWED_ACE) + sid.size());
            descriptor.resize (SECURITY_DESCRIPTOR_MIN_LENGTH);
            const auto a = reinterpret_cast<PACL> (acl.data());
            const auto d = (PSECURITY_DESCRIPTOR) descriptor.data();

            if (! InitializeAcl (a, (DWORD) acl.size(), ACL_REVISION)
                || ! AddAccessAllowedAce (a, ACL_REVISION, GENERIC_ALL, (PSID) sid.data())
                || ! InitializeSecurityDescriptor (d, SECURITY_DESCRIPTOR_REVISION)
                || ! SetSecurityDescriptorOwner (d, (PSID) sid.data(), FALSE) || ! SetSecurityDescriptorDacl (d, TRUE, a, FALSE))
                return false;

            attributes = { sizeof (attributes), d, FALSE };
            return true;
        }

        /** A new instance, waiting for a client. The first is made only when no one
            else holds the name, so no other process can squat it under us. */
        bool listenOnce()
        {
            const DWORD flags = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
            waiting.reset (CreateNamedPipeW (path.c_str(), flags, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                             PIPE_UNLIMITED_INSTANCES, pipeBuffer, pipeBuffer, 0, &attributes));

            if (! waiting.valid())
                return false;

            first = false;
            connecting = {};
            connecting.hEvent = connected.h;
            ResetEvent (connected.h);

            // A client that came between the two calls is connected already.
            if (! ConnectNamedPipe (waiting.h, &connecting) && GetLastError() == ERROR_PIPE_CONNECTED)
                SetEvent (connected.h);

            return true;
        }

        /** What the peer sent; true when it is done, with its message or without. */
        static bool take (Peer& peer, std::optional<std::string>& message)
        {
            DWORD n = 0;

            if (! GetOverlappedResult (peer.pipe.h, &peer.o, &n, FALSE) || n == 0)
                return true;

            peer.received.append (peer.buffer, n);

            if (const auto end = peer.received.find ('\n'); end != std::string::npos && end <= longestRequest)
            {
                // A client sends its message and then waits: nothing follows it.
                peer.received.resize (end);
                message = std::move (peer.received);
                return true;
            }

            return peer.received.size() > longestRequest || ! peer.read();
        }

        void listen (const Handler& onRequest)
        {
            std::vector<std::unique_ptr<Peer>> peers;

            for (;;)
            {
                std::vector<HANDLE> events { stop.h };
                const bool accepting = peers.size() < mostPeersAtOnce && (waiting.valid() || listenOnce());

                if (accepting)
                    events.push_back (connected.h);

                for (auto& p : peers)
                    events.push_back (p->event.h);

                DWORD waitMs = INFINITE;

                if (! peers.empty())
                {
                    auto nearest = peers.front()->deadline;

                    for (auto& p : peers)
                        nearest = std::min (nearest, p->deadline);

                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (nearest - Clock::now()).count();
                    waitMs = (DWORD) juce::jlimit<juce::int64> (0, requestDeadlineMs, left + 1);
                }

                // No instance could be made (the system was short of something): try again soon.
                if (! accepting && peers.size() < mostPeersAtOnce)
                    waitMs = std::min<DWORD> (waitMs, 1000);

                const auto woke = WaitForMultipleObjects ((DWORD) events.size(), events.data(), FALSE, waitMs);

                if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
                    break;

                const auto now = Clock::now();
                const size_t firstPeer = accepting ? 2 : 1;
                std::vector<std::unique_ptr<Peer>> stillReading;

                for (size_t i = 0; i < peers.size(); ++i)
                {
                    auto& peer = *peers[i];
                    std::optional<std::string> message;
                    bool done = now >= peer.deadline;

                    if (WaitForSingleObject (events[i + firstPeer], 0) == WAIT_OBJECT_0)
                        done = take (peer, message) || done;

                    if (message.has_value())
                    {
                        auto channel = std::make_unique<CommandChannel::Impl> (peer.pipe.h);
                        peer.pipe.h = nullptr;
                        std::shared_ptr<CommandChannel> c (new CommandChannel (std::move (channel)));
                        onRequest (textFromBytes (message->data(), message->size()), std::move (c));
                    }
                    else if (done)
                        peer.cancel(); // and closed unheard
                    else
                        stillReading.push_back (std::move (peers[i]));
                }

                peers = std::move (stillReading);

                if (accepting && WaitForSingleObject (connected.h, 0) == WAIT_OBJECT_0)
                {
                    DWORD unused = 0;
                    auto peer = std::make_unique<Peer>();
                    const bool ok = GetOverlappedResult (waiting.h, &connecting, &unused, FALSE) || GetLastError() == ERROR_PIPE_CONNECTED;
                    peer->pipe.reset (waiting.h);
                    waiting.h = nullptr;
                    peer->deadline = Clock::now() + std::chrono::milliseconds (requestDeadlineMs);

                    if (ok && peerIsThisUser (peer->pipe.h, true) && peer->read())
                        peers.push_back (std::move (peer));
                }
            }

            for (auto& p : peers)
                p->cancel();

            if (waiting.valid())
            {
                DWORD unused = 0;
                CancelIoEx (waiting.h, &connecting);
                GetOverlappedResult (waiting.h, &connecting, &unused, TRUE);
            }
        }

        ~Impl()
        {
            if (thread.joinable())
            {
                SetEvent (stop.h);
                thread.join();
            }
        }
    };

    CommandListener::CommandListener (const juce::String& name) : impl (std::make_unique<Impl>())
    {
        impl->path = pipeName (name);
    }

    CommandListener::~CommandListener() = default;

    juce::Result CommandListener::start (Handler onRequest)
    {
        if (impl->path.empty() || ! impl->makeSecurity())
            return juce::Result::fail (juce::String::fromUTF8 ("não foi possível saber quem é o usuário desta sessão"));

        // Only the holder of the single-instance lock listens: one already there is someone else's.
        if (! impl->listenOnce())
            return juce::Result::fail (juce::String::fromUTF8 ("o canal de comandos já existe ou não pôde ser aberto (erro ")
                                       + juce::String ((int) GetLastError()) + ")");

        impl->thread = std::thread ([self = impl.get(), handler = std::move (onRequest)] { self->listen (handler); });
        return juce::Result::ok();
    }
}
