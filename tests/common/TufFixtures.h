#pragma once

#include "store/TufUpdate.h"

#include <map>
#include <string>
#include <vector>

/** A small TUF repository made in the test: Ed25519 keys from libsodium, each
    file signed over its canonical JSON, served to the client through a Fetcher
    that reads the files map, so a test can replace, drop or resign any of them. */
namespace tuf_fixtures
{
    struct Key
    {
        std::string publicKey, secretKey;
        juce::String id; // the SHA-256 of the key's canonical JSON, as TUF names keys

        juce::var toVar() const;
    };

    /** The n-th fixed key (the same bytes on every run and system). */
    Key makeKey (int n);

    /** A signed file: {"signatures": [...], "signed": ...}, in canonical JSON. */
    juce::MemoryBlock signFile (const juce::var& signedPart, const std::vector<const Key*>& signers);

    /** A value of a JSON text, for building signed parts. */
    juce::var json (const juce::String& text);

    class Repository
    {
    public:
        Repository();

        juce::Time now;                            // the client's clock in the tests
        Key root1, root2, timestampKey, snapshotKey, targetsKey, stranger;
        std::map<juce::String, juce::var> rootRoles; // role -> {"keyids", "threshold"}
        std::vector<const Key*> rootKeys;            // the keys the root lists
        std::vector<tuf::Target> targets;
        juce::int64 rootVersion = 1, timestampVersion = 1, snapshotVersion = 1, targetsVersion = 1;
        juce::RelativeTime lifetime = juce::RelativeTime::days (1);
        std::map<juce::String, juce::MemoryBlock> files; // what the server answers, by name
        int fetches = 0;

        juce::var rootSigned() const;
        juce::var targetsSigned() const;
        juce::var snapshotSigned() const;  // names the current targets file
        juce::var timestampSigned() const; // names the current snapshot file

        /** Signs and publishes; with no signers, the role's own keys. */
        void publishRoot (std::vector<const Key*> signers = {});
        void publishTargets (std::vector<const Key*> signers = {});
        void publishSnapshot (std::vector<const Key*> signers = {});
        void publishTimestamp (std::vector<const Key*> signers = {});

        /** New versions of targets, snapshot and timestamp, in that order. */
        void publishChain();

        juce::MemoryBlock firstRoot() const { return files.at ("1.root.json"); }
        tuf::Fetcher fetcher();
        juce::String targetsName() const { return juce::String (targetsVersion) + ".targets.json"; }
        juce::String snapshotName() const { return juce::String (snapshotVersion) + ".snapshot.json"; }
    };

    /** One package target. */
    tuf::Target target (const juce::String& slug, const juce::String& version, const juce::String& path,
                        juce::int64 length, const juce::String& sha256);
}
