/*
 * Builds and serves the signed metadata of a small update repository. The ...Signed() methods turn
 * the public fields into JSON, the publish methods sign that and store the bytes in files, and the
 * fetcher answers from there, so a changed field reaches the client only after its file is
 * published again. The snapshot records the length and hash of the stored targets file, and the
 * timestamp those of the stored snapshot, so the order is targets, snapshot, timestamp.
 */
#include "common/TufFixtures.h"

#include "store/CanonicalJson.h"
#include "store/Sha256.h"

#include <sodium.h>

namespace
{
    juce::String hexOf (const std::string& bytes)
    {
        // Group size 0 leaves no spaces between the bytes.
        return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
    }

    juce::String sha256Of (const juce::MemoryBlock& bytes)
    {
        Sha256 sha;
        sha.update (bytes.getData(), bytes.getSize());
        return sha.finish();
    }

    juce::var roleEntry (std::vector<const tuf_fixtures::Key*> keys, int threshold)
    {
        juce::Array<juce::var> ids;

        for (auto* key : keys)
            ids.add (key->id);

        // The returned var takes over this reference-counted object, as in the other builders
        // here, so nothing deletes it by hand.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("keyids", ids);
        entry->setProperty ("threshold", threshold);
        return entry;
    }

    juce::var common (const char* type, juce::int64 version, juce::Time expires)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("_type", type);
        object->setProperty ("spec_version", "1.0.31");
        object->setProperty ("version", version);
        object->setProperty ("expires", tuf::formatTime (expires));
        return object;
    }

    // Describes the exact bytes of a signed file, signatures included. Signing a file again with
    // other keys therefore makes facts recorded earlier stale.
    juce::var fileFacts (juce::int64 version, const juce::MemoryBlock& bytes)
    {
        auto* facts = new juce::DynamicObject();
        facts->setProperty ("version", version);
        facts->setProperty ("length", (juce::int64) bytes.getSize());
        auto* hashes = new juce::DynamicObject();
        hashes->setProperty ("sha256", sha256Of (bytes));
        facts->setProperty ("hashes", hashes);
        return facts;
    }
}

// The key's id is the hash of this object's canonical JSON, so changing any field here changes
// every id.
juce::var tuf_fixtures::Key::toVar() const
{
    return json ("{\"keytype\":\"ed25519\",\"scheme\":\"ed25519\",\"keyid_hash_algorithms\":[\"sha256\",\"sha512\"],"
                 "\"keyval\":{\"public\":\"" + hexOf (publicKey) + "\"}}");
}

tuf_fixtures::Key tuf_fixtures::makeKey (int n)
{
    // A negative result is the only failure; 1 means the library was already initialised. On
    // failure the key comes back empty.
    if (sodium_init() < 0)
        return {};

    // The seed depends on the low byte of n alone, the rest being fixed: 1 and 2 give different
    // keys, but 1 and 257 give the same one.
    unsigned char seed[crypto_sign_SEEDBYTES] = {};
    seed[0] = (unsigned char) n;
    seed[1] = 0x5a;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair (publicKey, secretKey, seed);

    Key key;
    // The length is given because key bytes may contain zeros, which would end a C string early.
    key.publicKey.assign ((const char*) publicKey, sizeof (publicKey));
    key.secretKey.assign ((const char*) secretKey, sizeof (secretKey));
    // Needs publicKey to be filled in already, as toVar() reads it. The secret key has no part in
    // the id.
    const auto canonical = canonicalJson (key.toVar()).value_or ("");
    Sha256 sha;
    sha.update (canonical.data(), canonical.size());
    key.id = sha.finish();
    return key;
}

juce::var tuf_fixtures::json (const juce::String& text)
{
    // Text that does not parse gives a void var, not an error.
    return juce::JSON::parse (text);
}

