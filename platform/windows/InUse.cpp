#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <restartmanager.h>

// Windows refuses to rename a folder while a host holds a file inside it open,
// which is how a loaded plug-in shows. Wine allows that rename, so the files are
// also opened with no sharing first: a held one answers ERROR_SHARING_VIOLATION.
namespace platform
{
    namespace
    {
        bool isHeld (const juce::File& file)
        {
            const auto path = windows::longPath (file);
            // Deletion is what a loaded module's section refuses; sharing nothing finds an open handle.
            auto handle = CreateFileW (path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

            if (handle != INVALID_HANDLE_VALUE)
            {
                CloseHandle (handle);
                return false;
            }

            const auto error = GetLastError();
            return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
        }

        // The Restart Manager names the process that holds a file; Wine's names none.
        FolderUser holderOf (const juce::File& file)
        {
            FolderUser user;
            DWORD session = 0;
            WCHAR key[CCH_RM_SESSION_KEY + 1] = {};

            if (RmStartSession (&session, 0, key) != ERROR_SUCCESS)
                return user;

            const auto path = windows::wide (file.getFullPathName());
            LPCWSTR files[] = { path.c_str() };
            RM_PROCESS_INFO processes[4] = {};
            UINT needed = 0, count = 4;
            DWORD reasons = 0;

            if (RmRegisterResources (session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS
                 && RmGetList (session, &needed, &count, processes, &reasons) == ERROR_SUCCESS && count > 0)
            {
                user.processId = (int) processes[0].Process.dwProcessId;
                user.programName = windows::fromWide (processes[0].strAppName);
            }

            RmEndSession (session);
            return user;
        }
    }

    std::vector<FolderUser> findFolderUsers (const juce::File& folder)
    {
        if (! folder.isDirectory())
        {
            if (folder.existsAsFile() && isHeld (folder))
                return { holderOf (folder) };

            return {};
        }

        // Junctions inside the bundle are entries, never folders to go into.
        for (const auto& entry : walkTree (folder).entries)
            if (entry.isRegular && isHeld (folder.getChildFile (entry.relativePath)))
                return { holderOf (folder.getChildFile (entry.relativePath)) };

        return {};
    }

    bool isInUse (const juce::File& folder)
    {
        return ! findFolderUsers (folder).empty();
    }

    // Windows has no atomic exchange of two folders: the caller's two renames do it.
    bool exchangePaths (const juce::File&, const juce::File&)
    {
        return false;
    }

    // MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces an entry, and
    // renames a link or junction itself, never what it points to.
    bool moveEntry (const juce::File& from, const juce::File& to)
    {
        const auto source = from.getFullPathName(), destination = to.getFullPathName();

        if (source == destination)
            return true;

        return MoveFileExW (windows::longPath (from).c_str(), windows::longPath (to).c_str(), 0) != 0;
    }
}
