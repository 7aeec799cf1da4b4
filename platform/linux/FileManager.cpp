#include "platform/Platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace platform
{
    bool openInFileManager (const juce::File& item)
    {
        if (item.getFullPathName().isEmpty() || ! item.exists())
            return false;

        const auto folder = item.isDirectory() ? item : item.getParentDirectory();

        // Paths come from the catalogue and from desktop entries, so they go to
        // xdg-open as an argument vector: quotes or "$(...)" in a name stay text.
        const std::string path = folder.getFullPathName().toStdString();
        char program[] = "xdg-open";
        char* const argv[] = { program, const_cast<char*> (path.c_str()), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);

        // Its own session and no share of our console: the test runs' output stays ours.
        for (int fd : { 0, 1, 2 })
            posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

        pid_t pid = 0;
        const int error = posix_spawnp (&pid, program, &actions, &attributes, argv, environ);

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);

        if (error != 0)
            return false;

        // Reaped in the background, so no zombie stays behind while the client runs.
        std::thread ([pid] { waitpid (pid, nullptr, 0); }).detach();
        return true;
    }
}