juce::MemoryBlock tuf_fixtures::signFile (const juce::var& signedPart, const std::vector<const Key*>& signers)
{
    // The signatures cover this text alone, not the whole file, so signers can be added without
    // touching the others' signatures.
    const auto message = canonicalJson (signedPart).value_or ("");
    juce::Array<juce::var> signatures;

    // Whether a signer belongs to the role is not checked, so a test can sign with a stranger's
    // key. An empty list gives an empty signatures array.
    for (auto* key : signers)
    {
        unsigned char signature[crypto_sign_BYTES];
        // The length pointer may be null because an Ed25519 signature has a fixed size.
        crypto_sign_detached (signature, nullptr, (const unsigned char*) message.data(), message.size(),
                              (const unsigned char*) key->secretKey.data());
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("keyid", key->id);
        entry->setProperty ("sig", hexOf (std::string ((const char*) signature, sizeof (signature))));
        signatures.add (entry);
    }

    auto* file = new juce::DynamicObject();
    file->setProperty ("signatures", signatures);
    file->setProperty ("signed", signedPart);
    // The temporary var made for this call owns the object and frees it afterwards, so file must
    // not be used below this line.
    const auto text = canonicalJson (file).value_or ("");
    return juce::MemoryBlock (text.data(), text.size());
}

tuf::Target tuf_fixtures::target (const juce::String& slug, const juce::String& version, const juce::String& path,
                                  juce::int64 length, const juce::String& sha256)
{
    tuf::Target t;
    t.slug = slug;
    t.version = version;
    t.path = path;
    t.length = length;
    t.sha256 = sha256;
    return t;
}

//==============================================================================
tuf_fixtures::Repository::Repository()
    : now (juce::Time (2030, 0, 1, 12, 0, 0, 0, false)),
      root1 (makeKey (1)), root2 (makeKey (2)), timestampKey (makeKey (3)), snapshotKey (makeKey (4)),
      targetsKey (makeKey (5)), stranger (makeKey (6))
{
    // These point at this object's own members, so a copied Repository would still refer to the
    // keys of the first. root2 and stranger are left out for tests to bring in.
    rootKeys = { &root1, &timestampKey, &snapshotKey, &targetsKey };
    rootRoles["root"] = roleEntry ({ &root1 }, 1);
    rootRoles["timestamp"] = roleEntry ({ &timestampKey }, 1);
    rootRoles["snapshot"] = roleEntry ({ &snapshotKey }, 1);
    rootRoles["targets"] = roleEntry ({ &targetsKey }, 1);
    // Only described, not served: files receives metadata alone, so the fetcher answers notFound
    // for this path unless a test adds it.
    targets.push_back (target ("zelvor-gate", "1.2.0", "zelvor-gate/1.2.0/ZelvorGate.zip", 5,
                               "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"));
    publishRoot();
    // From here the order matters, as each file describes the one before it.
    publishTargets();
    publishSnapshot();
    publishTimestamp();
}

juce::var tuf_fixtures::Repository::rootSigned() const
{
    // The root ignores lifetime: with the defaults it expires on 1 January 2031 and the other
    // files on 2 January 2030, so a test can let those expire while the root stays valid.
    auto part = common ("root", rootVersion, now + juce::RelativeTime::days (365));
    auto* keys = new juce::DynamicObject();

    for (auto* key : rootKeys)
        keys->setProperty (key->id, key->toVar());

    auto* roles = new juce::DynamicObject();

    for (auto& [name, entry] : rootRoles)
        roles->setProperty (name, entry);

    part.getDynamicObject()->setProperty ("keys", keys);
    part.getDynamicObject()->setProperty ("roles", roles);
    // With consistent snapshots, file names carry their version, as in 1.targets.json;
    // timestamp.json is the exception.
    part.getDynamicObject()->setProperty ("consistent_snapshot", true);
    return part;
}

juce::var tuf_fixtures::Repository::targetsSigned() const
{
    auto part = common ("targets", targetsVersion, now + lifetime);
    auto* list = new juce::DynamicObject();

    // The path is the property name, so of two targets with the same path only the later one is
    // kept.
    for (auto& t : targets)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("length", t.length);
        auto* hashes = new juce::DynamicObject();
        hashes->setProperty ("sha256", t.sha256);
        entry->setProperty ("hashes", hashes);
        auto* custom = new juce::DynamicObject();
        custom->setProperty ("slug", t.slug);
        custom->setProperty ("version", t.version);
        entry->setProperty ("custom", custom);
        list->setProperty (t.path, entry);
    }

    part.getDynamicObject()->setProperty ("targets", list);
    return part;
}

