#pragma once

#include "store/TufMetadata.h"

#include <functional>
#include <optional>

namespace tuf
{
    /** One metadata file as the fetcher got it. */
    struct Fetched
    {
        enum class Outcome
        {
            ok,
            notFound, // the server answered 404
            tooLarge, // the answer passed the byte bound it was asked with
            failed    // no connection, another status, a broken answer
        };

        Outcome outcome = Outcome::failed;
        juce::MemoryBlock bytes;
        juce::String error;
    };

    /** Fetches "timestamp.json", "3.root.json", "7.snapshot.json"... reading at
        most maximumBytes. Called on the refresh's own thread. */
    using Fetcher = std::function<Fetched (const juce::String& fileName, juce::int64 maximumBytes)>;

    // The bounds a file is fetched with when no signed parent gives its length.
    constexpr juce::int64 maximumRootBytes = 512 * 1024;
    constexpr juce::int64 maximumTimestampBytes = 16 * 1024;
    constexpr juce::int64 maximumSnapshotBytes = 2 * 1024 * 1024;
    constexpr juce::int64 maximumTargetsBytes = maximumMetadataBytes;

    /** A server that keeps handing out newer roots cannot keep a refresh going. */
    constexpr int maximumRootSteps = 32;

    /** What the client trusts for one server: each file as received and as read.
        A plain value, copied between threads. */
    struct TrustedMetadata
    {
        TrustedMetadata() = default;
        TrustedMetadata (const TrustedMetadata&) = default;
        TrustedMetadata (TrustedMetadata&&) = default;
        TrustedMetadata& operator= (TrustedMetadata&&) = default;

        // juce::MemoryBlock's copy assignment hands memcpy a null pointer when the
        // block it copies is empty (a role not fetched yet); a copy made by
        // construction and moved in never does.
        TrustedMetadata& operator= (const TrustedMetadata& other) { return *this = TrustedMetadata (other); }

        juce::MemoryBlock rootBytes, timestampBytes, snapshotBytes, targetsBytes;
        Root root;
        std::optional<Timestamp> timestamp;
        std::optional<Snapshot> snapshot;
        std::optional<Targets> targets;
        juce::Time confirmedAt; // the last refresh that verified the whole chain (0: none yet)

        /** The signed package for a slug whose path ends in fileName, or null. */
        const Target* findTarget (const juce::String& slug, const juce::String& fileName) const;

        /** The newest signed version of a slug (the highest of its targets), or empty. */
        juce::String signedVersion (const juce::String& slug) const;
    };

    /** Takes a first root, which must be signed by the threshold of its own root
        keys. Expiry is not checked here: an expired root still anchors the walk
        to its successors. */
    [[nodiscard]] juce::Result startFromRoot (const juce::MemoryBlock& rootBytes, TrustedMetadata& trusted);

    /** Reads back what save() wrote, checking every signature again. */
    [[nodiscard]] juce::Result reload (TrustedMetadata& trusted);

    /** The client's update workflow of TUF 1.0 (its section 5),
        with the start time now: the roots one version at a time, each signed by
        a threshold of the old and of the new root keys; then the timestamp, the
        snapshot and the targets, each bounded in length, checked against its
        signed parent and never older than the trusted one. On success trusted
        holds the new chain and confirmedAt is now. On failure it holds the roots
        verified so far and the chain it held before; the message says what was
        refused. */
    [[nodiscard]] juce::Result refresh (TrustedMetadata& trusted, const Fetcher& fetch, juce::Time now);

    /** Whether installs and updates may go ahead at now: a whole chain, none of
        it expired. The failure says since when the store has not been confirmed. */
    [[nodiscard]] juce::Result checkCurrent (const TrustedMetadata& trusted, juce::Time now);
}
