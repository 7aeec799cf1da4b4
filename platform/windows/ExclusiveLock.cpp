#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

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

        // As the outside-file door checks: a reparse point is opened as itself and
        // refused, and only an entry on disk (no pipe, no device) of the kind asked for
        // is locked.
        OutsideRefusal refusalOf (HANDLE handle, bool isFolder)
        {
            BY_HANDLE_FILE_INFORMATION info {};

            if (GetFileType (handle) != FILE_TYPE_DISK)
                return OutsideRefusal::notRegular;

            if (! GetFileInformationByHandle (handle, &info))
                return OutsideRefusal::unreadable;

            if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                return OutsideRefusal::link;

            if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != isFolder)
                return OutsideRefusal::notRegular;

            return OutsideRefusal::none;
        }
    }

    struct ExclusiveLock::Impl
    {
        juce::File file;
        HANDLE handle = INVALID_HANDLE_VALUE;
    };

    ExclusiveLock::ExclusiveLock (const juce::File& lockFile) : impl (std::make_unique<Impl>())
    {
        impl->file = lockFile;
    }

    ExclusiveLock::~ExclusiveLock()
    {
        release();
    }

    bool ExclusiveLock::tryAcquire()
    {
        if (held)
            return true;

        if (impl->handle == INVALID_HANDLE_VALUE)
        {
            const auto path = windows::longPath (impl->file);
            const auto attributes = GetFileAttributesW (path.c_str());
            const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

            const auto refusal = refusalOf (opened, isFolder);

            if (refusal != OutsideRefusal::none)
            {
                CloseHandle (opened);
                reportOutsideRefusal (impl->file, refusal, 0);
                return false;
            }

            impl->handle = opened;

            if (isFolder)
            {
                held = true;
                return true;
            }
        }

        OVERLAPPED at {};
        at.OffsetHigh = lockOffsetHigh;
        held = LockFileEx (impl->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
        return held;
    }

    void ExclusiveLock::release()
    {
        if (impl->handle != INVALID_HANDLE_VALUE)
        {
            // Closing the handle drops the lock.
            CloseHandle (impl->handle);
            impl->handle = INVALID_HANDLE_VALUE;
        }

        held = false;
    }

    bool ExclusiveLock::couldOpen() const noexcept
    {
        return impl->handle != INVALID_HANDLE_VALUE;
    }
}
