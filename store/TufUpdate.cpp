/*
 * Moves a client from a root it already trusts to a current, fully signed chain of metadata, and
 * answers questions from that chain. startFromRoot sets the anchor, reload rebuilds the state from
 * saved bytes, and refresh walks the roots and then timestamp, snapshot and targets, where each
 * document names the version of the next. The state passes through as one TrustedMetadata value,
 * whose raw bytes and parsed fields have to change together. checkCurrent reads it without
 * fetching, so it needs a refresh to have succeeded at some time before.
 */
#include "store/TufUpdate.h"

#include "store/Sha256.h"
#include "store/Text.h"
#include "store/Versions.h"

namespace
{
    using namespace tuf;

    juce::String sha256Of (const juce::MemoryBlock& bytes)
    {
        Sha256 sha;
        sha.update (bytes.getData(), bytes.getSize());
        return sha.finish();
    }

    juce::String whenText (juce::Time time)
    {
        return time.formatted ("%d/%m/%Y %H:%M");
    }

    juce::Result notSigned (const juce::String& role)
    {
        return juce::Result::fail ("Os metadados " + role + utf8 (" da loja não têm as assinaturas que a raiz confiada exige "
                                   "(mínimo de chaves não atingido ou chave não listada para o papel): recusados."));
    }

    juce::Result rollback (const juce::String& role, juce::int64 offered, juce::int64 trusted)
    {
        return juce::Result::fail ("A loja enviou metadados " + role + utf8 (" mais antigos que os já confiados (versão ")
                                   + juce::String (offered) + ", confiada " + juce::String (trusted)
                                   + utf8 ("): recusados como volta a uma versão antiga."));
    }

    juce::Result expired (const juce::String& role, juce::Time expires)
    {
        return juce::Result::fail ("Os metadados " + role + " da loja expiraram em " + whenText (expires)
                                   + utf8 (": a loja pode estar congelada numa versão antiga."));
    }

    juce::Result mismatch (const juce::String& role, const juce::String& parent)
    {
        return juce::Result::fail ("Os metadados " + role + utf8 (" da loja não conferem com a versão, o tamanho ou o hash ")
                                   + "que os metadados " + parent + " assinaram: recusados.");
    }

    /** Fetches one file within its bound; a failure names the file. */
    juce::Result fetchFile (const Fetcher& fetch, const juce::String& name, juce::int64 bound, juce::MemoryBlock& bytes,
                            bool& notFound)
    {
        auto got = fetch (name, bound);
        notFound = got.outcome == Fetched::Outcome::notFound;

        // The size is measured here as well as by the fetcher, so a fetcher that returns more than
        // it was asked for is still refused.
        if (got.outcome == Fetched::Outcome::tooLarge || (got.outcome == Fetched::Outcome::ok && (juce::int64) got.bytes.getSize() > bound))
            return juce::Result::fail ("Os metadados " + name + " da loja passam do tamanho permitido ("
                                       + juce::String (bound) + " bytes): recusados.");

        if (got.outcome != Fetched::Outcome::ok)
            return juce::Result::fail (utf8 ("A loja não enviou os metadados assinados (") + name + ")"
                                       + (got.error.isNotEmpty() ? ": " + got.error : juce::String()) + ".");

        bytes = std::move (got.bytes);
        return juce::Result::ok();
    }

    /** Length and hash against what the parent signed, when it signed them. */
    bool matchesFacts (const juce::MemoryBlock& bytes, const FileFacts& facts)
    {
        // A negative length and an empty hash each mean the parent gave none, and that test is
        // skipped. With neither given this returns true, and the callers' version comparison is
        // what ties the file to its parent.
        if (facts.length >= 0 && (juce::int64) bytes.getSize() != facts.length)
            return false;

        return facts.sha256.isEmpty() || sha256Of (bytes) == facts.sha256;
    }

    // The new root is parsed before its signatures are checked because the second threshold needs
    // the keys it lists itself. The first threshold, with the signer's keys, is what links it to
    // the root already trusted; dropping it would let any self-signed root take over.
    juce::Result verifyRoot (const juce::MemoryBlock& bytes, const Root& signer, Root& root, Envelope& envelope)
    {
        if (auto read = readEnvelope (bytes, "root", envelope); read.failed())
            return read;

        if (auto parsed = parseRoot (envelope.signedPart, root); parsed.failed())
            return parsed;

        if (! meetsThreshold (envelope, signer, "root") || ! meetsThreshold (envelope, root, "root"))
            return juce::Result::fail (utf8 ("A nova raiz da loja (versão ") + juce::String (root.version)
                                       + utf8 (") não está assinada pelo mínimo de chaves da raiz anterior e da nova: recusada."));

        return juce::Result::ok();
    }

