#include "store/ZipExtract.h"
#include "store/ActivityLog.h"
#include "store/Download.h"
#include "store/Text.h"
#include "platform/Platform.h"
#include "base/TextDecoding.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace zipextract
{
    namespace
    {
        using Path = platform::UnpackFolder::Path;

        /** What all workers of one extraction share. */
        struct Shared
        {
            explicit Shared (platform::UnpackFolder& f) : folder (f) {}

            // Only the first message is kept. Setting stop makes the other workers quit when they
            // next look at it, before an entry or after reading a data block.
            void fail (const juce::String& message)
            {
                const std::lock_guard<std::mutex> sl (mutex);

                if (error.isEmpty())
                    error = message;

                stop = true;
            }

            // A folder's attributes, held back until extract applies them at the end. The path
            // already carries the top-level suffix.
            struct FolderEntry
            {
                Path path;
                int mode;
                bool hasTime;
                juce::int64 seconds;
                long nanoseconds;
            };

            void addFolder (FolderEntry entry)
            {
                const std::lock_guard<std::mutex> sl (mutex);
                folders.push_back (std::move (entry));
            }

            /** True once a failure or the caller ended the extraction. */
            [[nodiscard]] bool ended()
            {
                if (! stop && askedToStop != nullptr && askedToStop())
                {
                    stopped = true;
                    stop = true;
                }

                return stop;
            }

            /** Counts the bytes written so far; false (and the extraction fails) once
                they pass what the package may unpack to. */
            [[nodiscard]] bool addWritten (size_t bytes)
            {
                // The atomic addition returns the new total, so each worker tests a sum that
                // includes its own block even while others are adding theirs.
                const auto total = written += (juce::int64) bytes;
                const auto refusal = sizeRefusal (total, archiveBytes, freeBytes, volume);

                if (refusal.isEmpty())
                    return true;

                fail (refusal);
                return false;
            }

            platform::UnpackFolder& folder;
            juce::int64 archiveBytes = 0, freeBytes = -1;
            juce::File volume;
            std::atomic<juce::int64> written { 0 };
            std::string topLevelSuffix;
            std::atomic<bool> stop { false };
            std::function<bool()> askedToStop; // the caller's; empty: never
            std::atomic<bool> stopped { false };
            std::atomic<int> entries { 0 };
            std::mutex mutex;
            juce::String error;
            std::vector<FolderEntry> folders;
        };

        // Entry names are the package's bytes, shown as text only through textFromBytes.
        juce::String shown (const char* name)
        {
            return name != nullptr ? textFromBytes (name, std::strlen (name)) : juce::String();
        }

        // The reader's messages can quote an entry name.
        juce::String readerError (archive* a)
        {
            auto* text = archive_error_string (a);
            return text != nullptr ? shown (text) : utf8 ("erro desconhecido do leitor de zip");
        }

        // An absolute name or one that climbs with ".." would land outside the folder.
        [[nodiscard]] bool splitEntryName (const char* name, Path& parts)
        {
            // An empty name or "./" passes but leaves no parts; unpackEntry accepts that for a
            // folder and refuses it for a file or a link.
            if (name == nullptr || *name == '/')
                return false;

            // Where the system also reads "\\" as a separator and "C:" as a drive
            // (Windows), such a name climbs or starts elsewhere just the same.
            if (juce::File::getSeparatorChar() == '\\'
                 && (std::strchr (name, '\\') != nullptr || (name[0] != 0 && name[1] == ':')))
                return false;

            std::string part;

            // The closing zero is handled like a separator, so the last part goes through the same
            // checks as the others. "a//./b/" gives the parts "a" and "b".
            for (const char* p = name;; ++p)
            {
                if (*p == '/' || *p == 0)
                {
                    // Refused wherever it stands, even in "a/../b", which would stay inside. The
                    // parts found before it remain in the list, so a caller must not use them
                    // after a false result.
                    if (part == "..")
                        return false;

                    if (! part.empty() && part != ".")
                        parts.push_back (part);

                    part.clear();

                    if (*p == 0)
                        return true;
                }
                else
                {
                    part += *p;
                }
            }
        }

        // ESC, CR, LF and the other C0 controls, DEL, and C1 controls as UTF-8 (0x9b alone starts
        // a terminal sequence): a name holding one is not a plain name, whatever the system allows.
        bool holdsControl (const char* name)
        {
            for (auto* p = reinterpret_cast<const unsigned char*> (name); *p != 0; ++p)
                if (*p < 0x20 || *p == 0x7f || (*p == 0xc2 && p[1] >= 0x80 && p[1] < 0xa0))
                    return true;

            return false;
        }

        bool endsInVst3 (const std::string& part)
        {
            static const char lower[] = ".vst3";

            if (part.size() < 5)
                return false;

            for (size_t i = 0; i < 5; ++i)
                if (std::tolower ((unsigned char) part[part.size() - 5 + i]) != lower[i])
                    return false;

            return true;
        }

        // A link must lie inside a top-level folder and resolve inside it. It may climb only
        // before it descends, and no higher than its own depth: the folders it climbs through
        // are then real folders of this extraction, never another link, so lexical checking
        // is exact.
        bool linkStaysInside (const Path& link, const char* target)
        {
            // A single-part path is a link at the top level, with no package folder around it.
            // This test also keeps the subtraction at the end from wrapping below zero.
            if (link.size() < 2 || target == nullptr || *target == 0 || *target == '/')
                return false;

            size_t climbs = 0;
            bool descended = false;
            std::string part;

            for (const char* p = target;; ++p)
            {
                if (*p == '/' || *p == 0)
                {
                    if (part == "..")
                    {
                        // In "x/../y", x could itself be a link, and climbing out of it would lead
                        // somewhere the text does not show.
                        if (descended)
                            return false;

                        ++climbs;
                    }
                    else if (! part.empty() && part != ".")
                    {
                        descended = true;
                    }

                    part.clear();

                    if (*p == 0)
                        break;
                }
                else
                {
                    part += *p;
                }
            }

            // The last part is the link's own name and the first is the top-level folder, which
            // must not be left. For A/B/C/link there are 4 parts, so 2 climbs are allowed:
            // "../../x" reaches A/x, and a third would leave A.
            return climbs <= link.size() - 2;
        }

        void unpackFile (archive* a, archive_entry* entry, const Path& path, const char* name, Shared& shared)
        {
            auto created = juce::Result::ok();
            auto output = shared.folder.createFile (path, (int) archive_entry_perm (entry), created);

            if (output == nullptr)
            {
                shared.fail (shown (name) + ": " + created.getErrorMessage());
                return;
            }

            const bool sizeKnown = archive_entry_size_is_set (entry) != 0;
            const auto declared = (juce::int64) archive_entry_size (entry);

            for (;;)
            {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;

                const int r = archive_read_data_block (a, &block, &size, &offset);

                if (r == ARCHIVE_EOF)
                    break;

                // The space check trusted the declared size; data past it is refused.
                if (r == ARCHIVE_OK && sizeKnown && (juce::int64) offset + (juce::int64) size > declared)
                {
                    shared.fail (shown (name) + utf8 (": maior do que o tamanho declarado no pacote"));
                    return;
                }

                // A CRC mismatch comes back as a warning; any warning on data is a failure.
                if (r != ARCHIVE_OK)
                {
                    shared.fail (readerError (a));
                    return;
                }

                if (shared.ended())
                    return;

                // Sizes the package does not declare, or a package read without its directory.
                if (! shared.addWritten (size))
                    return;

                if (auto written = output->write (block, size, offset); written.failed())
                {
                    shared.fail (shown (name) + ": " + written.getErrorMessage());
                    return;
                }
            }

            const bool hasTime = archive_entry_mtime_is_set (entry) != 0;

            if (auto closed = output->finish (hasTime, archive_entry_mtime (entry), archive_entry_mtime_nsec (entry));
                closed.failed())
                shared.fail (shown (name) + ": " + closed.getErrorMessage());
        }

        // The path has already been checked and given its suffix; the name is the package's own
        // spelling and serves only for messages.
        void unpackEntry (archive* a, archive_entry* entry, const Path& path, const char* name, Shared& shared)
        {
            const auto type = archive_entry_filetype (entry);

            // A hard link can carry the type of a regular file, so it needs a test of its own.
            // Devices, pipes and sockets are refused by the type test.
            if (archive_entry_hardlink (entry) != nullptr
                 || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
            {
                shared.fail (utf8 ("tipo de entrada não suportado: ") + shown (name));
                return;
            }

            if (type == AE_IFDIR)
            {
                // Such an entry, "./" for example, stands for the destination itself, which is
                // already open.
                if (path.empty())
                    return;

                if (auto made = shared.folder.makeFolders (path); made.failed())
                {
                    shared.fail (shown (name) + ": " + made.getErrorMessage());
                    return;
                }

                // Only recorded for now: a mode without write permission, applied here, could
                // block files still to be unpacked into the folder.
                shared.addFolder ({ path, (int) archive_entry_perm (entry), archive_entry_mtime_is_set (entry) != 0,
                                    archive_entry_mtime (entry), archive_entry_mtime_nsec (entry) });
                return;
            }

            // From here on the entry is a file or a link, and either needs a name of its own.
            if (path.empty())
            {
                shared.fail (utf8 ("nome de entrada inválido: ") + shown (name));
                return;
            }

            if (type == AE_IFLNK)
            {
                const char* target = archive_entry_symlink (entry);

                // The suffix changes the top-level folder's name but not the path's depth, so the
                // count of climbs still holds. An accepted target never climbs above that folder,
                // so it cannot name it and needs no suffix itself.
                if (! linkStaysInside (path, target))
                {
                    shared.fail (utf8 ("atalho que aponta para fora do plug-in: ") + shown (name));
                    return;
                }

                if (auto linked = shared.folder.makeLink (path, target); linked.failed())
                    shared.fail (shown (name) + ": " + linked.getErrorMessage());

                return;
            }

            unpackFile (a, entry, path, name, shared);
        }

        // One reader that reads everything takes big blocks; a worker that skips to each of
        // its entries reads one block there, so its blocks are smaller.
        constexpr size_t wholeReadBlock = 1 << 20;
        constexpr size_t workerBlock = 128 * 1024;

        // Returns a reader standing before the first entry, which the caller must free, or null.
        // The seekable form works from the central directory; the streamable one goes through the
        // entries from the start of the file.
        archive* openReader (const juce::File& file, bool seekable, size_t blockSize = wholeReadBlock)
        {
            auto* a = archive_read_new();

            if (seekable)
                archive_read_support_format_zip_seekable (a);
            else
                archive_read_support_format_zip_streamable (a);

            // Opening also tries to recognise the format, so null covers a file this kind of
            // reader does not accept as well as one that cannot be opened. extract relies on that
            // to fall back to streaming. The error text goes with the freed reader, so callers
            // supply their own.
            if (archive_read_open_filename (a, file.getFullPathName().toRawUTF8(), blockSize) != ARCHIVE_OK)
            {
                archive_read_free (a);
                return nullptr;
            }

            return a;
        }

        // libarchive gives null when it cannot express the name in the current locale, hence the
        // second attempt. The pointer belongs to the entry and is good only until the next header
        // is read; it may still be null, which splitEntryName refuses.
        const char* entryName (archive_entry* entry)
        {
            auto* name = archive_entry_pathname (entry);
            return name != nullptr ? name : archive_entry_pathname_utf8 (entry);
        }

        /** The uncompressed sizes the central directory declares, added up; no data is read. */
        [[nodiscard]] bool declaredTotal (const juce::File& file, juce::int64& total, juce::String& error)
        {
            // Uses its own reader because walking the headers uses one up, and the reader opened
            // in extract must still stand at the first entry afterwards.
            auto* a = openReader (file, true);

            if (a == nullptr)
            {
                error = utf8 ("não consegui reabrir o pacote");
                return false;
            }

            total = 0;
            archive_entry* entry = nullptr;

            for (;;)
            {
                const int r = archive_read_next_header (a, &entry);

                if (r == ARCHIVE_EOF)
                    break;

                // libarchive's codes fall as severity grows, so anything below ARCHIVE_WARN is a
                // failure, while a warning still delivers a usable entry.
                if (r < ARCHIVE_WARN)
                {
                    error = readerError (a);
                    archive_read_free (a);
                    return false;
                }

                // Entries of unknown size are caught while they are written.
                if (archive_entry_size_is_set (entry) != 0)
                {
                    // A negative size counts as 0, and the sum stops at the largest value. If it
                    // overflowed, a huge package could turn into a negative total and pass
                    // sizeRefusal.
                    const auto size = juce::jmax ((juce::int64) 0, (juce::int64) archive_entry_size (entry));
                    const auto room = std::numeric_limits<juce::int64>::max() - total;
                    total = size > room ? std::numeric_limits<juce::int64>::max() : total + size;
                }
            }

            archive_read_free (a);
            return true;
        }

        /** Which worker unpacks each entry, by the entry's place in the archive. */
        using Plan = std::vector<int>;

        // Entries of one name go to one worker, so they keep archive order and the last one
        // wins, as on one thread. The biggest groups are dealt out first, each to the worker
        // with the fewest bytes so far.
        [[nodiscard]] bool makePlan (archive* a, int workers, Plan& plan, juce::String& error)
        {
            // The entries that share one cleaned name, as indexes in archive order, with their
            // combined cost.
            struct Group
            {
                juce::int64 bytes = 0;
                std::vector<size_t> entries;
            };

            std::unordered_map<std::string, Group> groups;
            archive_entry* entry = nullptr;
            size_t index = 0;

            for (;; ++index)
            {
                const int r = archive_read_next_header (a, &entry);

                if (r == ARCHIVE_EOF)
                    break;

                if (r < ARCHIVE_WARN)
                {
                    error = readerError (a);
                    return false;
                }

                const char* name = entryName (entry);
                Path path;
                std::string key;

                // The key is built from the split parts, so "a/b" and "a//./b" both become "a/b/"
                // and stay together. Refused names get the empty key; the worker that receives
                // them reports the failure.
                if (splitEntryName (name, path))
                    for (auto& part : path)
                        key.append (part).push_back ('/');

                auto& group = groups[key];
                // The fixed addition gives empty entries a cost too: 100 empty files count as
                // 409,600 bytes instead of nothing, so they are not all dealt to one worker for
                // free.
                group.bytes += juce::jmax ((juce::int64) 0, (juce::int64) archive_entry_size (entry)) + 4096;
                group.entries.push_back (index);
            }

            // The pointers lead into the map, which must not change from here on.
            std::vector<const Group*> order;

            for (auto& [key, group] : groups)
                order.push_back (&group);

            std::sort (order.begin(), order.end(), [] (auto* x, auto* y) { return x->bytes > y->bytes; });

            std::vector<juce::int64> load ((size_t) workers, 0);
            // The index has counted every header by now, so the plan gets one slot for each entry.
            plan.assign (index, 0);

            for (auto* group : order)
            {
                // With groups of 90, 60 and 50 bytes and two workers, 90 goes to worker 0, then 60
                // and 50 to worker 1, which makes 90 against 110. On a tie the lowest-numbered
                // worker is taken.
                const auto least = (int) (std::min_element (load.begin(), load.end()) - load.begin());
                load[(size_t) least] += group->bytes;

                for (auto e : group->entries)
                    plan[e] = least;
            }

            return true;
        }

        // With a plan, only this worker's entries; without one, all of them.
        void unpackEntries (archive* a, Shared& shared, int worker, const Plan* plan)
        {
            archive_entry* entry = nullptr;

            for (size_t index = 0; ! shared.ended(); ++index)
            {
                const int r = archive_read_next_header (a, &entry);

                if (r == ARCHIVE_EOF)
                    return;

                // Warnings here are about name conversion; the raw name is still there.
                if (r < ARCHIVE_WARN)
                {
                    shared.fail (readerError (a));
                    return;
                }

                if (plan != nullptr)
                {
                    if (index >= plan->size())
                    {
                        shared.fail (utf8 ("o pacote mudou durante a leitura"));
                        return;
                    }

                    if ((*plan)[index] != worker)
                        continue;
                }

                ++shared.entries;

                const char* name = entryName (entry);
                Path path;

                if (name != nullptr && holdsControl (name))
                {
                    shared.fail (utf8 ("nome de entrada com caracteres de controle: ") + escapeControls (shown (name)));
                    return;
                }

                if (! splitEntryName (name, path))
                {
                    shared.fail (utf8 ("caminho fora da pasta do pacote: ") + shown (name));
                    return;
                }

                // Nothing written may be taken for a plug-in by a host that searches the folder.
                for (size_t i = 0; i < path.size(); ++i)
                    if (i == 0 || endsInVst3 (path[i]))
                        path[i] += shared.topLevelSuffix;

                unpackEntry (a, entry, path, name, shared);
            }
        }

        // Files under 8 MiB use one thread; larger ones use the processor's thread count, held
        // between 1 and 8. hardware_concurrency may return 0 when it does not know, which becomes
        // 1.
        int chooseThreads (const juce::File& file)
        {
            if (file.getSize() < 8 * 1024 * 1024)
                return 1;

            return (int) juce::jlimit (1u, 8u, std::thread::hardware_concurrency());
        }
    }

    //==============================================================================
    engine::Outcome checkBundleLayout (const juce::File& file, const juce::String& bundle, juce::StringArray& innerModules)
    {
        innerModules.clear();
        auto* a = openReader (file, true);

        // No directory to read: extract() says what is wrong with the file.
        if (a == nullptr)
            return engine::Outcome::ok();

        juce::StringArray others, topFolders;
        std::optional<engine::Outcome> error;
        archive_entry* entry = nullptr;

        for (;;)
        {
            const int r = archive_read_next_header (a, &entry);

            if (r == ARCHIVE_EOF)
                break;

            if (r < ARCHIVE_WARN)
            {
                error = engine::Outcome::fail (engine::Cause::unpackFailed, {}, readerError (a));
                break;
            }

            const char* name = entryName (entry);
            Path path;

            if (name != nullptr && holdsControl (name))
            {
                error = engine::Outcome::fail (engine::Cause::entryNameHasControls, {}, escapeControls (shown (name)));
                break;
            }

            // A name that climbs or starts at the root is refused as extract() refuses it.
            if (! splitEntryName (name, path))
                continue;

            for (size_t i = 0; i < path.size(); ++i)
            {
                if (! endsInVst3 (path[i]))
                    continue;

                const auto part = shown (path[i].c_str());

                if (i == 0 && part == bundle)
                    continue;

                // A Windows module, as cross-platform bundles carry: Contents/<arch>-win/<name>.vst3.
                if (i == 3 && shown (path[0].c_str()) == bundle && path[1] == "Contents"
                    && path[2].size() > 4 && path[2].compare (path[2].size() - 4, 4, "-win") == 0 && path.size() == 4)
                {
                    innerModules.addIfNotAlreadyThere ("Contents/" + shown (path[2].c_str()) + "/" + part);
                    continue;
                }

                if (part == bundle && i > 0)
                {
                    juce::StringArray above;

                    for (size_t j = 0; j < i; ++j)
                        above.add (shown (path[j].c_str()));

                    topFolders.addIfNotAlreadyThere (above.joinIntoString ("/"));
                }
                else
                {
                    juce::StringArray upTo;

                    for (size_t j = 0; j <= i; ++j)
                        upTo.add (shown (path[j].c_str()));

                    others.addIfNotAlreadyThere (upTo.joinIntoString ("/"));
                }

                break;
            }
        }

        archive_read_free (a);

        if (error)
            return *error;

        if (! topFolders.isEmpty())
            return engine::Outcome::fail ({ engine::Cause::bundleNotAtTop, {}, bundle, 0, escapeControls (topFolders[0]) });

        if (! others.isEmpty())
            return engine::Outcome::fail (
                { engine::Cause::otherBundlesInPackage, {}, bundle, 0, escapeControls (others.joinIntoString (", ")) });

        return engine::Outcome::ok();
    }

    //==============================================================================
    juce::String sizeRefusal (juce::int64 unpackedBytes, juce::int64 archiveBytes, juce::int64 freeBytes,
                              const juce::File& volume)
    {
        // Called with the declared total before unpacking and with the running total during it.
        // The total is divided because multiplying the archive size could overflow. The division
        // drops the fraction: for a 10-byte archive, the quotient must reach 11 to be refused.
        // Packages up to minimumBombBytes may expand by any factor.
        if (unpackedBytes > minimumBombBytes && unpackedBytes / maximumExpansion > juce::jmax ((juce::int64) 1, archiveBytes))
            return utf8 ("o pacote se expande demais (") + formatSize (unpackedBytes) + " a partir de "
                   + formatSize (archiveBytes) + utf8 ("); não parece um plug-in");

        // An unknown figure leaves the check to the writes, which fail when the disk is full.
        if (freeBytes >= 0 && unpackedBytes > freeBytes - spaceMarginBytes)
            return utf8 ("espaço insuficiente em ") + volume.getFullPathName() + utf8 (": o pacote precisa de ")
                   + formatSize (unpackedBytes + spaceMarginBytes) + utf8 (" e há ") + formatSize (freeBytes) + " livres";

        // An empty text means the size is accepted; both callers test for that.
        return {};
    }

    Outcome extract (const juce::File& file, const juce::File& destination, int threads, const juce::String& topLevelSuffix,
                     const std::function<bool()>& shouldStop)
    {
        Outcome outcome;
        platform::UnpackFolder folder (destination);

        if (auto opened = folder.opened(); opened.failed())
        {
            outcome.error = destination.getFullPathName() + ": " + opened.getErrorMessage();
            return outcome;
        }

        if (threads <= 0)
            threads = chooseThreads (file);

        // The central directory allows workers to seek to their own entries. Without one
        // (a cut-off file) the entries are read in a stream, which reports the cut.
        bool seekable = true;
        auto* first = openReader (file, true, threads > 1 ? workerBlock : wholeReadBlock);

        if (first == nullptr)
        {
            seekable = false;
            first = openReader (file, false);

            if (first == nullptr)
            {
                outcome.kind = Outcome::Kind::notAnArchive;
                return outcome;
            }
        }

        Shared shared (folder);
        shared.archiveBytes = file.getSize();
        shared.freeBytes = platform::freeSpace (destination);
        shared.volume = destination.getParentDirectory();

        // A zip bomb or a package too large for the volume goes no further than its directory.
        if (seekable)
        {
            juce::int64 total = 0;
            juce::String error;

            if (! declaredTotal (file, total, error))
            {
                archive_read_free (first);
                outcome.error = error;
                return outcome;
            }

            const auto refusal = sizeRefusal (total, shared.archiveBytes, shared.freeBytes, shared.volume);

            if (refusal.isNotEmpty())
            {
                archive_read_free (first);
                outcome.error = refusal;
                return outcome;
            }
        }

        shared.topLevelSuffix = topLevelSuffix.toStdString();
        shared.askedToStop = shouldStop;
        Plan plan;

        if (seekable && threads > 1)
        {
            juce::String error;
            const bool planned = makePlan (first, threads, plan, error);
            archive_read_free (first);
            first = nullptr;

            if (! planned)
            {
                outcome.error = error;
                return outcome;
            }
        }

        if (first != nullptr)
        {
            unpackEntries (first, shared, 0, nullptr);
            archive_read_free (first);
        }
        else
        {
            std::vector<std::thread> pool;

            for (int worker = 0; worker < threads; ++worker)
            {
                try
                {
                    pool.emplace_back ([&shared, &file, &plan, worker]
                    {
                        if (auto* a = openReader (file, true, workerBlock))
                        {
                            unpackEntries (a, shared, worker, &plan);
                            archive_read_free (a);
                        }
                        else
                        {
                            shared.fail (utf8 ("não consegui reabrir o pacote"));
                        }
                    });
                }
                catch (const std::system_error&)
                {
                    shared.fail (utf8 ("não consegui iniciar a descompactação"));
                    break;
                }
            }

            for (auto& t : pool)
                t.join();
        }

        outcome.entries = shared.entries;

        if (shared.error.isNotEmpty())
        {
            outcome.error = shared.error;
            return outcome;
        }

        if (shared.stopped)
        {
            outcome.kind = Outcome::Kind::stopped;
            return outcome;
        }

        if (outcome.entries == 0)
        {
            outcome.kind = Outcome::Kind::notAnArchive;
            return outcome;
        }

        // Every entry read well, but a zip file always ends with its central directory.
        if (! seekable)
        {
            outcome.error = utf8 ("o pacote está incompleto (falta o diretório central)");
            return outcome;
        }

        // Folder times last: writing into a folder would change them again.
        for (auto& f : shared.folders)
        {
            if (auto set = folder.setFolderAttributes (f.path, f.mode, f.hasTime, f.seconds, f.nanoseconds); set.failed())
            {
                juce::StringArray parts;

                for (auto& part : f.path)
                    parts.add (shown (part.c_str()));

                outcome.error = parts.joinIntoString ("/") + ": " + set.getErrorMessage();
                return outcome;
            }
        }

        outcome.kind = Outcome::Kind::unpacked;
        return outcome;
    }
}