juce::var tuf_fixtures::Repository::snapshotSigned() const
{
    auto part = common ("snapshot", snapshotVersion, now + lifetime);
    auto* meta = new juce::DynamicObject();
    // The entry's name has no version, but the bytes come from the versioned file: at version 2,
    // "targets.json" describes 2.targets.json. at() throws if targetsVersion was raised without
    // publishing the targets.
    meta->setProperty ("targets.json", fileFacts (targetsVersion, files.at (targetsName())));
    part.getDynamicObject()->setProperty ("meta", meta);
    return part;
}

juce::var tuf_fixtures::Repository::timestampSigned() const
{
    auto part = common ("timestamp", timestampVersion, now + lifetime);
    auto* meta = new juce::DynamicObject();
    // The same link one level up: after publishSnapshot() alone, the timestamp still describes the
    // earlier snapshot bytes.
    meta->setProperty ("snapshot.json", fileFacts (snapshotVersion, files.at (snapshotName())));
    part.getDynamicObject()->setProperty ("meta", meta);
    return part;
}

void tuf_fixtures::Repository::publishRoot (std::vector<const Key*> signers)
{
    // The default stays root1 even when a test has changed rootRoles, so a root with other keys
    // needs its signers named.
    if (signers.empty())
        signers = { &root1 };

    // Roots of earlier versions stay in files, so a client can step from 1.root.json to
    // 2.root.json.
    files[juce::String (rootVersion) + ".root.json"] = signFile (rootSigned(), signers);
}

void tuf_fixtures::Repository::publishTargets (std::vector<const Key*> signers)
{
    // An empty list means the role's own key, so a file with no signatures at all has to be made
    // with signFile.
    files[targetsName()] = signFile (targetsSigned(), signers.empty() ? std::vector<const Key*> { &targetsKey } : signers);
}

void tuf_fixtures::Repository::publishSnapshot (std::vector<const Key*> signers)
{
    files[snapshotName()] = signFile (snapshotSigned(), signers.empty() ? std::vector<const Key*> { &snapshotKey } : signers);
}

void tuf_fixtures::Repository::publishTimestamp (std::vector<const Key*> signers)
{
    // The name is fixed, so each publish replaces the last timestamp.
    files["timestamp.json"] = signFile (timestampSigned(), signers.empty() ? std::vector<const Key*> { &timestampKey } : signers);
}

void tuf_fixtures::Repository::publishChain()
{
    // Versions rise first because the file names and the recorded facts are made from them. From
    // version 1 this adds 2.targets.json and 2.snapshot.json, leaving the old files and the root
    // as they are.
    ++targetsVersion;
    ++snapshotVersion;
    ++timestampVersion;
    publishTargets();
    publishSnapshot();
    publishTimestamp();
}

tuf::Fetcher tuf_fixtures::Repository::fetcher()
{
    // Captures this, so the Repository must outlive the fetcher. files is read at each call, and
    // later changes are seen.
    return [this] (const juce::String& name, juce::int64 maximumBytes)
    {
        // Counts every request, also those that end in notFound or tooLarge.
        ++fetches;
        tuf::Fetched got;
        const auto found = files.find (name);

        if (found == files.end())
        {
            got.outcome = tuf::Fetched::Outcome::notFound;
            return got;
        }

        // A file of exactly the maximum size passes: with a limit of 100 bytes, 100 are served and
        // 101 give tooLarge without any bytes.
        if ((juce::int64) found->second.getSize() > maximumBytes)
        {
            got.outcome = tuf::Fetched::Outcome::tooLarge;
            return got;
        }

        got.outcome = tuf::Fetched::Outcome::ok;
        got.bytes = found->second;
        return got;
    };
}
