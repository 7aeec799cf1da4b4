#pragma once

#include "store/Failure.h"

#include <juce_core/juce_core.h>

#include <functional>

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
            failed,         // an entry could not be unpacked; `error` says why
            stopped         // shouldStop said to give up; what was written stays
        };

        Kind kind = Kind::failed;
        juce::String error;
        int entries = 0;

        bool wasOk() const noexcept { return kind == Kind::unpacked; }
    };

    /** A package expanding to more than this many times its own size is a zip
        bomb, once it unpacks to more than minimumBombBytes in all. */
    constexpr juce::int64 maximumExpansion = 200;
    constexpr juce::int64 minimumBombBytes = 64 * 1024 * 1024;

    /** What must stay free on the volume besides the unpacked package (file system
        blocks and folders, and room for everything else on it). */
    constexpr juce::int64 spaceMarginBytes = 16 * 1024 * 1024;

    /** Why a package that unpacks to unpackedBytes, from an archive of archiveBytes,
        may not be unpacked onto a volume with freeBytes free (-1: unknown): a zip
        bomb, or too little space with the margin. Empty when it may. */
    juce::String sizeRefusal (juce::int64 unpackedBytes, juce::int64 archiveBytes, juce::int64 freeBytes,
                              const juce::File& volume);

    /** Reads the central directory alone (before anything is written) and refuses a
        package that does not hold the product's bundle at its top level only: the
        bundle inside a top folder, other bundles beside it (named in the message), or
        an entry name with a control character. Inside the bundle, only Windows
        modules (Contents/<arch>-win/<name>.vst3) may end in ".vst3"; their paths
        within the bundle go to innerModules, as extract() adds the suffix to them too.
        A file without a readable directory passes, for extract() to refuse. */
    [[nodiscard]] engine::Outcome checkBundleLayout (const juce::File& archive, const juce::String& bundle,
                                                  juce::StringArray& innerModules);

    /** Unpacks every entry of the archive into destination, which is created when
        missing; existing files of the same name are replaced. Before anything is
        written, the sizes the archive declares are added up and checked with
        sizeRefusal against the destination's volume; the bytes actually written are
        checked the same way as they go, and an entry that grows past its declared
        size fails. On failure, what was written stays for the caller to delete.
        threads = 0 picks a count from the package size and the machine. Every
        top-level entry, and every part of a name that ends in ".vst3", gets
        topLevelSuffix added, so "B.vst3/..." can be unpacked as "B.vst3.zlv-new/..." and
        no host ever finds a partly written bundle or module there. An entry name that
        holds a control character is refused. shouldStop (the shape of http::Request::shouldStop)
        is asked between the blocks written, on every unpacking thread. */
    [[nodiscard]] Outcome extract (const juce::File& archive, const juce::File& destination, int threads = 0,
                                   const juce::String& topLevelSuffix = {}, const std::function<bool()>& shouldStop = {});
}
