#include "platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// How this copy of the client was installed, and the hand-over to the program
// that replaces it: the installer runs in a detached waiter that starts the new
// version once the installer has ended and this process has gone.

namespace platform
{
    namespace
    {
        /** An argument vector as execve wants it, built before any fork. */
        struct Argv
        {
            explicit Argv (const juce::StringArray& arguments)
            {
                for (auto& a : arguments)
                    storage.push_back (a.toStdString());

                for (auto& s : storage)
                    pointers.push_back (s.data());

                pointers.push_back (nullptr);
            }

            char* const* get() const noexcept { return pointers.data(); }

            std::vector<std::string> storage;
            std::vector<char*> pointers;
        };

        void closeFrom (unsigned int first, unsigned int last = ~0U)
        {
            if (first <= last)
                syscall (SYS_close_range, first, last, 0);
        }

        // A forked child of a threaded process may only make async-signal-safe calls
        // until it execs: everything below is read(), write(), fork(), execve() and friends.
        void resetSignals()
        {
            struct sigaction defaults
            {};
            defaults.sa_handler = SIG_DFL;

            for (int s = 1; s < NSIG; ++s)
                if (s != SIGKILL && s != SIGSTOP)
                    sigaction (s, &defaults, nullptr);

            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);
        }

        void writeError (int fd, int error)
        {
            while (write (fd, &error, sizeof (error)) < 0 && errno == EINTR)
            {
            }
        }

        /** 0 when the other end closed without a word (the exec went through), else the errno sent. */
        int readError (int fd)
        {
            int error = 0;
            ssize_t n;

            while ((n = read (fd, &error, sizeof (error))) < 0 && errno == EINTR)
            {
            }

            return n == (ssize_t) sizeof (error) ? error : 0;
        }

        double monotonicMs()
        {
            timespec t {};
            clock_gettime (CLOCK_MONOTONIC, &t);
            return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
        }

        [[noreturn]] void runWaiter (int report, pid_t client, const Argv& install, const Argv& relaunch, int outliveMs)
        {
            setsid();
            resetSignals();

            // Only the standard streams and the report pipe stay open.
            if (report != 3)
            {
                dup2 (report, 3);
                report = 3;
            }

            closeFrom (4);

            int inner[2];

            if (pipe2 (inner, O_CLOEXEC) != 0)
            {
                writeError (report, errno);
                _exit (1);
            }

            const pid_t installer = fork();

            if (installer < 0)
            {
                writeError (report, errno);
                _exit (1);
            }

            if (installer == 0)
            {
                close (report);
                close (inner[0]);
                execve (install.get()[0], install.get(), environ);
                writeError (inner[1], errno);
                _exit (127);
            }

            close (inner[1]);

            if (const int error = readError (inner[0]); error != 0)
            {
                writeError (report, error);
                _exit (1);
            }

            close (inner[0]);
            close (report); // the client reads the end of the pipe: the installer started

            int status = 0;

            while (waitpid (installer, &status, 0) < 0 && errno == EINTR)
            {
            }

            // The new version must not find the old one still running (it would hand
            // itself over to it and end), so wait until the client has gone, for a while.
            const auto deadline = monotonicMs() + outliveMs;

            while (getppid() == client && monotonicMs() < deadline)
            {
                timespec pause { 0, 50 * 1000 * 1000 };
                nanosleep (&pause, nullptr);
            }

            execve (relaunch.get()[0], relaunch.get(), environ);
            _exit (127);
        }
    }

    //==============================================================================
    juce::File findProgram (const juce::String& name)
    {
        if (name.isEmpty())
            return {};

        if (name.containsChar ('/'))
        {
            juce::File file (name);
            return access (file.getFullPathName().toRawUTF8(), X_OK) == 0 ? file : juce::File();
        }

        const auto* path = std::getenv ("PATH");

        for (auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", ""))
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (name);

            if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    bool isOwnedBySystemPackage (const juce::File& file)
    {
        const auto query = findProgram ("dpkg-query");

        if (query == juce::File() || ! file.existsAsFile())
            return false;

        // Every file dpkg installed is listed by its path; the answer itself is not needed.
        Argv argv ({ query.getFullPathName(), "--search", file.getFullPathName() });

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);

        for (int fd : { 0, 1, 2 })
            posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

        posix_spawn_file_actions_addclosefrom_np (&actions, 3);

        pid_t pid = 0;
        const int error = posix_spawn (&pid, argv.get()[0], &actions, nullptr, argv.get(), environ);
        posix_spawn_file_actions_destroy (&actions);

        if (error != 0)
            return false;

        int status = 0;

        while (waitpid (pid, &status, 0) < 0)
            if (errno != EINTR)
                return false;

        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    InstallFacts installFactsOf (const juce::File& executable)
    {
        InstallFacts facts;
        facts.ownedByPackage = isOwnedBySystemPackage (executable);
        facts.canAuthorise = findProgram ("pkexec") != juce::File();
        facts.folderWritable = executable.getParentDirectory().hasWriteAccess() && executable.hasWriteAccess();
        return facts;
    }

    bool isSystemPackageFile (const juce::File& file)
    {
        return file.hasFileExtension (".deb");
    }

    juce::StringArray packageInstallCommand (const juce::File& package)
    {
        return { "pkexec", "apt-get", "install", "--reinstall", "-y", package.getFullPathName() };
    }

    juce::StringArray clientInstallerSwitches()
    {
        return {};
    }

    // A Linux installer takes none of Windows' switches, and starts what it installed itself.
    bool startClientInstaller (const juce::File& installer, const juce::StringArray&)
    {
        return makeExecutable (installer) && startDetached (installer, {});
    }

    bool startInstallThenRelaunch (const juce::StringArray& install, const juce::StringArray& relaunch,
                                   int outliveTimeoutMs, int& errorCode)
    {
        errorCode = 0;

        const auto installer = findProgram (install[0]);
        const auto program = findProgram (relaunch[0]);

        if (installer == juce::File() || program == juce::File())
        {
            errorCode = ENOENT;
            return false;
        }

        auto installArgs = install;
        installArgs.set (0, installer.getFullPathName());
        auto relaunchArgs = relaunch;
        relaunchArgs.set (0, program.getFullPathName());

        const Argv installArgv (installArgs), relaunchArgv (relaunchArgs);

        int report[2];

        if (pipe2 (report, O_CLOEXEC) != 0)
        {
            errorCode = errno;
            return false;
        }

        const pid_t client = getpid();
        const pid_t waiter = fork();

        if (waiter < 0)
        {
            errorCode = errno;
            close (report[0]);
            close (report[1]);
            return false;
        }

        if (waiter == 0)
        {
            close (report[0]);
            runWaiter (report[1], client, installArgv, relaunchArgv, outliveTimeoutMs);
        }

        close (report[1]);
        errorCode = readError (report[0]);
        close (report[0]);

        // The waiter becomes the relaunched program; collect it should it end while we run.
        try
        {
            std::thread ([waiter] {
                int status = 0;

                while (waitpid (waiter, &status, 0) < 0 && errno == EINTR)
                {
                }
            }).detach();
        }
        catch (const std::system_error&)
        {
        }

        return errorCode == 0;
    }
}
