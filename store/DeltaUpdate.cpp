/*
 * Builds a new package version from files already installed plus the missing byte ranges of the
 * store's zip. attempt finds the receipt, asks for a ticket and fills an Update; assemble then
 * fetches and verifies the manifest, plans merged ranges, downloads them into a locked file and
 * writes an uncompressed zip in the manifest's order, checking files and links against their
 * SHA-256. Trouble on the way is returned as fallBack with a reason, a stop request as stopped,
 * and a finished zip as assembled. The lock on that zip leaves with the outcome, in hold.
 */
#include "store/DeltaUpdate.h"
#include "store/Download.h"
#include "store/ApiClient.h"
#include "store/Http.h"
#include "store/Sha256.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

namespace delta
{
    namespace
    {
        // One size for the copy and inflate buffers; it fits the int and uInt lengths that the
        // stream and zlib calls take.
        constexpr size_t chunkBytes = 256 * 1024;

        Outcome fallBack (juce::String why)
        {
            Outcome o;
            o.kind = Outcome::Kind::fallBack;
            o.why = std::move (why);
            return o;
        }

        Outcome stopped()
        {
            Outcome o;
            o.kind = Outcome::Kind::stopped;
            return o;
        }

        http::Request requestFor (const Update& update, const juce::String& url)
        {
            return packageRequest (url, update.stallTimeoutMs, update.shouldStop);
        }

        /** The manifest, when its bytes are the ones the trusted digest names. */
        std::optional<Manifest> fetchManifest (const Update& update, juce::int64& fetched, juce::String& why)
        {
            const auto& ref = update.manifest;

            // The size comes from the ticket, so it is checked before a request is made.
            if (ref.size <= 0 || ref.size > maximumManifestBytes())
            {
                why = "manifesto grande demais";
                return std::nullopt;
            }

            // Offered compressed. The limit also bounds the declared length on the wire, where a
            // small manifest compressed can be longer than itself: a little room above its size,
            // then the decoded bytes must be exactly as many as the ticket says.
            auto request = requestFor (update, ref.url);
            request.acceptCompressed = true;
            // A manifest of 10000 bytes may use up to 14096 here, but its body must then be
            // exactly 10000.
            const auto answer = http::fetch (request, ref.size + 4096);
            // Counted before the checks, so a refused manifest still shows in the traffic. Without
            // a wire count the decoded length stands in.
            fetched += answer.wireBytes > 0 ? answer.wireBytes : (juce::int64) answer.body.getSize(); // as it came, compressed

            if (! answer.connected || answer.status != 200 || answer.broken || answer.tooLarge
                || (juce::int64) answer.body.getSize() != ref.size)
            {
                why = utf8 ("manifesto não recebido (") + juce::String (answer.status) + (answer.errorText.isNotEmpty() ? ", " + answer.errorText : juce::String()) + ")";
                return std::nullopt;
            }

            // The digest is compared before parsing, so readManifest sees only bytes that match
            // it.
            Sha256 sha;
            sha.update (answer.body.getData(), answer.body.getSize());

            if (sha.finish() != ref.sha256)
            {
                why = utf8 ("o manifesto não confere com o SHA-256 do bilhete ou do alvo assinado");
                return std::nullopt;
            }

            return readManifest (answer.body.getData(), answer.body.getSize(), why);
        }

        /** Where a fetched entry's compressed bytes lie in the ranges file. */
        struct Stored
        {
            // rangeFirst and rangeLast are offsets in the package, both inclusive; at is where the
            // byte of rangeFirst lies in the ranges file.
            juce::int64 rangeFirst = 0, rangeLast = 0, at = 0;
        };

