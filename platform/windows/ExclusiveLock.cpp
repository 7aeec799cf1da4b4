#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <fcntl.h>
#include <io.h>

// The lock belongs to the handle, so two locks of one process exclude each other as
// two processes do, and the system lets go when the process ends, however it ends.
// A file takes a byte-range lock far past its end, which no reader or writer meets.
// A folder cannot be byte-locked: its handle asks to add entries while sharing that
// right with no one, so a second locker's open fails; listing, creating files inside,
// renaming and deleting stay open to everyone.
namespace platform
{
    namespace
    {
        constexpr DWORD lockOffsetHigh = 0x7fffffff;

        HANDLE handleOf (int descriptor)
        {
            return descriptor >= 0 ? (HANDLE) _get_osfhandle (descriptor) : INVALID_HANDLE_VALUE;
        }
    }

    ExclusiveLock::ExclusiveLock (const juce::File& lockFile) : file (lockFile) {}

    ExclusiveLock::~ExclusiveLock()
    {
        release();
    }

    bool ExclusiveLock::tryAcquire()
    {
        if (held)
            return true;

        const auto path = windows::longPath (file);
        const auto attributes = GetFileAttributesW (path.c_str());
        const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

        if (handle < 0)
        {
            HANDLE opened = INVALID_HANDLE_VALUE;

            if (isFolder)
                opened = CreateFileW (path.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            else
                opened = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

            if (opened == INVALID_HANDLE_VALUE)
            {
                // For a folder, a sharing violation is the other holder's lock.
                return false;
            }

            handle = _open_osfhandle ((intptr_t) opened, _O_RDONLY);

            if (handle < 0)
            {
                CloseHandle (opened);
                return false;
            }

            if (isFolder)
            {
                held = true;
                return true;
            }
        }

        OVERLAPPED at {};
        at.OffsetHigh = lockOffsetHigh;
        held = LockFileEx (handleOf (handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
        return held;
    }

    void ExclusiveLock::release()
    {
        if (handle >= 0)
        {
            // Closing the handle drops the lock.
            _close (handle);
            handle = -1;
        }

        held = false;
    }
}
