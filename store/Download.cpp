#include "store/Download.h"
#include "store/ActivityLog.h"
#include "store/FileNames.h"
#include "store/DataFolders.h"
#include "store/DurableFiles.h"
#include "store/Http.h"
#include "store/PartRecord.h"
#include "store/OutsideFiles.h"
#include "store/Sha256.h"
#include "store/ApiClient.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
    // One read takes what one receive brought (libcurl's buffer is as large): every read
    // also costs a hand-over to the digest thread, a wait on the socket and a progress
    // line, so at 64 KiB those fixed costs added a fifth to the CPU of the transfer.
    constexpr int readBufferSize = http::Stream::receiveBufferBytes;
    constexpr int digestBuffers = 16;
    constexpr size_t fileBufferSize = 16384;

    using engine::Cause;
    using engine::Outcome;

    [[nodiscard]] Outcome corrupted()
    {
        return Outcome::fail (Cause::corruptedDownload);
    }

    [[nodiscard]] Outcome connectionDropped()
    {
        return Outcome::fail (Cause::connectionDropped);
    }

    [[nodiscard]] Outcome cancelled()
    {
        return Outcome::fail (Cause::cancelled);
    }
}

juce::File downloadsFolder()
{
    return cacheFolder().getChildFile ("downloads");
}

http::Request packageRequest (const juce::String& url, int stallTimeoutMs, std::function<bool()> shouldStop)
{
    http::Request request;
    request.url = url;
    request.headers.add (juce::String ("User-Agent: ") + identity::userAgent);
    request.connectTimeoutMs = 20000;
    request.maxRedirects = 5;
    request.redirects = http::Redirects::anyHost; // packages may come from a CDN
    request.stallTimeoutMs = stallTimeoutMs;
    request.shouldStop = std::move (shouldStop);
    return request;
}

void forgetOtherPackagesOf (const juce::File& folder, const juce::String& slug, const juce::String& fileName)
{
    if (! isPlainFileName (slug))
        return;

    // Which package file is the product's: a note of its own beside the packages, as
    // the files are named by the store, not by the product.
    const auto note = folder.getChildFile ("." + slug + ".pacote");
    const auto earlier = readOutsideText (note, 4096).trim();

    if (earlier.isNotEmpty() && earlier != fileName && isPlainFileName (earlier))
    {
        // A package another version's job left (a kill in the middle), and its part file
        // unless a download holds it.
        const auto old = folder.getChildFile (earlier);
        const auto part = old.getSiblingFile (earlier + ".part");
        platform::ExclusiveLock probe (part);

        if ((part.exists() || part.isSymbolicLink()) && (probe.tryAcquire() || ! probe.couldOpen()))
        {
            part.deleteFile();
            partrecord::fileFor (part).deleteFile();
        }

        if (old.deleteFile())
            appendLog ("baixar " + escapeControls (slug) + utf8 (": removido o pacote de outra versão, ") + escapeControls (earlier));
    }

    if (earlier != fileName && ! replaceFileDurably (note, fileName + "\n"))
        appendLog ("baixar " + escapeControls (slug) + utf8 (": não consegui gravar ") + escapeControls (note.getFullPathName()));
}

void removeAbandonedPartFiles (const juce::File& downloadsFolder)
{
    for (const auto& part : downloadsFolder.findChildFiles (juce::File::findFiles, false, "*.part"))
    {
        // A download in progress holds its part file locked.
        // One that cannot even be opened as a lock (a FIFO, a link) is no download's.
        platform::ExclusiveLock probe (part);

        // One with its record stays, for the next attempt to continue.
        const bool free = probe.tryAcquire();

        if ((free && ! partrecord::read (part)) || (! free && ! probe.couldOpen()))
        {
            part.deleteFile();
            partrecord::fileFor (part).deleteFile();
        }
    }

    // A record whose part file is gone describes nothing.
    for (const auto& record : downloadsFolder.findChildFiles (juce::File::findFiles, false, "*.part.json"))
        if (! record.getSiblingFile (record.getFileNameWithoutExtension()).existsAsFile())
            record.deleteFile();
}

//==============================================================================
juce::String formatOneDecimal (double value)
{
    const auto tenths = (juce::int64) std::floor (std::abs (value) * 10.0 + 0.5);
    const juce::String sign (value < 0 && tenths > 0 ? "-" : "");
    return sign + juce::String (tenths / 10) + "," + juce::String (tenths % 10);
}