        /** Writes the assembled zip through libarchive's callbacks into one output stream. */
        struct ZipWriter
        {
            explicit ZipWriter (const juce::File& file) : out (file)
            {
                // FileOutputStream opens an existing file at its end, so position and length are
                // reset first. When this fails a stays null, and the caller must test it before
                // using the other methods.
                if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
                    return;

                // The callbacks get this as their data, so the writer has to stay at one address
                // while the archive is open.
                a = archive_write_new();

                // No padding after the end record: the last block is as long as it needs to be.
                if (archive_write_set_format_zip (a) != ARCHIVE_OK
                    || archive_write_set_options (a, "zip:compression=store") != ARCHIVE_OK
                    || archive_write_set_options (a, "zip:hdrcharset=UTF-8") != ARCHIVE_OK
                    || archive_write_set_bytes_in_last_block (a, 1) != ARCHIVE_OK
                    || archive_write_open (a, this, nullptr, &ZipWriter::write, nullptr) != ARCHIVE_OK)
                {
                    // Nulled after freeing, so that the destructor does not free it again and the
                    // caller sees the failure.
                    archive_write_free (a);
                    a = nullptr;
                }
            }

            ~ZipWriter()
            {
                // Freeing an archive that was not closed can close it first and so still call
                // write. out is destroyed only after this body, so it is there for that.
                if (a != nullptr)
                    archive_write_free (a);
            }

            static la_ssize_t write (archive*, void* self, const void* data, size_t size)
            {
                auto& writer = *static_cast<ZipWriter*> (self);
                // -1 tells libarchive that the write failed, which then surfaces as a failed
                // header, data or close call.
                return writer.out.write (data, size) ? (la_ssize_t) size : -1;
            }

            // Starts an entry. A file's size goes into the header here, so what data gets
            // afterwards must add up to e.size. Folders and links are complete with this call
            // alone; linkTarget is used for links only.
            bool begin (const Entry& e, const juce::String& linkTarget = {})
            {
                std::unique_ptr<archive_entry, decltype (&archive_entry_free)> entry (archive_entry_new(), archive_entry_free);
                archive_entry_set_pathname_utf8 (entry.get(), e.name.toRawUTF8());
                // The manifest carries no times, so entries get the present one, in whole seconds.
                archive_entry_set_mtime (entry.get(), (time_t) (juce::Time::currentTimeMillis() / 1000), 0);

                switch (e.type)
                {
                    case Entry::Type::folder:
                        archive_entry_set_filetype (entry.get(), AE_IFDIR);
                        // A mode of 0 means the zip kept none. A folder then gets 0755, as it
                        // needs the execute bits to be entered, and a file 0644.
                        archive_entry_set_perm (entry.get(), (mode_t) (e.mode != 0 ? e.mode : 0755));
                        break;

                    case Entry::Type::link:
                        archive_entry_set_filetype (entry.get(), AE_IFLNK);
                        archive_entry_set_perm (entry.get(), 0777);
                        archive_entry_set_symlink_utf8 (entry.get(), linkTarget.toRawUTF8());
                        break;

                    case Entry::Type::file:
                        archive_entry_set_filetype (entry.get(), AE_IFREG);
                        archive_entry_set_perm (entry.get(), (mode_t) (e.mode != 0 ? e.mode : 0644));
                        archive_entry_set_size (entry.get(), e.size);
                        break;
                }

                // Anything but ARCHIVE_OK counts as failure, a mere warning included.
                return archive_write_header (a, entry.get()) == ARCHIVE_OK;
            }

            bool data (const void* bytes, size_t size)
            {
                // A short write is a failure too: libarchive returns fewer bytes when an entry
                // would exceed its declared size.
                return archive_write_data (a, bytes, size) == (la_ssize_t) size;
            }

            bool finish()
            {
                // Closing writes the zip's central directory through write, so the flush and the
                // status check must come after it.
                const bool closed = archive_write_close (a) == ARCHIVE_OK;
                out.flush();
                return closed && out.getStatus().wasOk();
            }

            juce::FileOutputStream out;
            archive* a = nullptr;
        };

