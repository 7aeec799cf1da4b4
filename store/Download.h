#pragma once

#include <juce_core/juce_core.h>

#include "store/Failure.h"

#include <functional>
#include <memory>

/** A byte count as the screens show it: whole kilobytes below one megabyte
    (at least "1 KB"), otherwise megabytes with one decimal and a decimal comma. */
juce::String formatSize (juce::int64 bytes);

/** One number with exactly one decimal, halves rounded up, and a decimal comma. */
juce::String formatOneDecimal (double value);

/** What the progress bar and the status text show while a package arrives. */
struct TransferProgress
{
    float fraction = -1.0f; // 0 to 0.9 of the whole job, or -1 when the size is unknown
    juce::String status;
};

/** The progress after `received` of `total` bytes (total 0: unknown) in `elapsedSeconds`,
    of which `alreadyHad` were there before (a continued download); the rate appears only
    after the first 0.2 s. */
TransferProgress transferProgress (juce::int64 received, juce::int64 total, double elapsedSeconds, juce::int64 alreadyHad = 0);

/** The name a package is stored under in the downloads folder: the ticket's
    file name made legal for the file system, or an empty string when nothing
    usable is left of it (empty, ".", "..", or anything that would not name a
    plain file directly inside the folder). */
juce::String packageFileName (const juce::String& ticketFile);

/** A download ticket (the /api/download answer) as the download uses it. */
struct DownloadTicket
{
    juce::String url;
    juce::String sha256; // in lower case
    juce::String version;
    juce::String fileName; // packageFileName of the ticket's file name; empty when unusable
    juce::int64 size = 0;  // negative when the ticket gives no usable byte count
};

/** Reads a ticket's fields; missing ones stay empty, and a size beyond the int64
    range reads as -1 (a length no transfer can meet). */
DownloadTicket readTicket (const juce::var& json);

/** The folder that downloaded packages and their part files go to. */
juce::File downloadsFolder();

/** At the start of a job's download: the package file an earlier job of the product
    left under another name (another version, after a kill) is deleted, with its part
    file unless a download holds it; the product's package is now fileName. */
void forgetOtherPackagesOf (const juce::File& downloadsFolder, const juce::String& slug, const juce::String& fileName);

/** Deletes the part files of the downloads folder that no running download holds and
    that no record beside them lets a later attempt continue, and records without a part. */
void removeAbandonedPartFiles (const juce::File& downloadsFolder);

namespace http
{
    struct Request;
}

/** The request for a package's bytes, whole or in ranges: from whatever host the store
    sends it on to (a CDN), with a package's connection and stall limits. */
[[nodiscard]] http::Request packageRequest (const juce::String& url, int stallTimeoutMs, std::function<bool()> shouldStop);

/** What one package download needs, as one value: the ticket's server, account and
    product, the time limits, the question whether to give up, where the progress goes
    and what a rejected session does. */
struct PackageFetch
{
    juce::String server;
    juce::String token;
    juce::String slug;
    int ticketDeadlineMs = 0;   // the whole of the ticket request
    int stallTimeoutMs = 30000; // how long the package may arrive with nothing
    int retryDelayMs = 1000;    // a broken transfer is tried again after this, 4 and 15 times this
    std::function<bool()> shouldStop;
    std::function<void (float fraction, const juce::String& status)> progress;
    std::function<void()> sessionExpired; // the ticket was refused with 401; may be empty

    /** When set, gets the package's body bytes this fetch moved over the network. */
    std::shared_ptr<juce::int64> bytesMoved;

    /** Called with the ticket before anything is fetched; a failure ends the fetch
        with its message (the signed metadata's checks). May be empty. */
    std::function<juce::Result (const DownloadTicket&)> checkTicket;
};

/** Asks for the ticket, then downloads the package into the downloads folder and
    checks its size and SHA-256 before it gets its final name; a file already there
    with the right digest is kept. A part file an earlier attempt left for the same
    ticket is continued (Range with If-Range: a changed file comes whole instead), or,
    when it has every byte, checked and kept without a transfer; a
    transfer that breaks is tried again up to 3 times ("Reconectando…") and keeps its
    part file for later. destination, version and (when given) sha256 tell
    what the ticket named. Blocking; the progress and shouldStop are called on this thread. */
[[nodiscard]] engine::Outcome fetchPackage (const PackageFetch& fetch, juce::File& destination, juce::String& version,
                                            juce::String* sha256 = nullptr);
