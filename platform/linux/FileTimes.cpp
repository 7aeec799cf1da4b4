/*
 * Sets an entry's modification time, acting on a symbolic link itself rather than its target.
 */
#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform
{
    bool setModificationTime (const juce::File& entry, juce::Time when)
    {
        const auto ms = when.toMilliseconds();
        // The access time stays as it is; 1500 ms becomes 1 s and 500000000 ns.
        const timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) (ms / 1000), (long) (ms % 1000) * 1000000L } };
        return utimensat (AT_FDCWD, entry.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }
}
