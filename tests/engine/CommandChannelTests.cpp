#include "common/TestSupport.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using testing_support::ScopedTestHome;

// The tests that reach the socket itself, or act as another user, are Linux's own:
// Wine has one user, and its pipes are reached through the channel only.
#if ! JUCE_WINDOWS
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
    const char* const name = "vessa-test";

#if ! JUCE_WINDOWS
    juce::File channelFolder() { return platform::userRuntimeHome().getChildFile (name); }
    juce::File socketFile() { return channelFolder().getChildFile ("commands.sock"); }

    int modeOf (const juce::File& f)
    {
        struct stat facts
        {};
        return stat (f.getFullPathName().toRawUTF8(), &facts) == 0 ? (int) (facts.st_mode & 07777) : -1;
    }
#endif

    /** What the listener handed over: the requests and their channels, as they came. */
    struct Arrivals
    {
        platform::CommandListener::Handler handler()
        {
            return [this] (const juce::String& request, std::shared_ptr<platform::CommandChannel> channel) {
                std::lock_guard<std::mutex> guard (lock);
                requests.add (request);
                channels.push_back (std::move (channel));
                arrived.notify_all();
            };
        }

        bool waitFor (int count)
        {
            std::unique_lock<std::mutex> guard (lock);
            return arrived.wait_for (guard, std::chrono::seconds (10), [&] { return requests.size() >= count; });
        }

        std::mutex lock;
        std::condition_variable arrived;
        juce::StringArray requests;
        std::vector<std::shared_ptr<platform::CommandChannel>> channels;
    };

#if ! JUCE_WINDOWS
    /** A child process that runs as another user (nobody) and reports 0 on success. */
    template <typename Body>
    int runAsAnotherUser (Body body)
    {
        const auto child = fork();

        if (child == 0)
        {
            if (setgid (65534) != 0 || setuid (65534) != 0)
                _exit (90);

            _exit (body());
        }

        int status = 0;
        waitpid (child, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : 99;
    }
#endif
}

TEST (CommandChannel, LinesGoBothWaysUntilOneEndCloses)
{
    ScopedTestHome home;
    Arrivals arrivals;
    platform::CommandListener listener (name);
    ASSERT_TRUE (listener.start (arrivals.handler()).wasOk());

#if ! JUCE_WINDOWS
    // Only the user may enter the folder the socket is in.
    EXPECT_EQ (modeOf (channelFolder()), 0700);
#endif

    auto command = platform::CommandChannel::connect (name);
    ASSERT_NE (command, nullptr);

    const auto request = juce::String::fromUTF8 ("{\"argumentos\": [\"instalar\", \"órbita\"]}");
    ASSERT_TRUE (command->send (request));
    ASSERT_TRUE (arrivals.waitFor (1));
    EXPECT_EQ (arrivals.requests[0], request);

    // An answer far larger than the socket's buffer arrives whole, in order.
    const auto big = juce::String::repeatedString ("x", 1 << 20);
    auto& window = *arrivals.channels[0];
    std::thread answering ([&] {
        EXPECT_TRUE (window.send ("primeira"));
        EXPECT_TRUE (window.send (big));
        EXPECT_TRUE (window.send (""));
        window.close();
    });

    EXPECT_EQ (command->receive(), std::optional<juce::String> ("primeira"));
    EXPECT_EQ (command->receive(), std::optional<juce::String> (big));
    EXPECT_EQ (command->receive(), std::optional<juce::String> (""));
    EXPECT_EQ (command->receive(), std::nullopt);
    answering.join();

    // Sending to a side that has gone fails instead of blocking.
    EXPECT_FALSE (window.send ("tarde demais"));
}