juce::String formatSize (juce::int64 bytes)
{
    if (bytes < 1048576)
        return juce::String (juce::jmax ((juce::int64) 1, bytes / 1024)) + " KB";

    return formatOneDecimal ((double) bytes / 1048576.0) + " MB";
}

TransferProgress transferProgress (juce::int64 received, juce::int64 total, double elapsedSeconds, juce::int64 alreadyHad)
{
    juce::String rateText;

    if (elapsedSeconds > 0.2)
    {
        const auto rate = (double) (received - alreadyHad) / 1048576.0 / elapsedSeconds;

        if (rate > 0)
            rateText = "  (" + formatOneDecimal (rate) + " MB/s)";
    }

    TransferProgress p;
    p.status = utf8 ("Baixando ") + formatSize (received) + " de " + formatSize (total) + rateText;
    p.fraction = total > 0 ? (float) received / (float) total * 0.9f : -1.0f;
    return p;
}

juce::String packageFileName (const juce::String& ticketFile)
{
    const auto name = juce::File::createLegalFileName (ticketFile);
    return isPlainFileName (name) ? name : juce::String();
}

DownloadTicket readTicket (const juce::var& json)
{
    DownloadTicket t;
    t.url = json["url"].toString();
    t.sha256 = json["sha256"].toString().toLowerCase();
    t.version = json["version"].toString();
    t.fileName = packageFileName (json["file"].toString());

    t.size = wholeNumberOr (json["size"], -1);
    return t;
}

namespace
{
    /** The pauses before each new attempt: 1 s, 4 s and 15 s at the usual first pause. */
    std::vector<int> retryDelays (int firstMs)
    {
        return { firstMs, firstMs * 4, firstMs * 15 };
    }

    /** "bytes <from>-<to>/<size>" names the rest of this file from `from`. */
    bool continuesAt (const juce::String& contentRange, juce::int64 from, juce::int64 size)
    {
        const auto text = contentRange.trim();
        return text.startsWithIgnoreCase ("bytes " + juce::String (from) + "-") && text.endsWith ("/" + juce::String (size));
    }

