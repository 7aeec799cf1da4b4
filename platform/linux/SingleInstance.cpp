#include "platform/Platform.h"
#include "platform/linux/LocalSocket.h"
#include "base/TextDecoding.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>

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
        std::unique_ptr<local::Listener> listener;

        juce::File socketFile() const { return folder.getChildFile ("instance.sock"); }

        /** Reads what one later start sends: its command line, then the end of the talk. */
        static juce::String readCommandLine (int peer)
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

            return textFromBytes (received.getData(), received.getSize());
        }

        ~Impl()
        {
            listener.reset();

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

        auto listener = std::make_unique<local::Listener>();

        if (! listener->open (impl->socketFile(), 4))
            return true; // no socket: this instance runs, later starts cannot hand over

        listener->start ([callback = onOtherInstance] (int peer)
        {
            const auto commandLine = Impl::readCommandLine (peer);
            close (peer);

            if (callback != nullptr)
                callback (commandLine);
        });

        impl->listener = std::move (listener);
        return true;
    }

    bool SingleInstance::handOver (const juce::String& commandLine)
    {
        sockaddr_un address {};

        if (! local::makeAddress (impl->socketFile(), address))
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
