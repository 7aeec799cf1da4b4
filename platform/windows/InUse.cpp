#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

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
            auto handle = CreateFileW (path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

            if (handle != INVALID_HANDLE_VALUE)
            {
                CloseHandle (handle);
                return false;
            }

            const auto error = GetLastError();
            return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        }
    }

    bool isInUse (const juce::File& folder)
    {
        if (! folder.isDirectory())
            return folder.existsAsFile() && isHeld (folder);

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            if (isHeld (entry.getFile()))
                return true;

        return false;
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
