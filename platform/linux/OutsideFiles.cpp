/*
 * Opens a file by path and turns it into bytes in memory, a stream or a named refusal.
 * openOutsideDescriptor opens first and then judges the entry through the descriptor;
 * readOutsideFile and openOutsideFile build on it, add a byte cap and report the outcome before
 * they return. A descriptor has one owner at a time: the door closes it when it refuses,
 * readOutsideFile closes it after its read, and a DescriptorStream closes it when destroyed.
 */
#include "platform/Platform.h"
#include "platform/linux/OutsideDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace door
    {
        OpenedOutside openOutsideDescriptor (const char* path, int flags, bool mustBeOwn, bool folderAllowed)
        {
            OpenedOutside opened;
            int fd;

            // O_NONBLOCK keeps the open of a FIFO with no peer from hanging before its type can be
            // checked. The mode 0600 counts only when flags create the file.
            do
                fd = open (path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
            while (fd < 0 && errno == EINTR);

            if (fd < 0)
            {
                // O_NOFOLLOW makes a link as the last part of the path fail with ELOOP; links in
                // the folders above it are still followed. ENXIO comes from a socket or a FIFO
                // without a reader, EISDIR from a folder opened for writing.
                opened.refusal = errno == ENOENT || errno == ENOTDIR ? OutsideRefusal::missing
                               : errno == ELOOP                     ? OutsideRefusal::link
                               : errno == ENXIO || errno == EISDIR  ? OutsideRefusal::notRegular
                                                                    : OutsideRefusal::unreadable;
                return opened;
            }

            struct stat info {};

            // fstat asks about the open descriptor, not the path, so a file swapped in under the
            // same name after the open cannot change the answer.
            if (fstat (fd, &info) != 0)
                opened.refusal = OutsideRefusal::unreadable;
            else if (! S_ISREG (info.st_mode) && ! (folderAllowed && S_ISDIR (info.st_mode)))
                opened.refusal = OutsideRefusal::notRegular;
            else if (mustBeOwn && info.st_uid != geteuid())
                opened.refusal = OutsideRefusal::foreignOwner;
            else
            {
                // Reads from here on may wait for the disk as usual.
                const auto status = fcntl (fd, F_GETFL);

                // Only O_NONBLOCK is taken out of the flags read back, so others such as O_APPEND
                // stay set.
                if (status < 0 || fcntl (fd, F_SETFL, status & ~O_NONBLOCK) != 0)
                    opened.refusal = OutsideRefusal::unreadable;
                else
                    opened.refusal = OutsideRefusal::none;
            }

            if (opened.refusal != OutsideRefusal::none)
            {
                // opened.fd is still -1 here, so a caller that tests fd >= 0 never touches or
                // closes the closed descriptor.
                close (fd);
                return opened;
            }

            opened.fd = fd;
            opened.size = (juce::int64) info.st_size;
            opened.mode = info.st_mode;
            opened.owner = info.st_uid;
            return opened;
        }
    }

    namespace
    {
        /** Reads up to count bytes, through short reads; -1 on an error. */
        juce::int64 readFully (int fd, char* into, juce::int64 count)
        {
            juce::int64 got = 0;

            while (got < count)
            {
                // One call asks for at most 1 MiB: a count of 2.5 MiB takes at least three reads,
                // the last for 512 KiB.
                const auto n = read (fd, into + got, (size_t) juce::jmin<juce::int64> (count - got, 1 << 20));

                if (n < 0 && errno == EINTR)
                    continue;

                if (n < 0)
                    return -1;

                // The file ended early; the caller sees it as a result below count, not as an
                // error.
                if (n == 0)
                    break;

                got += n;
            }

            return got;
        }

        /** A stream over a descriptor the door opened; never reads past the cap. */
        class DescriptorStream : public juce::InputStream
        {
        public:
            // Takes over the descriptor, which must stand at offset 0 to match position. The
            // length is fixed here, so bytes appended later are not served.
            DescriptorStream (int descriptor, juce::int64 length) : fd (descriptor), total (length) {}
            ~DescriptorStream() override { close (fd); }

            juce::int64 getTotalLength() override { return total; }
            bool isExhausted() override { return position >= total; }
            juce::int64 getPosition() override { return position; }

            int read (void* destination, int maxBytes) override
            {
                // A negative maxBytes counts as 0. With total 100 and position 90, a request for
                // 64 bytes is cut to 10.
                const auto wanted = juce::jmin ((juce::int64) juce::jmax (0, maxBytes), total - position);

                if (wanted <= 0)
                    return 0;

                const auto got = readFully (fd, static_cast<char*> (destination), wanted);

                // Lowering total makes isExhausted() true, so a loop that reads until the end
                // stops instead of retrying forever.
                if (got <= 0)
                {
                    // A file that shrank (or failed) ends here.
                    total = position;
                    return got < 0 ? -1 : 0;
                }

                position += got;
                return (int) got;
            }

            bool setPosition (juce::int64 newPosition) override
            {
                // read() takes its bytes from the descriptor's own offset, so position changes
                // only after lseek has succeeded. A seek to exactly total is allowed and leaves
                // the stream exhausted.
                if (newPosition < 0 || newPosition > total || lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                    return false;

                position = newPosition;
                return true;
            }

        private:
            int fd;
            juce::int64 total, position = 0;
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DescriptorStream)
        };
    }

    OutsideRead readOutsideFile (const juce::File& file, juce::int64 maxBytes, OutsideCap cap, bool mustBeOwn)
    {
        OutsideRead result;
        result.cap = maxBytes;
        auto opened = door::openOutsideDescriptor (file.getFullPathName().toRawUTF8(), O_RDONLY, mustBeOwn, false);
        result.refusal = opened.refusal;

        if (opened.fd >= 0)
        {
            // The size is only a hint (the file may grow while it is read): one byte past
            // the cap is asked for, so a file that grew is still caught.
            const bool head = cap == OutsideCap::readHead;

            // Refused before the buffer is allocated. A head read skips this test, as it wants
            // only the start of a file of whatever size.
            if (! head && opened.size > maxBytes)
            {
                result.refusal = OutsideRefusal::tooLarge;
            }
            else
            {
                // With a cap of 100, a file of 40 bytes asks for 41 and one of 100 asks for 101;
                // if 101 arrive, the result is tooLarge. A head read asks for 100 in each case.
                const auto wanted = head ? juce::jmax<juce::int64> (0, maxBytes)
                                         : juce::jmin (maxBytes, opened.size) + 1;
                result.bytes.setSize ((size_t) juce::jmax<juce::int64> (0, wanted));
                const auto got = readFully (opened.fd, static_cast<char*> (result.bytes.getData()), wanted);

                if (got < 0)
                    result.refusal = OutsideRefusal::unreadable;
                else if (! head && got > maxBytes)
                    result.refusal = OutsideRefusal::tooLarge;
                else
                    result.bytes.setSize ((size_t) got);
            }

            close (opened.fd);
        }

        // Bytes from a failed or oversized read are dropped, so a refused result carries no
        // partial content.
        if (! result.wasRead())
            result.bytes.reset();

        reportOutsideRefusal (file, result.refusal, maxBytes);
        return result;
    }

    std::unique_ptr<juce::InputStream> openOutsideFile (const juce::File& file, juce::int64 maxBytes, OutsideRefusal& refusal)
    {
        auto opened = door::openOutsideDescriptor (file.getFullPathName().toRawUTF8(), O_RDONLY, false, false);
        refusal = opened.refusal;

        if (opened.fd >= 0 && opened.size > maxBytes)
        {
            // The number stays in opened.fd after the close, but the tooLarge refusal returns
            // below before it could reach a stream.
            close (opened.fd);
            refusal = OutsideRefusal::tooLarge;
        }

        reportOutsideRefusal (file, refusal, maxBytes);

        if (refusal != OutsideRefusal::none)
            return nullptr;

        return std::make_unique<DescriptorStream> (opened.fd, opened.size);
    }
}
