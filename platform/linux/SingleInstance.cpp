#include "platform/Platform.h"
#include "platform/linux/LocalSocket.h"
#include "base/TextDecoding.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

/*  JUCE 7 does not hand a second instance's command line over on Linux, so the
    client does it itself: an flock()ed lock file says who runs, and a Unix socket
    beside it (in a folder only the user can enter) carries the command line.
    Both ends ask the kernel who the other is. A folder, lock or listener that is not
    this user's is no instance of ours: the command line (which may hold a password)
    is never sent there, and this start runs as the only one.
*/
namespace platform
{
    struct SingleInstance::Impl
    {
        juce::File folder;
        int lockFd = -1;
        std::unique_ptr<local::Listener> listener;

        juce::File socketFile() const { return folder.getChildFile ("instance.sock"); }

        /** A later start's connection to the running instance, checked to be ours. */
        int peerFd = -1;

        ~Impl()
        {
            listener.reset();

            for (auto fd : { lockFd, peerFd })
                if (fd >= 0)
                    close (fd);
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
        if (! local::isPrivateFolder (impl->folder))
            return true; // another user's folder, or a link: nothing of ours runs there

        auto lockPath = impl->folder.getChildFile ("instance.lock").getFullPathName();
        impl->lockFd = open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);

        if (impl->lockFd < 0)
            return true;

        struct stat facts
        {};

        if (fstat (impl->lockFd, &facts) != 0 || ! S_ISREG (facts.st_mode) || facts.st_uid != geteuid())
        {
            close (impl->lockFd);
            impl->lockFd = -1;
            return true;
        }

        if (flock (impl->lockFd, LOCK_EX | LOCK_NB) != 0)
        {
            close (impl->lockFd);
            impl->lockFd = -1;

            // Whoever holds the lock must also be this user at the socket, or it is not ours.
            bool someoneElseListens = false;
            impl->peerFd = local::connectToThisUser (impl->socketFile(), someoneElseListens);
            return someoneElseListens;
        }

        auto listener = std::make_unique<local::Listener>();

        if (! listener->open (impl->socketFile(), 4))
            return true; // no socket: this instance runs, later starts cannot hand over

        // A command line is short; anything past 64 KiB is not one.
        const local::MessageRules rules { false, 65536, 2000 };

        listener->start (rules, [callback = onOtherInstance] (int peer, std::string commandLine)
        {
            close (peer);

            if (callback != nullptr)
                callback (textFromBytes (commandLine.data(), commandLine.size()));
        });

        impl->listener = std::move (listener);
        return true;
    }

    bool SingleInstance::handOver (const juce::String& commandLine)
    {
        if (impl->peerFd < 0)
        {
            bool someoneElseListens = false;
            impl->peerFd = local::connectToThisUser (impl->socketFile(), someoneElseListens);
        }

        if (impl->peerFd < 0)
            return false;

        const auto text = commandLine.toStdString();
        const bool ok = text.empty() || send (impl->peerFd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t) text.size();
        close (impl->peerFd);
        impl->peerFd = -1;
        return ok;
    }
}
