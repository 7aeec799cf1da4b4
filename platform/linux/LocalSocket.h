#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/un.h>

/*  A Unix socket in a folder of the user's, for the two local talks between a window
    and a later start: the single instance's command line and the command channel.
    Both ask the kernel who is at the other end and talk only to their own user.
*/
namespace platform::local
{
    /** The socket address of a file; false when its path is too long for one. */
    [[nodiscard]] bool makeAddress (const juce::File& file, sockaddr_un& address);

    /** Whether the process at the other end of a connected socket runs as this user. */
    [[nodiscard]] bool peerIsThisUser (int fd);

    /** A folder of ours that no one else may enter, made so when it is missing: not a
        link, owned by this user, and closed to others (mode 0700, set when it was wider).
        False for anything else, which then must not be trusted with a socket. */
    [[nodiscard]] bool isPrivateFolder (const juce::File& folder);

    /** Connects to the socket file; -1 when no one listens there or the listener is
        not this user. */
    [[nodiscard]] int connectToThisUser (const juce::File& file, bool& someoneElseListens);

    /** How a peer's first message ends, how long it may be and how long it may take
        to arrive, all of it. */
    struct MessageRules
    {
        bool endsAtLineFeed = true; // else it ends where the peer stops sending
        size_t longest = 65536;
        int deadlineMs = 2000;
    };

    /** Listens on a socket file on a thread of its own until it is destroyed, which
        stops the thread and takes the file away. */
    class Listener
    {
    public:
        Listener();
        ~Listener();

        /** Binds the file (a socket left there is a crashed owner's and is replaced). */
        [[nodiscard]] juce::Result open (const juce::File& file, int backlog);

        /** Reads the first message of each connection from this user and hands it, with
            the descriptor (which onMessage then owns), to onMessage on the listening
            thread. Peers are read side by side, each against its own deadline, so a slow
            one holds up no other. A peer that sends no whole message in time, or one past
            the longest, is closed unheard; so is one of another user. */
        void start (MessageRules rules, std::function<void (int peer, std::string message)> onMessage);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