        /** Feeds an entry's unpacked bytes to `sink`, from the compressed bytes at `in`;
            false when they do not inflate to exactly `size` bytes. */
        template <typename Sink>
        bool unpackEntry (juce::InputStream& in, const Entry& e, Sink&& sink)
        {
            // The stream must already stand at the entry's first compressed byte. The sink may
            // have received data before false is returned, so the caller has to discard what it
            // wrote.
            std::vector<unsigned char> compressed (chunkBytes), inflated (chunkBytes);

            if (e.method == 0)
            {
                // For stored entries readManifest has made sure that both sizes are equal, so
                // e.size bounds the read. 600 KiB are passed on as 256, 256 and 88 KiB.
                for (juce::int64 done = 0; done < e.size;)
                {
                    const auto n = (int) juce::jmin ((juce::int64) chunkBytes, e.size - done);

                    if (in.read (compressed.data(), n) != n || ! sink (compressed.data(), (size_t) n))
                        return false;

                    done += n;
                }

                return true;
            }

            z_stream z {};

            // Negative window bits select raw deflate, the form zip entries have: no zlib header
            // and no checksum at the end. The bytes are therefore vouched for by the caller's
            // SHA-256 alone.
            if (inflateInit2 (&z, -MAX_WBITS) != Z_OK)
                return false;

            int status = Z_OK;
            juce::int64 read = 0, produced = 0;

            while (status != Z_STREAM_END)
            {
                if (z.avail_in == 0)
                {
                    // Capped by what is left of compressedSize, so bytes of the next entry are not
                    // fed to zlib.
                    const auto n = (int) juce::jmin ((juce::int64) chunkBytes, e.compressedSize - read);

                    if (n <= 0 || in.read (compressed.data(), n) != n)
                        break;

                    read += n;
                    z.next_in = compressed.data();
                    z.avail_in = (uInt) n;
                }

                z.next_out = inflated.data();
                z.avail_out = (uInt) chunkBytes;
                status = inflate (&z, Z_NO_FLUSH);

                if (status != Z_OK && status != Z_STREAM_END)
                    break;

                const auto n = chunkBytes - z.avail_out;
                produced += (juce::int64) n;

                // The length is checked before the sink is called: an entry declared as 1000 bytes
                // whose first chunk inflates to 1001 is given up with nothing passed on.
                if (produced > e.size || ! sink (inflated.data(), n))
                {
                    // Needed when the sink fails on the last chunk: status would be Z_STREAM_END
                    // and produced equal to e.size, and the return below would report success.
                    status = Z_DATA_ERROR;
                    break;
                }
            }

            // The loop leaves by break and not by return, so zlib's state is released on failure
            // as well.
            inflateEnd (&z);
            return status == Z_STREAM_END && produced == e.size;
        }
    }

    //==============================================================================
    std::optional<ManifestRef> manifestOfTicket (const juce::var& ticketJson)
    {
        const auto& m = ticketJson["manifest"];
        ManifestRef ref;
        ref.url = m["url"].toString();
        // Lower case, because the digest is later compared as text with the computed one.
        ref.sha256 = m["sha256"].toString().toLowerCase();
        ref.size = wholeNumberOr (m["size"], -1);

        // A ticket without a manifest ends here, since its lookups give an empty url and a size of
        // -1.
        if (ref.url.isEmpty() || ref.sha256.length() != 64 || ref.size <= 0)
            return std::nullopt;

        return ref;
    }

    juce::String partialStatus (juce::int64 bytesToFetch, juce::int64 packageSize)
    {
        return utf8 ("Baixando ") + formatSize (bytesToFetch) + " de " + formatSize (packageSize)
               + utf8 (" (atualização parcial)");
    }

