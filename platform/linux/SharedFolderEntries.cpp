#include "platform/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Folders such as a shared VST3 folder may hold entries of other users; these calls
// say what an entry is and whether this user may move it.
namespace platform
{
    EntryFacts inspectEntry (const juce::File& entry)
    {
        EntryFacts facts;
        struct stat info;

        if (lstat (entry.getFullPathName().toRawUTF8(), &info) != 0)
            return facts;

        facts.exists = true;
        facts.isLink = S_ISLNK (info.st_mode);
        facts.isFolder = S_ISDIR (info.st_mode);
        facts.ownedByCurrentUser = info.st_uid == geteuid();
        return facts;
    }

    bool mayMoveOrDelete (const juce::File& entry)
    {
        const auto parent = entry.getParentDirectory().getFullPathName();
        const auto path = entry.getFullPathName();
        struct stat folder, item;

        if (stat (parent.toRawUTF8(), &folder) != 0 || lstat (path.toRawUTF8(), &item) != 0)
            return false;

        if (faccessat (AT_FDCWD, parent.toRawUTF8(), W_OK | X_OK, AT_EACCESS) != 0)
            return false;

        // In a sticky folder only the owner of an entry (or of the folder) may move it.
        const auto me = geteuid();

        if ((folder.st_mode & S_ISVTX) != 0 && item.st_uid != me && folder.st_uid != me)
            return false;

        // A folder that moves to another folder has its ".." rewritten.
        return ! S_ISDIR (item.st_mode) || faccessat (AT_FDCWD, path.toRawUTF8(), W_OK, AT_EACCESS) == 0;
    }

    PathLimits pathLimitsOf (const juce::File& folder)
    {
        PathLimits limits;
        const auto path = folder.getFullPathName();

        if (const auto name = pathconf (path.toRawUTF8(), _PC_NAME_MAX); name > 0)
            limits.longestName = (int) name;

        // The system's figure counts the closing NUL.
        if (const auto whole = pathconf (path.toRawUTF8(), _PC_PATH_MAX); whole > 1)
            limits.longestPath = (int) whole - 1;

        return limits;
    }
}