TEST (CommandChannel, PeersThatSayNothingOrTooMuchAreClosedUnheardAndHoldUpNoOther)
{
    ScopedTestHome home;
    Arrivals arrivals;
    platform::CommandListener listener (name);
    ASSERT_TRUE (listener.start (arrivals.handler()).wasOk());

    // Forty that connect and say nothing, and one whose request is past the longest.
    std::vector<std::unique_ptr<platform::CommandChannel>> silent;

    for (int i = 0; i < 40; ++i)
    {
        silent.push_back (platform::CommandChannel::connect (name));
        ASSERT_NE (silent.back(), nullptr);
    }

    auto tooLong = platform::CommandChannel::connect (name);
    ASSERT_NE (tooLong, nullptr);
    [[maybe_unused]] const auto sent = tooLong->send (juce::String::repeatedString ("x", 70 * 1024));

    // Sent while the others still hold on: it is heard at once.
    const auto started = std::chrono::steady_clock::now();
    auto command = platform::CommandChannel::connect (name);
    ASSERT_NE (command, nullptr);
    ASSERT_TRUE (command->send ("{\"argumentos\": [\"lista\"]}"));
    ASSERT_TRUE (arrivals.waitFor (1));
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (2500));

    // The others are closed on, unanswered: the long one at once, the silent ones when their time is up.
    EXPECT_EQ (tooLong->receive(), std::nullopt);

    for (auto& s : silent)
        EXPECT_EQ (s->receive(), std::nullopt);

    EXPECT_EQ (arrivals.requests, juce::StringArray ("{\"argumentos\": [\"lista\"]}"));
}