    // Joins pieces into at most maximum ranges. maximum must be at least 1 when there are pieces,
    // as a single range is the fewest that merging can reach. No pieces give no ranges.
    std::vector<Range> mergedRanges (std::vector<Range> pieces, int maximum)
    {
        // Sorted because each piece is compared only with the last merged range.
        std::sort (pieces.begin(), pieces.end(), [] (const Range& a, const Range& b) { return a.first < b.first; });

        // A gap costs its bytes; a range costs a request. Gaps up to 64 KiB are taken along,
        // then wider ones until few requests remain.
        for (juce::int64 gap = 64 * 1024;; gap *= 2)
        {
            std::vector<Range> merged;

            // Each round starts again from the original pieces. Pieces 0-99 and 70000-70099 stay
            // apart at a gap of 65536, since 99 + 1 + 65536 is 65636; if only one range is
            // allowed, the next round with 131072 joins them into 0-70099.
            for (const auto& piece : pieces)
            {
                if (! merged.empty() && piece.first <= merged.back().last + 1 + gap)
                    merged.back().last = juce::jmax (merged.back().last, piece.last);
                else
                    merged.push_back (piece);
            }

            if ((int) merged.size() <= maximum)
                return merged;
        }
    }

    //==============================================================================
    /** The attempt; fetched counts what came over the network, whatever the outcome. */
    static Outcome assembleCounting (const Update& update, juce::int64& fetched)
    {
        const auto& ticket = update.ticket;
        const auto stopping = [&update] { return update.shouldStop != nullptr && update.shouldStop(); };
        auto report = [&update] (float fraction, const juce::String& status) {
            if (update.progress != nullptr)
                update.progress (fraction, status);
        };

        juce::String why;
        const auto manifest = fetchManifest (update, fetched, why);

        // Asked before the manifest is looked at: a stopped fetch also brings none, and would be
        // reported as a fallback.
        if (stopping())
            return stopped();

        if (! manifest)
            return fallBack (why);

        // The manifest must describe this very package.
        if (manifest->packageSha256 != ticket.sha256 || manifest->packageSize != ticket.size)
            return fallBack ("o manifesto descreve outro pacote");

        // What the installed bundle already holds, by content.
        std::map<juce::String, juce::String> installedByDigest;

        // Keyed by digest and size, the form the lookups below use. Of several files with the same
        // content the first is kept, as each serves equally well. No manifest digest can begin
        // with "->", so those files could not match.
        for (const auto& file : update.installedFiles)
            if (! file.sha256.startsWith ("->"))
                installedByDigest.emplace (file.sha256 + ":" + juce::String (file.size), file.path);

        std::vector<Range> pieces;
        juce::int64 compressedToFetch = 0;

        for (const auto& e : manifest->entries)
        {
            // Only files are taken from the installed bundle; a link is fetched even when it has
            // not changed.
            const bool have = e.type == Entry::Type::file && installedByDigest.count (e.sha256 + ":" + juce::String (e.size)) > 0;

            if (e.type != Entry::Type::folder && ! have && e.compressedSize > 0)
            {
                // The last byte is inclusive: 200 compressed bytes at offset 500 give 500 to 699.
                pieces.push_back ({ e.offset, e.offset + e.compressedSize - 1 });
                compressedToFetch += e.compressedSize;
            }
        }

        const auto ranges = mergedRanges (pieces);
        juce::int64 bytesToFetch = 0;

        // Counted from the merged ranges, gaps included, so the comparison below uses what would
        // really be transferred.
        for (const auto& r : ranges)
            bytesToFetch += r.last - r.first + 1;

        if ((double) bytesToFetch > worthwhileShare * (double) ticket.size)
            return fallBack (utf8 ("a atualização parcial baixaria quase o pacote inteiro"));

        const auto status = partialStatus (bytesToFetch, ticket.size);
        report (0.0f, status);

        // The ranges go one after another into a file of their own, held locked so no
        // start-up clean-up takes it meanwhile.
        const auto rangesFile = update.workFolder.getChildFile (ticket.fileName + ".delta.part");
        platform::ExclusiveLock rangesLock (rangesFile);

        if (! rangesLock.tryAcquire())
            return fallBack ("outro processo usa " + rangesFile.getFileName());

        // Declared after rangesLock and so destroyed before it: the ranges file is deleted while
        // its lock is still held, on every return from here on, success included.
        struct Cleanup
        {
            juce::File file;
            ~Cleanup() { file.deleteFile(); }
        } cleanup { rangesFile };

        std::vector<Stored> stored;
        auto connections = std::make_shared<http::Connections>();

        {
            // The block closes this stream before the file is opened again for reading.
            juce::FileOutputStream out (rangesFile);

            if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
                return fallBack (utf8 ("não consegui gravar ") + rangesFile.getFullPathName());

            std::vector<char> buffer (http::Stream::receiveBufferBytes);
            juce::int64 received = 0;

            for (const auto& range : ranges)
            {
                auto request = requestFor (update, ticket.url);
                request.connections = connections;
                request.headers.add ("Range: bytes=" + juce::String (range.first) + "-" + juce::String (range.last));

                http::Stream stream (std::move (request));
                const bool connected = stream.open();

                // Asked before the answer is judged, so a request cut off by a stop is not taken
                // for a refusal by the store.
                if (stopping())
                    return stopped();

                // The total must agree as well: for bytes 500 to 699 of a 40000-byte package only
                // "bytes 500-699/40000" is accepted, so a package of another size is refused.
                const auto expected = "bytes " + juce::String (range.first) + "-" + juce::String (range.last) + "/"
                                      + juce::String (ticket.size);

                // A server that ignores ranges answers with the whole file: not what was asked.
                if (! connected || stream.getStatus() != 206 || stream.getContentRange().trim() != expected)
                    return fallBack (utf8 ("a loja não atendeu ao pedido parcial (") + juce::String (stream.getStatus()) + ")");

                const auto length = range.last - range.first + 1;
                // Noted before the body is written, so it is the position of the range's first
                // byte.
                stored.push_back ({ range.first, range.last, out.getPosition() });

                for (juce::int64 got = 0; got < length;)
                {
                    if (stopping())
                        return stopped();

                    // Never asks for more than the range still lacks, so surplus bytes do not
                    // shift the ranges that follow.
                    const auto n = stream.read (buffer.data(), (int) juce::jmin ((juce::int64) buffer.size(), length - got));

                    // Zero bytes are an end only when the stream is exhausted; otherwise the loop
                    // goes round and asks about stopping again.
                    if (n < 0 || (n == 0 && stream.isExhausted()))
                        return fallBack ("o pedido parcial foi interrompido");

                    if (n == 0)
                        continue;

                    if (! out.write (buffer.data(), (size_t) n))
                        return fallBack (utf8 ("não consegui gravar ") + rangesFile.getFullPathName());

                    got += n;
                    received += n;
                    fetched += n;
                    // The download fills the first 0.6 of the progress: half of the bytes give
                    // 0.3.
                    report (0.6f * (float) received / (float) juce::jmax ((juce::int64) 1, bytesToFetch), status);
                }
            }

            // Flushed first, so that an error in the last buffered bytes shows in the status.
            out.flush();

            if (out.getStatus().failed())
                return fallBack (utf8 ("não consegui gravar ") + rangesFile.getFullPathName());
        }

        // The new version as an uncompressed zip, entry by entry in the package's order.
        Outcome result;
        result.fetchedBytes = fetched;
        result.bytesToFetch = bytesToFetch;
        result.package = update.workFolder.getChildFile (ticket.fileName + ".delta.zip.part");
        // Shared through the outcome, so the lock outlasts this function for as long as a copy of
        // hold lives. On a fallback the local result goes and the lock with it.
        result.hold = std::make_shared<platform::ExclusiveLock> (result.package);

        if (! result.hold->tryAcquire())
            return fallBack ("outro processo usa " + result.package.getFileName());

        // Written by this run, but in a folder others can write to: read back through the door.
        platform::OutsideRefusal refusal;
        const auto rangesStream = platform::openOutsideFile (rangesFile, std::numeric_limits<juce::int64>::max(), refusal);
        ZipWriter zip (result.package);

        if (rangesStream == nullptr || zip.a == nullptr)
            return fallBack (utf8 ("não consegui gravar ") + result.package.getFullPathName());

        // From here on the package file may hold part of a zip, so the refusals below go through
        // this and not through the plain fallBack.
        auto failed = [&result] (juce::String reason) {
            result.package.deleteFile();
            return fallBack (std::move (reason));
        };

        auto& rangesIn = *rangesStream;
        juce::int64 written = 0, total = 0;

        // Links count here but skip the addition to written, so the progress can end a little
        // below 0.9.
        for (const auto& e : manifest->entries)
            total += e.size;

        for (const auto& e : manifest->entries)
        {
            if (stopping())
            {
                result.package.deleteFile();
                return stopped();
            }

            const auto shown = e.name.substring (0, 200);

            if (e.type == Entry::Type::folder)
            {
                if (! zip.begin (e))
                    return failed ("entrada recusada: " + shown);

                continue;
            }

            Sha256 sha;
            juce::int64 count = 0;
            // The same key as in the planning above. Both must stay alike: a file found here was
            // left out of the download, and one not found has to be in the ranges.
            const auto installed = installedByDigest.find (e.sha256 + ":" + juce::String (e.size));

            if (e.type == Entry::Type::file && installed != installedByDigest.end())
            {
                // Copied from the installed bundle, through the door, and checked again as it goes.
                const auto in = platform::openOutsideFile (update.installedBundle.getChildFile (installed->second), e.size, refusal);

                if (in == nullptr || ! zip.begin (e))
                    return failed (utf8 ("arquivo instalado ilegível: ") + installed->second);

                std::vector<char> buffer (chunkBytes);

                // A short read or failed write only ends the loop; count then stays below e.size
                // and the check after the branches refuses the entry.
                while (count < e.size)
                {
                    const auto n = in->read (buffer.data(), (int) juce::jmin ((juce::int64) chunkBytes, e.size - count));

                    if (n <= 0 || ! zip.data (buffer.data(), (size_t) n))
                        break;

                    sha.update (buffer.data(), (size_t) n);
                    count += n;
                }
            }
            else
            {
                // Merging never splits a piece, so an entry's bytes lie whole within one range.
                const auto piece = std::find_if (stored.begin(), stored.end(), [&e] (const Stored& s) {
                    return e.offset >= s.rangeFirst && e.offset + e.compressedSize - 1 <= s.rangeLast;
                });

                // Translates a package offset into one in the ranges file. With a range from 1000
                // stored at 500, an entry at 1200 is read from 500 + 200 = 700.
                if (piece == stored.end() || ! rangesIn.setPosition (piece->at + (e.offset - piece->rangeFirst)))
                    return failed ("entrada sem os bytes baixados: " + shown);

                if (e.type == Entry::Type::link)
                {
                    // A link's target is its data; small, so it is read whole before its header.
                    juce::MemoryOutputStream target;
                    // The digest is compared before begin, so a wrong target never enters the zip.
                    // The 4096 bound limits what is held in memory.
                    const bool unpacked = e.size <= 4096 && unpackEntry (rangesIn, e, [&] (const void* d, size_t n) {
                        sha.update (d, n);
                        return target.write (d, n);
                    });

                    if (! unpacked || sha.finish() != e.sha256)
                        return failed (utf8 ("o link baixado não confere com o manifesto: ") + shown);

                    if (! zip.begin (e, target.toUTF8()))
                        return failed ("entrada recusada: " + shown);

                    continue;
                }

                // A file's header goes out before its content is checked, so a mismatch found
                // later costs the whole package and not just this entry.
                if (! zip.begin (e))
                    return failed ("entrada recusada: " + shown);

                const bool unpacked = unpackEntry (rangesIn, e, [&] (const void* d, size_t n) {
                    sha.update (d, n);
                    count += (juce::int64) n;
                    // A failed write makes the sink return false, which ends the unpacking at
                    // once.
                    return zip.data (d, n);
                });

                if (! unpacked)
                    return failed (utf8 ("entrada baixada que não se descompacta: ") + shown);
            }

            // Every file of the new version has the manifest's digest, wherever it came from.
            if (count != e.size || sha.finish() != e.sha256)
                return failed (utf8 ("o arquivo não confere com o manifesto (SHA-256): ") + shown);

            written += e.size;
            // Assembly covers 0.6 to 0.9: with half of the bytes written it reports 0.75.
            report (0.6f + 0.3f * (float) written / (float) juce::jmax ((juce::int64) 1, total), status);
        }

        if (! zip.finish())
            return failed (utf8 ("não consegui gravar ") + result.package.getFullPathName());

        // Set only after finish has succeeded, when the central directory has been written too.
        result.kind = Outcome::Kind::assembled;
        return result;
    }

