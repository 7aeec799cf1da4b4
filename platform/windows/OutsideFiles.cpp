/*
 * Opens files by path, refuses those that are not plain disk files, and returns either their bytes
 * or a stream over them, held to a size limit. Both public functions start in openOutside, which
 * inspects the opened handle rather than the path, so what was checked is what gets read. One
 * reads at once and closes the handle; the other passes it to a HandleStream that closes it when
 * destroyed. Both report the final refusal value before returning.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

// The door on Windows: a reparse point (link or junction) is opened as itself and
// refused, and only a file on disk (no pipe, no device) is read.
namespace platform
{
    namespace
    {
        // The handle is valid exactly when refusal is none, and whoever receives it must then
        // close it or pass it on. The size is the one seen at opening; the file may change
        // afterwards.
        struct Opened
        {
            HANDLE handle = INVALID_HANDLE_VALUE;
            OutsideRefusal refusal = OutsideRefusal::missing;
            juce::int64 size = 0;
        };

        Opened openOutside (const juce::File& file)
        {
            Opened opened;
            const auto path = windows::longPath (file);
            // Full sharing lets the open succeed beside programs that are writing, renaming or
            // deleting the file.
            const auto handle = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

            if (handle == INVALID_HANDLE_VALUE)
            {
                // Read at once, because the attribute query below can overwrite the thread's last
                // error.
                const auto error = GetLastError();

                if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                {
                    opened.refusal = OutsideRefusal::missing;
                }
                else
                {
                    // A folder cannot be opened this way at all.
                    const auto attributes = GetFileAttributesW (path.c_str());
                    // Only names the reason, since nothing was opened. The link test comes before
                    // the folder test because a junction carries both attributes and should count
                    // as a link.
                    opened.refusal = attributes == INVALID_FILE_ATTRIBUTES              ? OutsideRefusal::unreadable
                                   : (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? OutsideRefusal::link
                                   : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0     ? OutsideRefusal::notRegular
                                                                                       : OutsideRefusal::unreadable;
                }

                return opened;
            }

            BY_HANDLE_FILE_INFORMATION info {};

            if (GetFileType (handle) != FILE_TYPE_DISK)
                opened.refusal = OutsideRefusal::notRegular;
            else if (! GetFileInformationByHandle (handle, &info))
                opened.refusal = OutsideRefusal::unreadable;
            else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                opened.refusal = OutsideRefusal::link;
            else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                opened.refusal = OutsideRefusal::notRegular;
            else
                opened.refusal = OutsideRefusal::none;

            if (opened.refusal != OutsideRefusal::none)
            {
                CloseHandle (handle);
                return opened;
            }

            opened.handle = handle;
            // The two 32-bit halves form one size: high 1 and low 5 give 4294967301.
            opened.size = ((juce::int64) info.nFileSizeHigh << 32) | (juce::int64) info.nFileSizeLow;
            return opened;
        }

        // Repeats short reads until count bytes have arrived or the file ends, so a result below
        // count means end of file. An error gives -1 even when earlier pieces succeeded.
        juce::int64 readFully (HANDLE handle, char* into, juce::int64 count)
        {
            juce::int64 got = 0;

            while (got < count)
            {
                DWORD n = 0;

                // Pieces of at most 1 MiB keep the 64-bit remainder within the DWORD that ReadFile
                // takes.
                if (! ReadFile (handle, into + got, (DWORD) juce::jmin<juce::int64> (count - got, 1 << 20), &n, nullptr))
                    return -1;

                if (n == 0)
                    break;

                got += n;
            }

            return got;
        }

        class HandleStream : public juce::InputStream
        {
        public:
            HandleStream (HANDLE h, juce::int64 length) : handle (h), total (length) {}
            ~HandleStream() override { CloseHandle (handle); }

            juce::int64 getTotalLength() override { return total; }
            bool isExhausted() override { return position >= total; }
            juce::int64 getPosition() override { return position; }

            int read (void* destination, int maxBytes) override
            {
                // A negative maxBytes counts as 0, and nothing past total is requested, even if
                // the file has grown.
                const auto wanted = juce::jmin ((juce::int64) juce::jmax (0, maxBytes), total - position);

                if (wanted <= 0)
                    return 0;

                const auto got = readFully (handle, static_cast<char*> (destination), wanted);

                if (got <= 0)
                {
                    // The file ended early or failed, so total shrinks to the current position;
                    // isExhausted then turns true and a loop waiting for it can finish.
                    total = position;
                    return got < 0 ? -1 : 0;
                }

                position += got;
                return (int) got;
            }

            bool setPosition (juce::int64 newPosition) override
            {
                LARGE_INTEGER to;
                to.QuadPart = newPosition;

                // Seeking to total itself is allowed. The range is tested before the handle moves,
                // and position changes only after the move succeeds, which keeps the two in step.
                if (newPosition < 0 || newPosition > total || ! SetFilePointerEx (handle, to, nullptr, FILE_BEGIN))
                    return false;

                position = newPosition;
                return true;
            }

        private:
            HANDLE handle;
            juce::int64 total, position = 0;
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandleStream)
        };
    }

    OutsideRead readOutsideFile (const juce::File& file, juce::int64 maxBytes, OutsideCap cap, bool)
    {
        // Windows keeps a user's files apart with access lists, not owners: mustBeOwn
        // asks nothing more there.
        OutsideRead result;
        result.cap = maxBytes;
        auto opened = openOutside (file);
        result.refusal = opened.refusal;

        if (opened.handle != INVALID_HANDLE_VALUE)
        {
            const bool head = cap == OutsideCap::readHead;

            if (! head && opened.size > maxBytes)
            {
                result.refusal = OutsideRefusal::tooLarge;
            }
            else
            {
                // Outside head mode one extra byte is requested to catch growth past the cap after
                // the size check: with cap and size both 100, 101 are requested, and receiving 101
                // means tooLarge.
                const auto wanted = head ? juce::jmax<juce::int64> (0, maxBytes) : juce::jmin (maxBytes, opened.size) + 1;
                result.bytes.setSize ((size_t) juce::jmax<juce::int64> (0, wanted));
                const auto got = readFully (opened.handle, static_cast<char*> (result.bytes.getData()), wanted);

                if (got < 0)
                    result.refusal = OutsideRefusal::unreadable;
                else if (! head && got > maxBytes)
                    result.refusal = OutsideRefusal::tooLarge;
                else
                    result.bytes.setSize ((size_t) got);
            }

            CloseHandle (opened.handle);
        }

        // After a failed read the buffer still has its full requested size, so it is emptied here.
        if (! result.wasRead())
            result.bytes.reset();

        reportOutsideRefusal (file, result.refusal, maxBytes);
        return result;
    }

    std::unique_ptr<juce::InputStream> openOutsideFile (const juce::File& file, juce::int64 maxBytes, OutsideRefusal& refusal)
    {
        auto opened = openOutside (file);
        refusal = opened.refusal;

        if (opened.handle != INVALID_HANDLE_VALUE && opened.size > maxBytes)
        {
            CloseHandle (opened.handle);
            refusal = OutsideRefusal::tooLarge;
        }

        reportOutsideRefusal (file, refusal, maxBytes);

        if (refusal != OutsideRefusal::none)
            return nullptr;

        // The stream now owns the handle, and its length stays within the size checked against
        // maxBytes.
        return std::make_unique<HandleStream> (opened.handle, opened.size);
    }
}
