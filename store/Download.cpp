#include "store/Download.h"
#include "store/ActivityLog.h"
#include "store/FileNames.h"
#include "store/DataFolders.h"
#include "store/DurableFiles.h"
#include "store/Http.h"
#include "store/Sha256.h"
#include "store/ApiClient.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <cmath>

namespace
{
    // One read takes what one receive brought (libcurl's buffer is as large): every read
    // also costs a hand-over to the digest thread, a wait on the socket and a progress
    // line, so at 64 KiB those fixed costs added a fifth to the CPU of the transfer.
    constexpr int readBufferSize = http::Stream::receiveBufferBytes;
    constexpr int digestBuffers = 16;
    constexpr size_t fileBufferSize = 16384;

    [[nodiscard]] juce::Result corrupted()
    {
        return juce::Result::fail (utf8 ("O arquivo baixado está corrompido (conferência SHA-256 falhou). Tente de novo."));
    }

    [[nodiscard]] juce::Result connectionDropped()
    {
        return juce::Result::fail (utf8 ("A conexão caiu durante o download."));
    }

    [[nodiscard]] juce::Result cancelled()
    {
        return juce::Result::fail (utf8 ("Cancelado."));
    }
}

juce::File downloadsFolder()
{
    return cacheFolder().getChildFile ("downloads");
}

void removeAbandonedPartFiles (const juce::File& downloadsFolder)
{
    for (const auto& part : downloadsFolder.findChildFiles (juce::File::findFiles, false, "*.part"))
    {
        // A download in progress holds its part file locked.
        // One that cannot even be opened as a lock (a FIFO, a link) is no download's.
        platform::ExclusiveLock probe (part);

        if (probe.tryAcquire() || ! probe.couldOpen())
            part.deleteFile();
    }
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

TransferProgress transferProgress (juce::int64 received, juce::int64 total, double elapsedSeconds)
{
    juce::String rateText;

    if (elapsedSeconds > 0.2)
    {
        const auto rate = (double) received / 1048576.0 / elapsedSeconds;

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

//==============================================================================
juce::Result fetchPackage (const PackageFetch& fetch, juce::File& destination, juce::String& version, juce::String* sha256)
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

        return juce::Result::fail (utf8 ("Sua sessão expirou. Entre novamente."));
    }

    if (ticket.error.isNotEmpty())
        return juce::Result::fail (ticket.error);

    const auto fields = readTicket (ticket.json);
    const auto& url = fields.url;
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
            return checked;

    const auto folder = downloadsFolder();

    if (folder.createDirectory().failed())
        return juce::Result::fail (utf8 ("Não consegui criar a pasta ") + folder.getFullPathName());

    destination = folder.getChildFile (fileName);

    if (destination.existsAsFile() && destination.getSize() == size && sha256OfFile (destination, size) == digest)
        return juce::Result::ok();

    http::Request request;
    request.url = url;
    request.headers.add (juce::String ("User-Agent: ") + identity::userAgent);
    request.connectTimeoutMs = 20000;
    request.maxRedirects = 5;
    request.redirects = http::Redirects::anyHost; // packages may come from a CDN
    request.stallTimeoutMs = fetch.stallTimeoutMs;

    // The worker's exit request also ends a connection attempt or a silent server.
    request.shouldStop = stopping;

    http::Stream stream (std::move (request));
    const bool connected = stream.open();
    const int status = connected ? stream.getStatus() : 0;

    if (stopping())
        return cancelled();

    if (! connected)
        logConnectionFailure (url, stream.getErrorText());

    // A redirect that was not followed is no package either.
    if (! connected || status >= 300)
        return juce::Result::fail (utf8 ("Falha ao baixar o arquivo (") + juce::String (status) + ").");

    // A transfer that broke off; the exit request also breaks it, and that is a cancellation.
    auto dropped = [&] {
        if (stopping())
            return cancelled();

        logConnectionFailure (url, stream.getErrorText());
        return connectionDropped();
    };

    const auto part = destination.getSiblingFile (destination.getFileName() + ".part");

    {
        // Another client's download of the same file holds its part file locked.
        platform::ExclusiveLock previous (part);

        if (! previous.tryAcquire() && previous.couldOpen())
            return juce::Result::fail (utf8 ("Outra janela do Vessa está baixando este arquivo. Tente de novo quando ela terminar."));

        part.deleteFile();
    }

    // Held until the download ends, so the part file is known to have a live owner.
    platform::ExclusiveLock ownership (part);

    juce::String partDigest;
    bool writeFailed = false;

    {
        juce::FileOutputStream out (part, fileBufferSize);

        if (! out.openedOk())
            return juce::Result::fail (utf8 ("Sem permissão para gravar em ") + folder.getFullPathName());

        // Another client may have taken the part file between the two locks.
        if (! ownership.tryAcquire())
            return juce::Result::fail (utf8 ("Outra janela do Vessa está baixando este arquivo. Tente de novo quando ela terminar."));

        // A part file that could not be deleted is started again from empty.
        if (out.getPosition() != 0 && ! (out.setPosition (0) && out.truncate().wasOk()))
            return juce::Result::fail (utf8 ("Sem permissão para gravar em ") + folder.getFullPathName());

        // The digest is taken from the bytes on their way to the file, on a thread of
        // its own: no second pass over the part file, not even from the page cache.
        PassingDigest passing (readBufferSize, digestBuffers);
        juce::int64 downloaded = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        while (! stream.isExhausted())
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
                return dropped();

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

            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            const auto progress = transferProgress (downloaded, size, elapsed);
            report (progress.fraction, progress.status);
        }

        // The stream ends early when the transfer breaks; that is a dropped connection, not a bad file.
        if (! writeFailed && stream.isError())
            return dropped();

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
        part.deleteFile();
        return corrupted();
    }

    // The part file and its folder reach the disk before the rename publishes the package.
    if (! publishFileDurably (part, destination))
        return juce::Result::fail (utf8 ("Sem permissão para gravar em ") + folder.getFullPathName());

    return juce::Result::ok();
}