    Outcome assemble (const Update& update)
    {
        // Kept outside the attempt so that its many early returns need not carry the count; it is
        // put on whichever outcome comes back.
        juce::int64 fetched = 0;
        auto outcome = assembleCounting (update, fetched);
        outcome.fetchedBytes = fetched;
        return outcome;
    }
}

namespace delta
{
    // ticket belongs to the caller and is overwritten once an answer with status 200 and no error
    // arrives, even when the attempt falls back after that.
    Outcome attempt (const PackageFetch& fetch, const juce::File& installedBundle, const juce::File& receiptsFolder,
                     const std::function<juce::String (const DownloadTicket&, const juce::String&)>& trustedManifest,
                     DownloadTicket& ticket)
    {
        const auto stopping = [&fetch] { return fetch.shouldStop != nullptr && fetch.shouldStop(); };

        // Only a bundle Vessa installed itself, unchanged, is a source of files.
        const auto receipt = receipts::matching (receiptsFolder, fetch.slug, installedBundle);

        if (! receipt)
            return fallBack (utf8 ("o pacote instalado não tem recibo do Vessa que confira"));

        if (fetch.progress != nullptr)
            fetch.progress (-1.0f, utf8 ("Conectando..."));

        // Whatever goes wrong with the ticket here, the full download asks again and says so.
        const auto answer = requestJson (fetch.server + "/api/download/" + fetch.slug, {}, fetch.token, fetch.shouldStop,
                                         fetch.ticketDeadlineMs);

        // A stop also makes the request fail, so it is asked about before the status.
        if (stopping())
            return stopped();

        if (answer.status != 200 || answer.error.isNotEmpty())
            return fallBack ("sem bilhete (" + juce::String (answer.status) + ")");

        ticket = readTicket (answer.json);
        const auto ref = manifestOfTicket (answer.json);

        if (! ref)
            return fallBack (utf8 ("o bilhete não traz manifesto"));

        if (ticket.size < 0 || ticket.fileName.isEmpty())
            return fallBack (utf8 ("bilhete inválido"));

        // The caller's own check is optional; its refusal becomes a fallback with its message.
        if (fetch.checkTicket != nullptr)
            if (auto checked = fetch.checkTicket (ticket); checked.failed())
                return fallBack (checked.getErrorMessage());

        Update update;
        update.ticket = ticket;
        update.manifest = *ref;
        // The callback receives the ticket's digest and returns the one to rely on, which
        // fetchManifest then demands of the bytes. An empty text means that none is vouched for;
        // without a callback the ticket's digest is used.
        update.manifest.sha256 = trustedManifest != nullptr ? trustedManifest (ticket, ref->sha256) : ref->sha256;

        if (update.manifest.sha256.isEmpty())
            return fallBack (utf8 ("o manifesto não está entre os assinados"));

        update.installedBundle = installedBundle;
        // The digests come from the receipt, but each file is hashed again while it is copied, so
        // one changed since then leads to a fallback and not into the zip.
        update.installedFiles = receipt->files;
        update.workFolder = downloadsFolder();
        update.stallTimeoutMs = fetch.stallTimeoutMs;
        update.shouldStop = fetch.shouldStop;
        update.progress = fetch.progress;

        // A folder that already exists counts as success.
        if (update.workFolder.createDirectory().failed())
            return fallBack (utf8 ("não consegui criar ") + update.workFolder.getFullPathName());

        return assemble (update);
    }
}