TEST (CommandChannel, NoListenerMeansNoChannel)
{
    ScopedTestHome home;
    EXPECT_EQ (platform::CommandChannel::connect (name), nullptr);

    {
        Arrivals arrivals;
        platform::CommandListener listener (name);
        ASSERT_TRUE (listener.start (arrivals.handler()).wasOk());
#if ! JUCE_WINDOWS
        EXPECT_TRUE (socketFile().exists());
#endif
    }

    // A listener that has gone takes its socket with it...
#if ! JUCE_WINDOWS
    EXPECT_FALSE (socketFile().exists());
#endif
    EXPECT_EQ (platform::CommandChannel::connect (name), nullptr);

#if ! JUCE_WINDOWS
    // ...and one that crashed leaves a socket no one listens on; the next listener takes its place.
    {
        const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = socketFile().getFullPathName().toStdString();
        std::memcpy (address.sun_path, path.c_str(), path.size());
        ASSERT_EQ (bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        close (fd);
    }

    EXPECT_EQ (platform::CommandChannel::connect (name), nullptr);
#endif

    Arrivals arrivals;
    platform::CommandListener listener (name);
    ASSERT_TRUE (listener.start (arrivals.handler()).wasOk());
    auto command = platform::CommandChannel::connect (name);
    ASSERT_NE (command, nullptr);
    EXPECT_TRUE (command->send ("{}"));
    EXPECT_TRUE (arrivals.waitFor (1));
}

#if ! JUCE_WINDOWS
TEST (CommandChannel, PeersThatDripOrStallHoldUpNoOther)
{
    ScopedTestHome home;
    Arrivals arrivals;
    platform::CommandListener listener (name);
    ASSERT_TRUE (listener.start (arrivals.handler()).wasOk());

    // One byte every second, never a whole line: the peer is closed once its time is up.
    const int slow = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile().getFullPathName().toStdString();
    std::memcpy (address.sun_path, path.c_str(), path.size());
    ASSERT_EQ (connect (slow, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    std::atomic<bool> closedOnIt { false };
    std::thread dripping ([slow, &closedOnIt] {
        for (int i = 0; i < 30 && ! closedOnIt; ++i)
        {
            if (send (slow, "[", 1, MSG_NOSIGNAL) != 1)
                break;

            pollfd readable { slow, POLLIN, 0 };

            if (poll (&readable, 1, 1000) > 0)
            {
                char c = 0;
                closedOnIt = read (slow, &c, 1) <= 0;
            }
        }
    });

    // Forty more that sent a byte and stopped: they are read side by side with everyone else.
    std::vector<int> stalled;

    for (int i = 0; i < 40; ++i)
    {
        stalled.push_back (socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ (connect (stalled.back(), reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ASSERT_EQ (send (stalled.back(), "{", 1, MSG_NOSIGNAL), 1);
    }

    // Sent while the slow ones still hold on: it is heard at once.
    const auto started = std::chrono::steady_clock::now();
    auto command = platform::CommandChannel::connect (name);
    ASSERT_NE (command, nullptr);
    ASSERT_TRUE (command->send ("{\"argumentos\": [\"lista\"]}"));
    ASSERT_TRUE (arrivals.waitFor (1));
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (2500));

    dripping.join();
    close (slow);

    for (auto fd : stalled)
        close (fd);
    EXPECT_TRUE (closedOnIt);
    EXPECT_EQ (arrivals.requests, juce::StringArray ("{\"argumentos\": [\"lista\"]}"));
}

TEST (CommandChannel, AFolderOthersMayEnterIsClosedAndOneOfAnotherUserRefused)
{
    ScopedTestHome home;
    ASSERT_TRUE (channelFolder().createDirectory());
    chmod (channelFolder().getFullPathName().toRawUTF8(), 0777);

    {
        Arrivals arrivals;
        platform::CommandListener listener (name);
        ASSERT_TRUE (listener.start (arrivals.handler()).wasOk());
        EXPECT_EQ (modeOf (channelFolder()), 0700);
    }

    if (geteuid() != 0)
        GTEST_SKIP() << "giving the folder to another user needs the superuser";

    ASSERT_EQ (chown (channelFolder().getFullPathName().toRawUTF8(), 65534, 65534), 0);
    Arrivals arrivals;
    platform::CommandListener listener (name);
    EXPECT_TRUE (listener.start (arrivals.handler()).failed());
}

TEST (CommandChannel, AnotherUserIsTurnedAwayOnBothEnds)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs the superuser";

    ScopedTestHome home;
    Arrivals arrivals;
    auto listener = std::make_unique<platform::CommandListener> (name);
    ASSERT_TRUE (listener->start (arrivals.handler()).wasOk());

    // Opened up as far as file modes go, so that only the peer check stands in the way.
    const auto runtime = platform::userRuntimeHome();
    for (auto f : { home.root(), runtime, channelFolder(), socketFile() })
        chmod (f.getFullPathName().toRawUTF8(), 0777);

    // The window hears nothing from a command of another user: its request is dropped unread.
    // The child only makes system calls: another thread may hold the allocator's lock as it forks.
    const auto path = socketFile().getFullPathName().toStdString();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.c_str(), path.size());

    const auto raw = runAsAnotherUser ([&address] {
        const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
        timeval patience { 10, 0 };
        setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof (patience));

        if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            return 2;

        // The window may have closed on it before this is sent: a plain write would die of SIGPIPE.
        const char request[] = "{\"argumentos\": [\"remover\", \"zelvor-gate\"]}\n";
        [[maybe_unused]] auto sent = send (fd, request, sizeof (request) - 1, MSG_NOSIGNAL);
        char c = 0;
        const auto n = read (fd, &c, 1);
        return n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 3; // closed on it, unanswered
    });
    EXPECT_EQ (raw, 0);

    // A command does not talk to a "window" of another user either.
    listener = nullptr;
    int ready[2] {};
    ASSERT_EQ (pipe (ready), 0);
    const auto impostor = fork();

    if (impostor == 0)
    {
        close (ready[0]);

        if (setgid (65534) != 0 || setuid (65534) != 0)
            _exit (90);

        const int fd = socket (AF_UNIX, SOCK_STREAM, 0);

        if (bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || listen (fd, 4) != 0)
            _exit (91);

        chmod (address.sun_path, 0777);
        [[maybe_unused]] auto n = write (ready[1], "r", 1);
        const int peer = accept (fd, nullptr, nullptr);
        char buffer[256];
        [[maybe_unused]] auto got = read (peer, buffer, sizeof (buffer));
        _exit (0);
    }

    close (ready[1]);
    char c = 0;
    ASSERT_EQ (read (ready[0], &c, 1), 1);
    close (ready[0]);

    EXPECT_EQ (platform::CommandChannel::connect (name), nullptr);

    int status = 0;
    waitpid (impostor, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_TRUE (arrivals.requests.isEmpty());
}
#endif
