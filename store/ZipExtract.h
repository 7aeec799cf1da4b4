#pragma once

#include <juce_core/juce_core.h>

/** Unpacks a zip package into a folder, treating its contents as untrusted.

    Nothing is written outside the destination: names that are absolute or climb
    with "..", and paths that lead through a symbolic link, are refused. A symbolic
    link entry is accepted only when it lies inside a top-level folder and its
    target stays inside that folder. Every entry's CRC is checked. Files keep their
    permission bits without set-uid, set-gid and sticky (and the umask applies);
    folders always stay writable by their owner, so they can be moved and deleted.
    Entries are independent, so larger packages are unpacked on several threads.
*/
namespace zipextract
{
    struct Outcome
    {
        enum class Kind
        {
            unpacked,       // every entry was written
            notAnArchive,   // not a zip archive, or one without entries
            failed          // an entry could not be unpacked; `error` says why
        };

        Kind kind = Kind::failed;
        juce::String error;
        int entries = 0;

        bool wasOk() const noexcept { return kind == Kind::unpacked; }
    };

    /** Unpacks every entry of the archive into destination, which is created when
        missing; existing files of the same name are replaced. On failure, what was
        written stays for the caller to delete. threads = 0 picks a count from the
        package size and the machine. */
    Outcome extract (const juce::File& archive, const juce::File& destination, int threads = 0);
}