    // Signatures come before the parse here, so out is filled only from a signed part that met the
    // role's threshold. Neither expiry nor version is judged: refresh does that, and reload can
    // therefore restore documents that have since expired.
    template <typename Role, typename Parse>
    juce::Result verifyRole (const juce::MemoryBlock& bytes, const juce::String& role, const Root& root, Parse parse, Role& out)
    {
        Envelope envelope;

        if (auto read = readEnvelope (bytes, role, envelope); read.failed())
            return read;

        if (! meetsThreshold (envelope, root, role))
            return notSigned (role);

        return parse (envelope.signedPart, out);
    }

    // With consistentSnapshot set, version 7 of "snapshot.json" is asked for as "7.snapshot.json";
    // otherwise the plain name is used.
    juce::String versioned (const Root& root, juce::int64 version, const juce::String& name)
    {
        return root.consistentSnapshot ? juce::String (version) + "." + name : name;
    }
}

//==============================================================================
const tuf::Target* tuf::TrustedMetadata::findTarget (const juce::String& slug, const juce::String& fileName) const
{
    if (! targets)
        return nullptr;

    // The slash is part of the suffix, so "app.zip" matches "app.zip" and "linux/app.zip" but not
    // "myapp.zip". The first match wins, and the pointer refers into targets, so it is valid only
    // until targets is replaced or destroyed.
    for (auto& target : targets->targets)
        if (target.slug == slug && (target.path == fileName || target.path.endsWith ("/" + fileName)))
            return &target;

    return nullptr;
}

juce::String tuf::TrustedMetadata::signedVersion (const juce::String& slug) const
{
    juce::String best;

    // The order comes from compareVersions, not from the position in the list; among versions that
    // compare equal the first one stays.
    if (targets)
        for (auto& target : targets->targets)
            if (target.slug == slug && (best.isEmpty() || compareVersions (target.version, best) > 0))
                best = target.version;

    return best;
}

juce::Result tuf::startFromRoot (const juce::MemoryBlock& rootBytes, TrustedMetadata& trusted)
{
    Envelope envelope;
    Root root;

    if (auto read = readEnvelope (rootBytes, "root", envelope); read.failed())
        return read;

    if (auto parsed = parseRoot (envelope.signedPart, root); parsed.failed())
        return parsed;

    if (! meetsThreshold (envelope, root, "root"))
        return juce::Result::fail (utf8 ("A raiz confiada da loja não está assinada pelo mínimo das suas próprias chaves."));

    // Nothing is written to trusted until every check has passed. Then the whole value is cleared,
    // so no timestamp, snapshot, targets or confirmation time from an earlier anchor survives.
    trusted = {};
    trusted.rootBytes = rootBytes;
    trusted.root = root;
    return juce::Result::ok();
}

juce::Result tuf::reload (TrustedMetadata& trusted)
{
    // startFromRoot clears trusted, so the saved bytes and the confirmation time are read from
    // this copy.
    auto kept = trusted;

    if (auto root = startFromRoot (kept.rootBytes, trusted); root.failed())
        return root;

    // The time is kept even if part of the chain is dropped below. checkCurrent still refuses an
    // incomplete chain, but its message can then say since when the store has been unconfirmed.
    trusted.confirmedAt = kept.confirmedAt;

    // A chain that no longer verifies (a damaged file) is dropped; the next refresh fetches it again.
    Timestamp timestamp;
    Snapshot snapshot;
    Targets targets;

    // The nesting keeps a child from being restored without its parent: a damaged timestamp drops
    // the snapshot and targets too. Only signatures and form are checked here; whether a child
    // fits its parent's version, length and hash is left to refresh.
    if (kept.timestampBytes.getSize() > 0
        && verifyRole (kept.timestampBytes, "timestamp", trusted.root, parseTimestamp, timestamp).wasOk())
    {
        trusted.timestampBytes = kept.timestampBytes;
        trusted.timestamp = timestamp;

        if (kept.snapshotBytes.getSize() > 0
            && verifyRole (kept.snapshotBytes, "snapshot", trusted.root, parseSnapshot, snapshot).wasOk())
        {
            trusted.snapshotBytes = kept.snapshotBytes;
            trusted.snapshot = snapshot;

            if (kept.targetsBytes.getSize() > 0
                && verifyRole (kept.targetsBytes, "targets", trusted.root, parseTargets, targets).wasOk())
            {
                trusted.targetsBytes = kept.targetsBytes;
                trusted.targets = targets;
            }
        }
    }

    return juce::Result::ok();
}

