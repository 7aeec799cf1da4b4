#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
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

    /** Listens on a socket file on a thread of its own until it is destroyed, which
        stops the thread and takes the file away. */
    class Listener
    {
    public:
        Listener();
        ~Listener();

        /** Binds the file (a socket left there is a crashed owner's and is replaced). */
        [[nodiscard]] juce::Result open (const juce::File& file, int backlog);

        /** Hands each connection from this user to onPeer on the listening thread;
            onPeer owns the descriptor it is given. Others are closed unheard. */
        void start (std::function<void (int peer)> onPeer);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
