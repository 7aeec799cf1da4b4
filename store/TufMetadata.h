#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** The four roles of The Update Framework (TUF 1.0) as signed
    documents: each file is {"signatures": [...], "signed": {...}}, and the
    signatures cover the canonical JSON of "signed". Only Ed25519 keys are known. */
namespace tuf
{
    /** One role's keys and how many of them must sign. */
    struct RoleKeys
    {
        std::vector<juce::String> keyIds;
        int threshold = 1;

        bool operator== (const RoleKeys& other) const { return keyIds == other.keyIds && threshold == other.threshold; }
    };

    /** What a parent says of a file it names: the version, and the length and
        SHA-256 when it gives them (length -1 and an empty hash when not). */
    struct FileFacts
    {
        juce::int64 version = 0;
        juce::int64 length = -1;
        juce::String sha256;
    };

    /** The fields every role has. */
    struct Common
    {
        juce::int64 version = 0;
        juce::Time expires;
    };

    struct Root : Common
    {
        bool consistentSnapshot = false;
        std::map<juce::String, std::string> keys; // key id -> 32-byte Ed25519 public key
        std::map<juce::String, RoleKeys> roles;   // "root", "timestamp", "snapshot", "targets"
    };

    struct Timestamp : Common
    {
        FileFacts snapshot;
    };

    struct Snapshot : Common
    {
        std::map<juce::String, FileFacts> meta; // "targets.json" -> its facts
    };

    /** One signed package. custom.slug and custom.version say what it is; custom.manifest,
        when there, the length and SHA-256 of its delta manifest. */
    struct Target
    {
        juce::String path;
        juce::int64 length = 0;
        juce::String sha256;
        juce::String slug;
        juce::String version;
        juce::String manifestSha256; // empty: no manifest signed with it
        juce::int64 manifestLength = -1;
    };

    struct Targets : Common
    {
        std::vector<Target> targets;
    };

    /** A metadata file read but not yet trusted: the "signed" part, its canonical
        bytes, and the signatures as key id and 64 raw bytes. */
    struct Envelope
    {
        juce::var signedPart;
        std::string canonicalSigned;
        std::vector<std::pair<juce::String, std::string>> signatures;
    };

    /** No metadata file is longer than this, whatever its parent says. */
    constexpr juce::int64 maximumMetadataBytes = 64 * 1024 * 1024;

    /** Reads the file's JSON through the project's limited parser. An error names
        the role the file was fetched as. */
    [[nodiscard]] juce::Result readEnvelope (const juce::MemoryBlock& bytes, const juce::String& role, Envelope& envelope);

    /** True when at least the role's threshold of distinct keys that root lists
        for it made valid signatures over envelope's signed part. A key id listed
        twice, or two ids for the same public key, count once. */
    bool meetsThreshold (const Envelope& envelope, const Root& root, const juce::String& role);

    /** The signed part read as each role; a failure says which field is wrong.
        "_type" must name the role and "spec_version" must be 1.x. */
    [[nodiscard]] juce::Result parseRoot (const juce::var& signedPart, Root& root);
    [[nodiscard]] juce::Result parseTimestamp (const juce::var& signedPart, Timestamp& timestamp);
    [[nodiscard]] juce::Result parseSnapshot (const juce::var& signedPart, Snapshot& snapshot);
    [[nodiscard]] juce::Result parseTargets (const juce::var& signedPart, Targets& targets);

    /** "2030-01-01T00:00:00Z" as TUF writes times; false for any other form. */
    [[nodiscard]] bool parseTime (const juce::String& text, juce::Time& time);
    juce::String formatTime (juce::Time time);
}
