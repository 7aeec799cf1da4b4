#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

// Files that must survive a power cut. NTFS journals a folder's list of names
// itself, so only file contents are flushed.
namespace platform
{
    namespace
    {
        bool isLinkOrJunction (const juce::File& entry)
        {
            const auto attributes = GetFileAttributesW (windows::longPath (entry).c_str());
            return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        }

        // Read-only files and folders refuse deletion on Windows; this user's own are made writable first.
        void clearReadOnly (const std::wstring& path)
        {
            const auto attributes = GetFileAttributesW (path.c_str());

            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
                SetFileAttributesW (path.c_str(), attributes & ~(DWORD) FILE_ATTRIBUTE_READONLY);
        }

        [[nodiscard]] bool removeEntry (const juce::File& entry)
        {
            const auto path = windows::longPath (entry);
            const auto attributes = GetFileAttributesW (path.c_str());

            if (attributes == INVALID_FILE_ATTRIBUTES)
                return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;

            clearReadOnly (path);

            // A link or junction to a folder goes as itself; what it points to stays.
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            {
                // One level of a real folder: a link or junction is never entered.
                if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                    for (const auto& child : juce::RangedDirectoryIterator (entry, false, "*",
                                                                           juce::File::findFilesAndDirectories))
                        if (! removeEntry (child.getFile()))
                            return false;

                return RemoveDirectoryW (path.c_str()) != 0;
            }

            return DeleteFileW (path.c_str()) != 0;
        }
    }

    bool flushToDisk (const juce::File& item)
    {
        const auto path = windows::longPath (item);
        const auto attributes = GetFileAttributesW (path.c_str());

        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;

        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return true;

        auto handle = CreateFileW (path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        const bool ok = FlushFileBuffers (handle) != 0;
        CloseHandle (handle);
        return ok;
    }

    bool flushTreeToDisk (const juce::File& folder, const std::function<bool()>& shouldStop)
    {
        bool ok = true;

        // One level at a time, and a link or junction is flushed as itself, never entered.
        if (! isLinkOrJunction (folder))
            for (const auto& child : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            {
                if (shouldStop != nullptr && shouldStop())
                    return false;

                ok = (child.isDirectory() ? flushTreeToDisk (child.getFile(), shouldStop) : flushToDisk (child.getFile())) && ok;
            }

        return flushToDisk (folder) && ok;
    }

    bool deleteTree (const juce::File& entry)
    {
        return removeEntry (entry);
    }

    bool copyEntry (const juce::File& from, const juce::File& to)
    {
        const auto source = windows::longPath (from), destination = windows::longPath (to);
        const auto attributes = GetFileAttributesW (source.c_str());

        // Files and links only; a link is copied as a link.
        if (attributes == INVALID_FILE_ATTRIBUTES
            || ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0))
            return false;

        BOOL cancel = FALSE;

        if (! CopyFileExW (source.c_str(), destination.c_str(), nullptr, nullptr, &cancel,
                           COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_COPY_SYMLINK))
            return false;

        // A link has no contents of its own to flush.
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || flushToDisk (to);
    }

    namespace
    {
        [[nodiscard]] bool copyFolder (const juce::File& from, const juce::File& to)
        {
            const auto walk = walkTree (from);

            if (! walk.complete || ! CreateDirectoryW (windows::longPath (to).c_str(), nullptr))
                return false;

            // Depth first, a folder before what it holds.
            for (const auto& entry : walk.entries)
            {
                const auto target = to.getChildFile (entry.relativePath);

                if (entry.isFolder ? ! CreateDirectoryW (windows::longPath (target).c_str(), nullptr)
                                   : ! copyEntry (from.getChildFile (entry.relativePath), target))
                    return false;
            }

            return true;
        }
    }

    bool moveToAnyFolder (const juce::File& from, const juce::File& to)
    {
        const auto source = windows::longPath (from), destination = windows::longPath (to);

        if (GetFileAttributesW (destination.c_str()) != INVALID_FILE_ATTRIBUTES)
            return false;

        // A rename on one volume; a file MoveFileEx copies across volumes itself.
        if (MoveFileExW (source.c_str(), destination.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
            return true;

        if (! from.isDirectory() || isLinkOrJunction (from))
            return false;

        // A folder on another volume: a copy written to disk, then the original goes. Links
        // and junctions inside it are copied as themselves, never what they point to.
        if (! copyFolder (from, to) || ! flushTreeToDisk (to))
        {
            (void) removeEntry (to);   // best effort: the original is whole either way
            return false;
        }

        return removeEntry (from);
    }
}
