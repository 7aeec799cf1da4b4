#pragma once

#include "platform/Platform.h"

#include <sys/types.h>

// The door's open, for the Linux bodies that need the descriptor itself (the token
// key, the locks).
namespace platform::door
{
    struct OpenedOutside
    {
        int fd = -1;                // open, blocking again, when refusal is none
        OutsideRefusal refusal = OutsideRefusal::missing;
        juce::int64 size = 0;
        mode_t mode = 0;
        uid_t owner = 0;
    };

    /** Opens path with flags plus O_NOFOLLOW, O_NONBLOCK (cleared once the entry is
        known to be a regular file), O_CLOEXEC and O_NOCTTY. Refuses anything but a
        regular file (or a folder, when folderAllowed), and with mustBeOwn an entry
        of another user. With O_CREAT in flags a missing file is made with mode 0600. */
    OpenedOutside openOutsideDescriptor (const char* path, int flags, bool mustBeOwn, bool folderAllowed);
}