    /** One attempt at the package: the rest of a part file kept from an attempt before, when
        the server still has the same file, or all of it. A broken transfer keeps the part file
        and its record, and sets retryable. */
    [[nodiscard]] Outcome transferPart (const PackageFetch& fetch, const DownloadTicket& ticket, const juce::File& destination,
                               bool& retryable)
    {
        const auto& report = fetch.progress;
        const auto& stopping = fetch.shouldStop;
        const auto& url = ticket.url;
        const auto& digest = ticket.sha256;
        const auto size = ticket.size;
        const auto folder = destination.getParentDirectory();
        const auto part = destination.getSiblingFile (destination.getFileName() + ".part");
        const auto recordFile = partrecord::fileFor (part);

        {
            // Another client's download of the same file holds its part file locked.
            platform::ExclusiveLock previous (part);

            if (! previous.tryAcquire() && previous.couldOpen())
                return Outcome::fail (Cause::otherWindowDownloading);
        }

        // Held until the attempt ends, so the part file is known to have a live owner.
        platform::ExclusiveLock ownership (part);

        // What an earlier attempt left for this very ticket, and the validator to ask with.
        const auto record = partrecord::read (part);
        const bool ours = record && record->sha256 == digest && record->size == size && part.existsAsFile();
        juce::int64 kept = 0;

        // A part with every byte already (stopped after the last one, before the check) needs
        // no transfer: checked under its lock, it becomes the package when its digest matches.
        if (ours && part.getSize() == size)
        {
            if (! ownership.tryAcquire())
                return Outcome::fail (Cause::otherWindowDownloading);

            report (0.9f, utf8 ("Conferindo o arquivo..."));

            if (sha256OfFile (part, size) == digest)
            {
                if (! publishFileDurably (part, destination))
                    return Outcome::fail (Cause::noPermissionToWrite, folder);

                recordFile.deleteFile();
                return Outcome::ok();
            }
        }

        if (ours && part.getSize() < size)
            kept = part.getSize();

        if (kept == 0)
        {
            recordFile.deleteFile();
            part.deleteFile();
        }

        // The worker's exit request also ends a connection attempt or a silent server.
        auto request = packageRequest (url, fetch.stallTimeoutMs, stopping);

        // The rest only while the server's file is the one the kept bytes came from; otherwise
        // it answers with the whole new file, never a piece of it to splice.
        if (kept > 0)
        {
            request.headers.add ("Range: bytes=" + juce::String (kept) + "-");
            request.headers.add ("If-Range: " + record->validator);
        }


        http::Stream stream (std::move (request));
        const bool connected = stream.open();
        const int status = connected ? stream.getStatus() : 0;

        if (stopping())
            return cancelled();

        if (! connected)
            logConnectionFailure (url, stream.getErrorText());

        // A redirect that was not followed is no package either.
        if (! connected || (status >= 300 || (status == 206 && kept == 0)))
        {
            retryable = ! connected;
            return Outcome::fail (Cause::downloadRefused, {}, juce::String (status));
        }

        if (status == 206 && ! continuesAt (stream.getContentRange(), kept, size))
        {
            // Not the rest that was asked for: the next attempt starts from nothing.
            recordFile.deleteFile();
            part.deleteFile();
            retryable = true;
            return connectionDropped();
        }

        // A transfer that broke off; the exit request also breaks it, and that is a cancellation.
        // Either way the part file and its record stay for the next attempt.
        auto dropped = [&] {
            if (stopping())
                return cancelled();

            logConnectionFailure (url, stream.getErrorText());
            retryable = true;
            return connectionDropped();
        };

        if (status != 206)
        {
            // The whole file: from zero, under the validator it came with (none: not resumable).
            kept = 0;
            recordFile.deleteFile();
            const auto validator = partrecord::validatorOf (stream.getEtag(), stream.getLastModified());

            if (validator.isNotEmpty() && ! partrecord::write (part, { digest, size, validator }))
                recordFile.deleteFile();
        }

        juce::String partDigest;
        bool writeFailed = false;

        {
            juce::FileOutputStream out (part, fileBufferSize);

            if (! out.openedOk())
                return Outcome::fail (Cause::noPermissionToWrite, folder);

            // Another client may have taken the part file between the two locks.
            if (! ownership.tryAcquire())
                return Outcome::fail (Cause::otherWindowDownloading);

            // The stream writes at the end: the kept bytes, or nothing.
            if (out.getPosition() != kept && ! (out.setPosition (0) && out.truncate().wasOk() && kept == 0))
                return Outcome::fail (Cause::noPermissionToWrite, folder);

            // The digest is taken from the bytes on their way to the file, on a thread of
            // its own: no second pass over the part file, not even from the page cache.
            // Kept bytes are read back once, before the rest arrives.
            PassingDigest passing (readBufferSize, digestBuffers);

            if (kept > 0)
            {
                // Through the door: the part file is from an earlier run.
                platform::OutsideRefusal refusal;
                const auto in = platform::openOutsideFile (part, std::numeric_limits<juce::int64>::max(), refusal);
                juce::int64 fed = 0;

                while (fed < kept && in != nullptr)
                {
                    auto* buffer = passing.acquire();
                    const auto count = in->read (buffer, (int) juce::jmin ((juce::int64) readBufferSize, kept - fed));

                    if (count <= 0)
                    {
                        passing.submit (buffer, 0);
                        break;
                    }

                    passing.submit (buffer, (size_t) count);
                    fed += count;
                }

                if (fed != kept)
                    writeFailed = true;
            }

            juce::int64 downloaded = kept;
            const auto start = juce::Time::getMillisecondCounterHiRes();

            while (! writeFailed && ! stream.isExhausted())
            {
                // The worker's own exit request, also when this runs on another thread.
                if (stopping())
                    return cancelled();

                // One byte past the ticket's size already makes it the wrong file: a server
                // that streams on without end must not fill the disk first.
                if (downloaded > size)
                    break;

                auto* buffer = passing.acquire();
                const auto count = stream.read (buffer, (int) juce::jmin ((juce::int64) readBufferSize, size + 1 - downloaded));

                // The exit request also breaks the transfer off; that is a cancellation.
                if (count < 0)
                {
                    passing.submit (buffer, 0);
                    out.flush();
                    return dropped();
                }

                if (count == 0)
                {
                    passing.submit (buffer, 0);

                    if (stream.isExhausted())
                        break;

                    juce::Thread::sleep (5);
                    continue;
                }

                if (! out.write (buffer, (size_t) count))
                {
                    // The disk refused the bytes; the size check below reports it.
                    passing.submit (buffer, 0);
                    writeFailed = true;
                    break;
                }

                passing.submit (buffer, (size_t) count);
                downloaded += count;

                if (fetch.bytesMoved != nullptr)
                    *fetch.bytesMoved += count;

                const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
                const auto progress = transferProgress (downloaded, size, elapsed, kept);
                report (progress.fraction, progress.status);
            }

            // The stream ends early when the transfer breaks; that is a dropped connection, not a bad file.
            if (! writeFailed && stream.isError())
            {
                out.flush();
                return dropped();
            }

            // One flush at the end: on Linux it also syncs the file to disk before it is renamed.
            out.flush();
            writeFailed = writeFailed || out.getStatus().failed();

            report (0.9f, utf8 ("Conferindo o arquivo..."));

            // The digest thread is usually a buffer or two behind by now; this waits for the rest.
            if (! writeFailed)
                partDigest = passing.finish();
        }

        const bool intact = part.getSize() == size && partDigest.isNotEmpty() && partDigest == digest;

        if (! intact)
        {
            recordFile.deleteFile();
            part.deleteFile();
            return corrupted();
        }

        // The part file and its folder reach the disk before the rename publishes the package.
        if (! publishFileDurably (part, destination))
            return Outcome::fail (Cause::noPermissionToWrite, folder);

        recordFile.deleteFile();
        return Outcome::ok();
    }
}

