/*
 * Starts programs with posix_spawn and either waits for their result or lets them run on their
 * own. SpawnRequest prepares the arguments, descriptors and signal state for both ways. runAndWait
 * polls through waitForExit, which can give up on a timeout or a stop check; startDetached returns
 * as soon as the program has started. A child that is no longer waited for goes to
 * reapInBackground, so that its exit status is still collected.
 */
#include "platform/Platform.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform
{
    //==============================================================================
    namespace
    {
        /** The argv and spawn attributes of one program start. */
        struct SpawnRequest
        {
            SpawnRequest (const juce::StringArray& arguments, bool newSession, bool quiet = false)
            {
                for (auto& a : arguments)
                    storage.push_back (a.toStdString());

                // A second loop, because push_back may move the strings while storage grows and
                // leave earlier pointers dangling. Storage must not change once argv is filled.
                for (auto& s : storage)
                    argv.push_back (s.data());

                argv.push_back (nullptr);

                posix_spawn_file_actions_init (&actions);
                // Only the standard streams reach the program, as with handles not inherited.
                posix_spawn_file_actions_addclosefrom_np (&actions, 3);

                // File actions run in the order they were added, so descriptors 0 to 2 are
                // replaced after those from 3 up are closed.
                if (quiet)
                    for (int fd : { 0, 1, 2 })
                        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

                posix_spawnattr_init (&attributes);
                sigset_t none, all;
                sigemptyset (&none);
                sigfillset (&all);
                // SIGKILL and SIGSTOP cannot be given another action, so they stay out of the set
                // to be reset.
                sigdelset (&all, SIGKILL);
                sigdelset (&all, SIGSTOP);
                // A blocked or ignored signal would otherwise stay so in the new program, which
                // might then not react to SIGTERM or SIGPIPE.
                posix_spawnattr_setsigmask (&attributes, &none);
                posix_spawnattr_setsigdefault (&attributes, &all);

                short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

                // A session of its own takes the program off this terminal, so Ctrl+C or a hangup
                // there does not reach it.
                if (newSession)
                    flags |= POSIX_SPAWN_SETSID;

                posix_spawnattr_setflags (&attributes, flags);
            }

            ~SpawnRequest()
            {
                posix_spawn_file_actions_destroy (&actions);
                posix_spawnattr_destroy (&attributes);
            }

            /** 0 and the pid, or the errno of the failed start. */
            int spawn (pid_t& pid)
            {
                // An empty argument list has no program name to look at below, so it fails like a
                // missing file.
                if (storage.empty() || storage.front().empty())
                    return ENOENT;

                // A bare name is looked up in PATH; anything with a slash is taken as it is.
                const bool search = storage.front().find ('/') == std::string::npos;
                return search ? posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ)
                              : posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
            }

            std::vector<std::string> storage;
            std::vector<char*> argv;
            posix_spawn_file_actions_t actions;
            posix_spawnattr_t attributes;
        };

        // Collects the exit status later, so a program left running never stays a zombie.
        void reapInBackground (pid_t pid)
        {
            try
            {
                // The thread captures only the pid by value, as it may outlive the caller's
                // objects.
                std::thread ([pid]
                {
                    int status = 0;

                    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
                    {
                    }
                }).detach();
            }
            catch (const std::system_error&)
            {
                // Without a thread to spare, the ended program stays a zombie until the client quits.
            }
        }

        // True means there is nothing left to wait for, false that the child still runs. With
        // block set, waitpid never gives 0, so the answer is always true.
        [[nodiscard]] bool collect (pid_t pid, int& status, bool block)
        {
            for (;;)
            {
                auto r = waitpid (pid, &status, block ? 0 : WNOHANG);

                if (r == pid)
                    return true;

                if (r == 0)
                    return false;

                if (errno != EINTR)
                {
                    // The status cannot be had, for instance because the child was already
                    // collected. Zero reads as a normal exit with code 0.
                    status = 0;
                    return true;
                }
            }
        }

        /** Waits for the child to end; false when the time ran out first. */
        enum class Waited
        {
            exited,
            timedOut,
            stopped
        };

        // How often a wait looks at its stop check.
        constexpr double stopPollMs = 50.0;

        // A negative timeout means no time limit. Only exited means the child was collected; after
        // timedOut or stopped it still runs and the caller must see to its collection.
        [[nodiscard]] Waited waitForExit (pid_t pid, int timeoutMs, int& status, const std::function<bool()>& shouldStop)
        {
            if (timeoutMs < 0 && shouldStop == nullptr)
                return collect (pid, status, true) ? Waited::exited : Waited::timedOut;

            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto deadline = timeoutMs < 0 ? std::numeric_limits<double>::max() : start + timeoutMs;
            // The descriptor becomes readable when the child ends, so poll wakes at once. If the
            // kernel refuses it, the loop falls back to short sleeps.
            const int pidFd = (int) syscall (SYS_pidfd_open, pid, 0);

            for (;;)
            {
                // Checked before the stop check and the deadline, so a child that has ended counts
                // as exited even when time is up. A timeout of 0 still gets this one look.
                if (collect (pid, status, false))
                {
                    if (pidFd >= 0)
                        close (pidFd);

                    return Waited::exited;
                }

                if (shouldStop != nullptr && shouldStop())
                {
                    if (pidFd >= 0)
                        close (pidFd);

                    return Waited::stopped;
                }

                auto left = deadline - juce::Time::getMillisecondCounterHiRes();

                if (left <= 0)
                    break;

                // This also tames the endless deadline: without a time limit there is always a
                // stop check here, so left drops to 50 and fits the int that poll takes.
                if (shouldStop != nullptr)
                    left = juce::jmin (left, stopPollMs);

                if (pidFd >= 0)
                {
                    pollfd p { pidFd, POLLIN, 0 };
                    // Rounded up, since 0.4 ms cut down to 0 would make poll return at once and
                    // the loop spin.
                    poll (&p, 1, (int) std::ceil (left));
                }
                else
                {
                    // In microseconds, at most 10 ms a turn: 25 ms left sleeps 10000, 3.2 ms left
                    // sleeps 3200.
                    usleep ((useconds_t) juce::jmin (10000.0, left * 1000.0));
                }
            }

            if (pidFd >= 0)
                close (pidFd);

            return Waited::timedOut;
        }
    }

    ProcessOutcome runAndWait (const juce::String& commandLine, int timeoutMs, const std::function<bool()>& shouldStop)
    {
        return runAndWait (splitCommandLine (commandLine), timeoutMs, shouldStop);
    }

    ProcessOutcome runAndWait (const juce::StringArray& argv, int timeoutMs, const std::function<bool()>& shouldStop)
    {
        SpawnRequest request (argv, false);
        pid_t pid = 0;

        if (auto error = request.spawn (pid); error != 0)
            return { ProcessOutcome::Kind::startFailed, error, 0 };

        int status = 0;

        if (const auto waited = waitForExit (pid, timeoutMs, status, shouldStop); waited != Waited::exited)
        {
            // The child is not killed; it runs on, and the thread takes over the waiting that has
            // ended here.
            reapInBackground (pid);
            return { waited == Waited::stopped ? ProcessOutcome::Kind::stopped : ProcessOutcome::Kind::timedOut, 0, 0 };
        }

        // As shells do it, a program ended by signal 9 gives 137, which keeps it apart from a
        // plain exit code of 9.
        if (WIFSIGNALED (status))
            return { ProcessOutcome::Kind::exited, 0, 128 + WTERMSIG (status) };

        return { ProcessOutcome::Kind::exited, 0, WIFEXITED (status) ? WEXITSTATUS (status) : 0 };
    }

    bool startDetached (const juce::File& program, const juce::StringArray& arguments)
    {
        // The full path doubles as argv[0], and its slash keeps spawn from searching PATH.
        juce::StringArray argv (program.getFullPathName());
        argv.addArray (arguments);
        return startDetached (argv, false);
    }

    bool startDetached (const juce::StringArray& argv, bool quiet)
    {
        SpawnRequest request (argv, true, quiet);
        pid_t pid = 0;

        // True says only that the program started; how it ends is not passed on.
        if (request.spawn (pid) != 0)
            return false;

        reapInBackground (pid);
        return true;
    }

    bool makeExecutable (const juce::File& file)
    {
        // The whole mode is replaced, not just the execute bits added: a file at 0600 becomes
        // readable and executable for everyone.
        return chmod (file.getFullPathName().toRawUTF8(), 0755) == 0;
    }
}
