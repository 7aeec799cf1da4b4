#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

namespace platform
{
    // juce::File opens for writing, which a folder refuses, shares with readers only,
    // which a host's loaded module refuses, and creates a missing file.
    bool setModificationTime (const juce::File& entry, juce::Time when)
    {
        auto handle = CreateFileW (windows::longPath (entry).c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        // 100 ns steps since 1601.
        const auto ticks = (ULONGLONG) (when.toMilliseconds() + 11644473600000LL) * 10000ULL;
        FILETIME time { (DWORD) ticks, (DWORD) (ticks >> 32) };
        const bool ok = SetFileTime (handle, nullptr, nullptr, &time) != 0;
        CloseHandle (handle);
        return ok;
    }
}