//==============================================================================
engine::Outcome fetchPackage (const PackageFetch& fetch, juce::File& destination, juce::String& version, juce::String* sha256)
{
    const auto& report = fetch.progress;
    const auto& stopping = fetch.shouldStop;

    report (-1.0f, utf8 ("Conectando..."));

    // The exit request also ends a ticket that never finishes arriving.
    const auto ticket = requestJson (fetch.server + "/api/download/" + fetch.slug, {}, fetch.token, stopping,
                                     fetch.ticketDeadlineMs);

    if (stopping())
        return cancelled();

    if (ticket.status == 401)
    {
        if (fetch.sessionExpired != nullptr)
            fetch.sessionExpired();

        return Outcome::fail (Cause::sessionExpired);
    }

    if (ticket.error.isNotEmpty())
        return Outcome::fail (Cause::described, {}, ticket.error);

    const auto fields = readTicket (ticket.json);
    const auto& digest = fields.sha256;
    const auto size = fields.size;
    version = fields.version;

    if (sha256 != nullptr)
        *sha256 = digest;

    // A negative length can never be met; no transfer is worth starting.
    if (size < 0)
        return corrupted();

    const auto& fileName = fields.fileName;

    // Anything that does not name a plain file inside the downloads folder is refused
    // before a byte is written, so a ticket can never point the final move elsewhere.
    if (fileName.isEmpty())
        return corrupted();

    if (fetch.checkTicket != nullptr)
        if (auto checked = fetch.checkTicket (fields); checked.failed())
            return Outcome::from (checked);

    const auto folder = downloadsFolder();

    if (folder.createDirectory().failed())
        return Outcome::fail (Cause::couldNotCreateFolder, folder);

    destination = folder.getChildFile (fileName);
    forgetOtherPackagesOf (folder, fetch.slug, fileName);

    if (destination.existsAsFile() && destination.getSize() == size && sha256OfFile (destination, size) == digest)
        return Outcome::ok();

    // A broken transfer is tried again by itself, from where it broke, after a pause. When
    // every attempt breaks, the first break is what the user reads: its cause.
    std::optional<Outcome> firstBreak;

    for (size_t attempt = 0;; ++attempt)
    {
        bool retryable = false;
        auto result = transferPart (fetch, fields, destination, retryable);
        const auto delays = retryDelays (fetch.retryDelayMs);

        if (result.wasOk() || ! retryable || stopping())
            return result;

        if (! firstBreak)
            firstBreak = result;

        if (attempt >= delays.size())
            return *firstBreak;

        report (-1.0f, utf8 ("Reconectando…"));

        for (const auto until = juce::Time::getMillisecondCounterHiRes() + delays[attempt];
             juce::Time::getMillisecondCounterHiRes() < until;)
        {
            if (stopping())
                return cancelled();

            juce::Thread::sleep (20);
        }
    }
}
