/*
 * Writes an unpacked tree below one root folder: folders, files with their contents, and write
 * times. Each operation first sends its path through Impl::walkChain, which checks every part and,
 * when asked, creates missing folders. createFile hands out an Output that owns the file handle;
 * the caller writes blocks at given offsets and then calls finish to set the time and close.
 * Errors travel inside as Windows codes, where 0 means success, and become a juce::Result at the
 * public edge through outcomeOf.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

// Package contents are written below the folder in long-path form (\\?\...), one
// checked name at a time: a name Windows would read as a drive, a stream or a
// device is refused, and so is a link or junction met on the way.
namespace platform
{
    namespace
    {
        constexpr juce::int64 unixEpochIn100ns = 116444736000000000LL;

        FILETIME fileTimeOf (juce::int64 seconds, long nanoseconds)
        {
            // Seconds become 100 ns steps and nanoseconds are cut to whole steps: 1 s and 250 ns
            // give 10,000,002 steps past the epoch constant.
            const auto ticks = (ULONGLONG) (seconds * 10000000LL + nanoseconds / 100 + unixEpochIn100ns);
            return { (DWORD) (ticks & 0xffffffffu), (DWORD) (ticks >> 32) };
        }

        int lastError()
        {
            const auto e = (int) GetLastError();
            // Never returns 0, since outcomeOf would read that as success even though a call had
            // failed.
            return e != 0 ? e : ERROR_GEN_FAILURE;
        }

        int setWriteTime (HANDLE handle, bool hasTime, juce::int64 seconds, long nanoseconds)
        {
            if (! hasTime)
                return 0;

            const auto time = fileTimeOf (seconds, nanoseconds);
            // The two null arguments leave the creation and access times as they are.
            return SetFileTime (handle, nullptr, nullptr, &time) ? 0 : lastError();
        }

        [[nodiscard]] juce::Result outcomeOf (int errorCode)
        {
            return errorCode == 0 ? juce::Result::ok() : juce::Result::fail (windows::describeError ((DWORD) errorCode));
        }

        // Makes room for a new file where an older file of the same name lies.
        [[nodiscard]] bool removeReplaceable (const std::wstring& path)
        {
            const auto attributes = GetFileAttributesW (path.c_str());

            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            {
                // The attribute query may have succeeded, for a folder, and left no useful code;
                // createFile reads this one through lastError.
                SetLastError (ERROR_ALREADY_EXISTS);
                return false;
            }

            // DeleteFileW refuses a read-only file, so the attribute is cleared first.
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
                SetFileAttributesW (path.c_str(), attributes & ~(DWORD) FILE_ATTRIBUTE_READONLY);

            return DeleteFileW (path.c_str()) != 0;
        }
    }

    struct UnpackFolder::Impl
    {
        juce::File rootFolder;
        // A constructor has no result to return, so its failure is kept here until opened() is
        // asked.
        int error = 0;

        // Checks and walks the first count parts below the folder, creating missing
        // folders when asked: false with errorCode set when a part is refused or cannot
        // be made.
        bool walkChain (const Path& path, size_t count, bool create, int& errorCode) const
        {
            auto current = windows::longPath (rootFolder);

            for (size_t i = 0; i < count; ++i)
            {
                // Each name is checked before it joins the path, so a refused part never reaches
                // the disk. Folders made for earlier parts stay.
                if (! isAllowedFileName (path[i]))
                {
                    errorCode = ERROR_INVALID_NAME;
                    return false;
                }

                current += L"\\" + windows::wide (juce::String::fromUTF8 (path[i].c_str()));

                // An existing name passes here even if it is a file; the attribute checks below
                // decide whether it can be walked through.
                if (create && ! CreateDirectoryW (current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                {
                    errorCode = lastError();
                    return false;
                }

                const auto attributes = GetFileAttributesW (current.c_str());

                if (attributes == INVALID_FILE_ATTRIBUTES)
                {
                    errorCode = lastError();
                    return false;
                }

                // A junction has the directory bit as well, so that bit alone would let the walk
                // leave the root through it.
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                {
                    errorCode = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ERROR_DIRECTORY : ERROR_CANT_ACCESS_FILE;
                    return false;
                }
            }

            return true;
        }
    };

    struct UnpackFolder::Output::Impl
    {
        // INVALID_HANDLE_VALUE means nothing is open; finish restores it so that the destructor
        // does not close the handle twice.
        HANDLE handle = INVALID_HANDLE_VALUE;
    };

    UnpackFolder::UnpackFolder (const juce::File& folder) : impl (std::make_unique<Impl>())
    {
        impl->rootFolder = folder;

        if (! folder.isDirectory() && ! folder.createDirectory())
            impl->error = lastError();
    }

    UnpackFolder::~UnpackFolder() = default;

    juce::Result UnpackFolder::opened() const
    {
        return outcomeOf (impl->error);
    }

    namespace
    {
        // Only joins the parts and checks nothing, so callers validate the path first.
        std::wstring below (const juce::File& root, const UnpackFolder::Path& path, size_t count)
        {
            auto full = windows::longPath (root);

            for (size_t i = 0; i < count; ++i)
                full += L"\\" + windows::wide (juce::String::fromUTF8 (path[i].c_str()));

            return full;
        }
    }

    juce::Result UnpackFolder::makeFolders (const Path& path)
    {
        int errorCode = 0;
        // An empty path has no parts to walk and succeeds without making anything.
        return outcomeOf (! impl->walkChain (path, path.size(), true, errorCode) ? errorCode : 0);
    }

    // Windows has no permission bits to keep; the package's are not used.
    std::unique_ptr<UnpackFolder::Output> UnpackFolder::createFile (const Path& path, int, juce::Result& outcome)
    {
        int errorCode = 0;
        // Every early exit sets a non-zero errorCode, so a null output always comes with a failed
        // outcome.
        auto output = [&]() -> std::unique_ptr<Output>
        {
            if (path.empty())
            {
                errorCode = ERROR_INVALID_PARAMETER;
                return {};
            }

            if (! impl->walkChain (path, path.size() - 1, true, errorCode))
                return {};

            if (! isAllowedFileName (path.back()))
            {
                errorCode = ERROR_INVALID_NAME;
                return {};
            }

            const auto full = below (impl->rootFolder, path, path.size());
            auto create = [&full]
            {
                // CREATE_NEW fails on any existing name, so an older file is never opened and
                // written into; share mode 0 keeps others out while it is being written.
                return CreateFileW (full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            };

            auto handle = create();

            // The error must be read straight after the failed create. One retry follows, and only
            // if the old file could be removed.
            if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && removeReplaceable (full))
                handle = create();

            if (handle == INVALID_HANDLE_VALUE)
            {
                errorCode = lastError();
                return {};
            }

            auto opened = std::make_unique<Output::Impl>();
            opened->handle = handle;
            return std::make_unique<Output> (std::move (opened));
        }();

        outcome = outcomeOf (errorCode);
        return output;
    }

    // Creating links needs a privilege users seldom have; a bundle for Windows ships none.
    juce::Result UnpackFolder::makeLink (const Path& path, const std::string&)
    {
        int errorCode = 0;

        // For an empty path the walk is skipped and errorCode stays 0, hence the substitute code.
        if (path.empty() || ! impl->walkChain (path, path.size() - 1, true, errorCode))
            return outcomeOf (errorCode != 0 ? errorCode : ERROR_INVALID_PARAMETER);

        return outcomeOf (isAllowedFileName (path.back()) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_NAME);
    }

    juce::Result UnpackFolder::setFolderAttributes (const Path& path, int, bool hasTime, juce::int64 seconds,
                                                    long nanoseconds)
    {
        int errorCode = 0;

        // Nothing is created here: a missing folder is an error, and the path is checked even when
        // there is no time to set.
        if (! impl->walkChain (path, path.size(), false, errorCode))
            return outcomeOf (errorCode);

        if (! hasTime)
            return juce::Result::ok();

        const auto full = below (impl->rootFolder, path, path.size());
        // CreateFileW opens a folder only with backup semantics; the reparse flag opens a link
        // itself instead of its target.
        auto handle = CreateFileW (full.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return outcomeOf (lastError());

        errorCode = setWriteTime (handle, true, seconds, nanoseconds);
        CloseHandle (handle);
        return outcomeOf (errorCode);
    }

    //==============================================================================
    UnpackFolder::Output::Output (std::unique_ptr<Impl> opened) : impl (std::move (opened)) {}

    UnpackFolder::Output::~Output()
    {
        if (impl->handle != INVALID_HANDLE_VALUE)
            CloseHandle (impl->handle);
    }

    juce::Result UnpackFolder::Output::write (const void* data, size_t size, juce::int64 offset)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            OVERLAPPED at {};
            // The offset is split into two halves: 0x100000002 gives Offset 2 and OffsetHigh 1.
            at.Offset = (DWORD) (offset & 0xffffffff);
            at.OffsetHigh = (DWORD) (offset >> 32);
            DWORD written = 0;
            // WriteFile takes a 32-bit count, so 3 GiB goes out in pieces of at most 1 GiB.
            const auto chunk = (DWORD) juce::jmin (size, (size_t) 1 << 30);

            if (! WriteFile (impl->handle, bytes, chunk, &written, &at))
                return outcomeOf (lastError());

            // Advances by what was really written, so a short write carries on from where it
            // stopped.
            bytes += written;
            size -= written;
            offset += written;
        }

        return juce::Result::ok();
    }

    juce::Result UnpackFolder::Output::finish (bool hasTime, juce::int64 seconds, long nanoseconds)
    {
        // The time needs the open handle and comes after the last write, which would otherwise
        // move it.
        auto errorCode = setWriteTime (impl->handle, hasTime, seconds, nanoseconds);

        // A failed close is reported only if setting the time had not failed already.
        if (! CloseHandle (impl->handle) && errorCode == 0)
            errorCode = ERROR_WRITE_FAULT;

        impl->handle = INVALID_HANDLE_VALUE;
        return outcomeOf (errorCode);
    }
}