// Verified roots go straight into trusted, so they survive a later failure. The other roles are
// built up in the copy next, which replaces trusted only at the end.
juce::Result tuf::refresh (TrustedMetadata& trusted, const Fetcher& fetch, juce::Time now)
{
    // The roots, one version at a time; each one verified is kept at once.
    for (int step = 0; step < maximumRootSteps; ++step)
    {
        // From trusted version 3 this asks for "4.root.json", then "5.root.json". When the steps
        // run out, the refresh goes on with the last root verified.
        const auto name = juce::String (trusted.root.version + 1) + ".root.json";
        juce::MemoryBlock bytes;
        bool notFound = false;

        if (auto got = fetchFile (fetch, name, maximumRootBytes, bytes, notFound); got.failed())
        {
            // A missing next root is the normal end of the walk; any other fetch failure ends the
            // refresh.
            if (notFound)
                break;

            return got;
        }

        Root root;
        Envelope envelope;

        if (auto verified = verifyRoot (bytes, trusted.root, root, envelope); verified.failed())
            return verified;

        // The number inside the signed part must match the one asked for: a "4.root.json" that
        // says 5 is refused even when well signed, so no step is skipped.
        if (root.version != trusted.root.version + 1)
            return juce::Result::fail (utf8 ("A nova raiz da loja não tem a versão esperada (") + juce::String (trusted.root.version + 1)
                                       + "; veio " + juce::String (root.version) + "): recusada.");

        // New timestamp or snapshot keys: what they signed before may have been a
        // fast-forward by a stolen key, so it no longer bounds what comes.
        if (! (root.roles["timestamp"] == trusted.root.roles["timestamp"])
            || ! (root.roles["snapshot"] == trusted.root.roles["snapshot"]))
        {
            // Had a stolen key signed timestamp version 1000000, an honest version 13 would be
            // refused as a rollback for as long as the old one was held. Both roles go even if
            // only one changed, since the timestamp also carries a snapshot version that acts as a
            // bound.
            trusted.timestamp.reset();
            trusted.snapshot.reset();
            trusted.timestampBytes.reset();
            trusted.snapshotBytes.reset();
        }

        trusted.root = root;
        trusted.rootBytes = bytes;
    }

    // Expiry is judged only after the walk, so expired roots in between do not block the way to a
    // current one.
    if (trusted.root.expires < now)
        return expired ("root", trusted.root.expires);

    // The timestamp.
    auto next = trusted;
    juce::MemoryBlock timestampBytes;
    bool notFound = false;

    if (auto got = fetchFile (fetch, "timestamp.json", maximumTimestampBytes, timestampBytes, notFound); got.failed())
        return got;

    Timestamp timestamp;

    if (auto verified = verifyRole (timestampBytes, "timestamp", next.root, parseTimestamp, timestamp); verified.failed())
        return verified;

    // Absent on a first refresh or after the reset above, when there is nothing to compare with.
    if (next.timestamp)
    {
        if (timestamp.version < next.timestamp->version)
            return rollback ("timestamp", timestamp.version, next.timestamp->version);

        // A newer timestamp may not name an older snapshot: after version 12 naming snapshot 7,
        // version 13 naming snapshot 6 is refused.
        if (timestamp.snapshot.version < next.timestamp->snapshot.version)
            return rollback ("snapshot", timestamp.snapshot.version, next.timestamp->snapshot.version);
    }

    // An equal version passes the rollback check but leaves the held timestamp in place, so
    // different content under the same number does not replace it.
    if (! next.timestamp || timestamp.version > next.timestamp->version)
    {
        next.timestamp = timestamp;
        next.timestampBytes = timestampBytes;
    }

    // This tests the timestamp now held, so a server that keeps repeating the same one is refused
    // once that one expires.
    if (next.timestamp->expires < now)
        return expired ("timestamp", next.timestamp->expires);

    // The snapshot the timestamp names (the trusted one when it is the same version).
    const auto& snapshotFacts = next.timestamp->snapshot;

    // The kept bytes are compared with the facts again because reload does not do so. A saved
    // snapshot that does not fit its timestamp is fetched anew.
    if (! next.snapshot || next.snapshot->version != snapshotFacts.version || ! matchesFacts (next.snapshotBytes, snapshotFacts))
    {
        // A signed length of 1800 makes 1800 the fetch bound, so a longer answer is refused before
        // it is hashed.
        const auto bound = snapshotFacts.length >= 0 ? snapshotFacts.length : maximumSnapshotBytes;
        juce::MemoryBlock bytes;

        if (auto got = fetchFile (fetch, versioned (next.root, snapshotFacts.version, "snapshot.json"), bound, bytes, notFound); got.failed())
            return got;

        if (! matchesFacts (bytes, snapshotFacts))
            return mismatch ("snapshot", "timestamp");

        Snapshot snapshot;

        if (auto verified = verifyRole (bytes, "snapshot", next.root, parseSnapshot, snapshot); verified.failed())
            return verified;

        // Needed even after matchesFacts, which proves nothing when the timestamp gives neither
        // length nor hash.
        if (snapshot.version != snapshotFacts.version)
            return mismatch ("snapshot", "timestamp");

        // Each file the held snapshot lists must still be listed, at the same version or higher:
        // with "targets.json" held at 9, a snapshot giving 8 is refused, and 9 or 10 passes. New
        // names may be added.
        if (next.snapshot)
        {
            for (auto& [file, facts] : next.snapshot->meta)
            {
                const auto listed = snapshot.meta.find (file);

                if (listed == snapshot.meta.end())
                    return juce::Result::fail ("Os metadados snapshot da loja deixaram de listar " + file + ": recusados.");

                if (listed->second.version < facts.version)
                    return rollback ("targets", listed->second.version, facts.version);
            }
        }

        next.snapshot = snapshot;
        next.snapshotBytes = bytes;
    }

    if (next.snapshot->expires < now)
        return expired ("snapshot", next.snapshot->expires);

    // The targets the snapshot names.
    const auto targetsFacts = next.snapshot->meta["targets.json"];

    if (! next.targets || next.targets->version != targetsFacts.version || ! matchesFacts (next.targetsBytes, targetsFacts))
    {
        // This bound works without a held snapshot, so the targets version stays guarded after the
        // reset in the root walk. An equal version gets past it and is fetched again when the
        // bytes do not fit the facts.
        if (next.targets && targetsFacts.version < next.targets->version)
            return rollback ("targets", targetsFacts.version, next.targets->version);

        const auto bound = targetsFacts.length >= 0 ? targetsFacts.length : maximumTargetsBytes;
        juce::MemoryBlock bytes;

        if (auto got = fetchFile (fetch, versioned (next.root, targetsFacts.version, "targets.json"), bound, bytes, notFound); got.failed())
            return got;

        if (! matchesFacts (bytes, targetsFacts))
            return mismatch ("targets", "snapshot");

        Targets targets;

        if (auto verified = verifyRole (bytes, "targets", next.root, parseTargets, targets); verified.failed())
            return verified;

        if (targets.version != targetsFacts.version)
            return mismatch ("targets", "snapshot");

        next.targets = targets;
        next.targetsBytes = bytes;
    }

    // Run for reused targets as well as newly fetched ones, as with the snapshot above.
    if (next.targets->expires < now)
        return expired ("targets", next.targets->expires);

    // Reached only when all four roles are verified and unexpired. Any earlier return discards
    // next, so trusted never holds a half-updated chain below the root.
    next.confirmedAt = now;
    trusted = std::move (next);
    return juce::Result::ok();
}

juce::Result tuf::checkCurrent (const TrustedMetadata& trusted, juce::Time now)
{
    const auto since = trusted.confirmedAt.toMilliseconds() > 0
                           ? utf8 ("A loja não é confirmada pelos metadados assinados desde ") + whenText (trusted.confirmedAt)
                           : juce::String (utf8 ("A loja ainda não foi confirmada pelos metadados assinados"));

    // Has to come before the loop, which dereferences the three optionals.
    if (! trusted.timestamp || ! trusted.snapshot || ! trusted.targets || trusted.confirmedAt.toMilliseconds() == 0)
        return juce::Result::fail (since + utf8 (": instalações e atualizações estão suspensas."));

    // The roles are tried from root to targets, and the message gives the expiry of the first one
    // past its time. One that expires exactly at now still counts as current.
    for (auto* common : { (const Common*) &trusted.root, (const Common*) &*trusted.timestamp,
                          (const Common*) &*trusted.snapshot, (const Common*) &*trusted.targets })
        if (common->expires < now)
            return juce::Result::fail (since + " (os metadados assinados expiraram em " + whenText (common->expires)
                                       + utf8 ("): instalações e atualizações estão suspensas."));

    return juce::Result::ok();
}
