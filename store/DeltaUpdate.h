#pragma once

#include <juce_core/juce_core.h>

#include "store/DeltaManifest.h"
#include "store/Download.h"
#include "store/InstallReceipts.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** An update of a zip package that moves only what changed.

    When the installed bundle is Vessa's own (a sealed receipt lists its files and they
    are unchanged) and the ticket names a delta manifest, the new version is put together
    here: each file whose SHA-256 the installed bundle already has is copied from it, the
    other entries' compressed bytes are fetched with Range requests (neighbours merged into
    few ranges) and unpacked. Every file is checked against the manifest, whose own SHA-256
    came from the ticket or the signed target, before it is written. The result is an
    uncompressed zip of the new version that the ordinary installation unpacks into its
    staging folder and swaps in, with every rule of a full install.

    Anything that does not hold (no manifest, a digest that differs, a range answered with
    something else, a server without ranges) ends the attempt with the reason, and the job
    downloads the whole package as before; nothing of a failed attempt is used. */
namespace delta
{
    /** Where the new version's manifest is, as the ticket names it ("manifest": {url, sha256, size}). */
    struct ManifestRef
    {
        juce::String url, sha256;
        juce::int64 size = -1;
    };

    /** The ticket answer's manifest; none when it names none or an unusable one. */
    std::optional<ManifestRef> manifestOfTicket (const juce::var& ticketJson);

    /** One attempt, as plain values. */
    struct Update
    {
        DownloadTicket ticket;             // checked already (size, name, signature)
        ManifestRef manifest;              // sha256: the trusted one
        juce::File installedBundle;
        std::vector<receipts::PackageFile> installedFiles; // the matching receipt's
        juce::File workFolder;             // the downloads folder
        int stallTimeoutMs = 30000;
        std::function<bool()> shouldStop;
        std::function<void (float fraction, const juce::String& status)> progress;
    };

    struct Outcome
    {
        enum class Kind
        {
            assembled,  // package holds the new version
            fallBack,   // why says what did not hold; download the whole package
            stopped     // asked to stop
        };

        Kind kind = Kind::fallBack;
        juce::File package;                // a part file, so a start-up clean-up removes a leftover...
        std::shared_ptr<platform::ExclusiveLock> hold; // ...but not while this is kept
        juce::int64 fetchedBytes = 0;      // the manifest's and the ranges' body bytes
        juce::int64 bytesToFetch = 0;      // the ranges' bytes the plan asked for
        juce::String why;
    };

    /** The byte ranges [first, last] of the zip that hold the entries to fetch, neighbours
        closer than a gap merged so that at most maximumRanges remain. */
    struct Range
    {
        juce::int64 first = 0, last = 0;
    };

    constexpr int maximumRanges = 32;

    std::vector<Range> mergedRanges (std::vector<Range> pieces, int maximum = maximumRanges);

    /** The status line while the ranges arrive: "Baixando 4,2 MB de 300 MB (atualização parcial)". */
    juce::String partialStatus (juce::int64 bytesToFetch, juce::int64 packageSize);

    /** A delta fetching more than this share of the package downloads it whole instead. */
    constexpr double worthwhileShare = 0.8;

    /** Runs the attempt; blocking, for the job's thread. */
    Outcome assemble (const Update& update);

    /** A job's attempt from its start: asks for the ticket (checked by fetch.checkTicket as a
        full download's), takes the trusted manifest digest from trustedManifest (empty: none),
        finds the receipt that matches the installed bundle, then assembles. ticket gets the
        ticket it worked from. */
    Outcome attempt (const PackageFetch& fetch, const juce::File& installedBundle, const juce::File& receiptsFolder,
                     const std::function<juce::String (const DownloadTicket&, const juce::String& ticketManifestSha256)>& trustedManifest,
                     DownloadTicket& ticket);
}
