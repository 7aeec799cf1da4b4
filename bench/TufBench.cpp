// What the signed store metadata costs a catalogue refresh, at 200, 2,000 and 20,000
// products: verifying the TUF chain (timestamp, snapshot, targets: parsing, canonical
// JSON, Ed25519 and SHA-256) against the refresh's own parse and apply of the catalogue
// answer (parse, read, detection, cache file) in the same run; and the bytes of
// metadata one refresh moves, first, unchanged, and after one product changed.
//
//   vessa_bench_tuf [--sizes 200,2000,20000] [--rounds 5]

#include "BenchSupport.h"

#include "store/ApiClient.h"
#include "store/CanonicalJson.h"
#include "store/Catalogue.h"
#include "store/Sha256.h"
#include "store/TufUpdate.h"

#include <sodium.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

using benchsupport::now;

namespace
{
    // An Ed25519 pair in libsodium's raw binary form; id is the digest of the public half, the
    // name by which signatures and the root's roles refer to the key.
    struct Key
    {
        unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
        unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
        juce::String id;
    };

    juce::String sha256Of (const void* data, size_t size)
    {
        Sha256 sha;
        sha.update (data, size);
        return sha.finish();
    }

    // The seed is n followed by zero bytes, so the same n gives the same pair, and so the same key
    // id, on every run.
    Key makeKey (unsigned char n)
    {
        Key key;
        unsigned char seed[crypto_sign_SEEDBYTES] = { n };
        crypto_sign_seed_keypair (key.publicKey, key.secretKey, seed);
        key.id = sha256Of (key.publicKey, sizeof (key.publicKey));
        return key;
    }

    // The signature covers only the canonical text of part, not the envelope around it, so a
    // verifier has to rebuild exactly those bytes from "signed". The result is the whole file,
    // itself in canonical form.
    juce::MemoryBlock sign (const juce::var& part, const Key& key)
    {
        const auto message = canonicalJson (part).value_or ("");
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, (const unsigned char*) message.data(), message.size(), key.secretKey);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("keyid", key.id);
        // Group size 0 leaves out the spaces JUCE would put between bytes: 64 signature bytes
        // become 128 hex digits.
        entry->setProperty ("sig", juce::String::toHexString (signature, (int) sizeof (signature), 0));
        auto* file = new juce::DynamicObject();
        file->setProperty ("signatures", juce::Array<juce::var> { juce::var (entry) });
        file->setProperty ("signed", part);
        // The temporary var made from file is its only owner, so the object is freed when this
        // statement ends and must not be used below.
        const auto text = canonicalJson (file).value_or ("");
        return juce::MemoryBlock (text.data(), text.size());
    }

    // The fields that the root, snapshot and timestamp parts share. The far expiry keeps the chain
    // valid against the real clock that main passes to refresh.
    juce::var header (const char* type, int version)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("_type", type);
        object->setProperty ("spec_version", "1.0.31");
        object->setProperty ("version", version);
        object->setProperty ("expires", "2099-01-01T00:00:00Z");
        return object;
    }

    // How a parent file pins its child. Length and digest are taken over the complete file,
    // signatures included, so the child must be finished and signed before this is called.
    juce::var facts (int version, const juce::MemoryBlock& file)
    {
        return juce::JSON::parse ("{\"version\":" + juce::String (version) + ",\"length\":" + juce::String ((int) file.getSize())
                                  + ",\"hashes\":{\"sha256\":\"" + sha256Of (file.getData(), file.getSize()) + "\"}}");
    }

    /** A signed repository of count products, as the store service writes it. */
    struct Repository
    {
        Key root = makeKey (1), timestamp = makeKey (2), snapshot = makeKey (3), targets = makeKey (4);
        // What the fetcher serves, by file name. Numbered names pile up with each publish, while
        // "timestamp.json" is replaced: after two publishes there are six entries.
        std::map<juce::String, juce::MemoryBlock> files;
        int count = 0, version = 0;

        // Builds the root that lists the four public keys, then the first chain. The keys are
        // member initialisers, so they exist before this body runs.
        explicit Repository (int products) : count (products)
        {
            auto part = header ("root", 1);
            auto* keys = new juce::DynamicObject();
            auto* roles = new juce::DynamicObject();

            for (auto [name, key] : { std::pair { "root", &root }, { "timestamp", &timestamp }, { "snapshot", &snapshot }, { "targets", &targets } })
            {
                // Each key is stored under its id and the role names it by that id; with threshold
                // 1, a single signature satisfies a role.
                keys->setProperty (key->id, juce::JSON::parse ("{\"keytype\":\"ed25519\",\"scheme\":\"ed25519\",\"keyval\":{\"public\":\""
                                                               + juce::String::toHexString (key->publicKey, 32, 0) + "\"}}"));
                roles->setProperty (name, juce::JSON::parse ("{\"keyids\":[\"" + key->id + "\"],\"threshold\":1}"));
            }

            part.getDynamicObject()->setProperty ("keys", keys);
            part.getDynamicObject()->setProperty ("roles", roles);
            // Tells the client to ask for snapshot and targets under numbered names, such as
            // "1.targets.json", which is how publish stores them.
            part.getDynamicObject()->setProperty ("consistent_snapshot", true);
            files["1.root.json"] = sign (part, root);
            publish (-1);
        }

        /** The next chain; changed is the product whose release moved (-1: none). The
            targets are written as canonical text directly: a JUCE object of 20,000 keys
            takes a while to build, and the client's cost is what is measured here. */
        void publish (int changed)
        {
            // Raised before use, so the constructor's chain is version 1 and the next one 2; all
            // three files of a chain carry the same number.
            ++version;
            std::vector<std::pair<std::string, std::string>> entries;

            for (int i = 0; i < count; ++i)
            {
                // The release is part of the path too: with changed 0,
                // "produto-0/1.0.0/Produto0-1.0.0.zip" gives way to
                // "produto-0/1.1.0/Produto0-1.1.0.zip", and the number of targets stays at count.
                const std::string release = i == changed ? "1.1.0" : "1.0.0";
                const std::string slug = "produto-" + std::to_string (i);
                const std::string path = slug + "/" + release + "/Produto" + std::to_string (i) + "-" + release + ".zip";
                // Written with keys in alphabetical order and no spaces, as canonical JSON has
                // them. The digest is taken over the bytes of i, which gives each product its own
                // without a package file.
                entries.emplace_back (path, "{\"custom\":{\"slug\":\"" + slug + "\",\"version\":\"" + release
                                                + "\"},\"hashes\":{\"sha256\":\"" + sha256Of (&i, sizeof (i)).toStdString()
                                                + "\"},\"length\":12345678}");
            }

            // Canonical JSON orders keys by their text, not by number: "produto-10/" comes before
            // "produto-2/". In loop order, the signed bytes would differ from the canonical text a
            // verifier rebuilds, and the signature would not match.
            std::sort (entries.begin(), entries.end());
            std::string signedPart = "{\"_type\":\"targets\",\"expires\":\"2099-01-01T00:00:00Z\",\"spec_version\":\"1.0.31\",\"targets\":{";

            for (size_t i = 0; i < entries.size(); ++i)
                signedPart += (i > 0 ? "," : "") + ("\"" + entries[i].first + "\":") + entries[i].second;

            signedPart += "},\"version\":" + std::to_string (version) + "}";
            unsigned char signature[crypto_sign_BYTES];
            crypto_sign_detached (signature, nullptr, (const unsigned char*) signedPart.data(), signedPart.size(), targets.secretKey);
            const auto file = "{\"signatures\":[{\"keyid\":\"" + targets.id.toStdString() + "\",\"sig\":\""
                              + juce::String::toHexString (signature, (int) sizeof (signature), 0).toStdString() + "\"}],\"signed\":"
                              + signedPart + "}";
            const juce::MemoryBlock targetsFile (file.data(), file.size());
            // From here the order is fixed: the snapshot records this file's length and digest,
            // and the timestamp records the snapshot's, so each must be final before the next is
            // made.
            files[juce::String (version) + ".targets.json"] = targetsFile;

            auto snapshotPart = header ("snapshot", version);
            auto* meta = new juce::DynamicObject();
            meta->setProperty ("targets.json", facts (version, targetsFile));
            snapshotPart.getDynamicObject()->setProperty ("meta", meta);
            const auto snapshotFile = sign (snapshotPart, snapshot);
            files[juce::String (version) + ".snapshot.json"] = snapshotFile;

            auto timestampPart = header ("timestamp", version);
            auto* timestampMeta = new juce::DynamicObject();
            timestampMeta->setProperty ("snapshot.json", facts (version, snapshotFile));
            timestampPart.getDynamicObject()->setProperty ("meta", timestampMeta);
            files["timestamp.json"] = sign (timestampPart, timestamp);
        }

        // The function returned keeps this and bytes by reference, so both must outlive it. It
        // looks in files at each call and so sees later publishes; bytes is added to, never reset,
        // so callers zero it between measurements.
        tuf::Fetcher fetcher (juce::int64& bytes)
        {
            return [this, &bytes] (const juce::String& name, juce::int64 maximum)
            {
                tuf::Fetched got;
                const auto found = files.find (name);

                if (found == files.end())
                {
                    // An ordinary answer: only "1.root.json" is ever stored, so asking for the
                    // next root ends here and adds no bytes.
                    got.outcome = tuf::Fetched::Outcome::notFound;
                    return got;
                }

                got.outcome = (juce::int64) found->second.getSize() > maximum ? tuf::Fetched::Outcome::tooLarge : tuf::Fetched::Outcome::ok;
                got.bytes = found->second;
                bytes += (juce::int64) found->second.getSize();
                return got;
            };
        }
    };

    // The catalogue answer for the same number of products, built once per size outside the timed
    // part. It stays at release 1.0.0 whatever publish does.
    std::string catalogueText (int count)
    {
        std::string text ("{\"products\":[");
        const auto description = juce::String::repeatedString ("Texto longo sobre o produto. ", 10).toStdString();

        for (int i = 0; i < count; ++i)
        {
            const auto n = std::to_string (i);
            text += (i > 0 ? "," : "");
            text += "{\"slug\":\"produto-" + n + "\",\"name\":\"Produto " + n + "\",\"kind\":\"plugin\",\"category\":\"Reverb\","
                    + "\"tagline\":\"Um processador de estudio numero " + n + "\",\"description\":\"" + description
                    + "\",\"bundle\":\"Produto" + n + ".vst3\",\"install_args\":\"\",\"banner\":\"b" + n + ".jpg\",\"latest\":{\"version\":\"1.0.0\","
                    + "\"notes\":\"Correcoes.\",\"package\":\"zip\",\"size\":12345678}}";
        }

        return text + "]}";
    }
}

// For each size, builds a repository and a catalogue answer, times both kinds of work round by
// round, checks the counts and prints one row. Returns 1 when libsodium cannot start, a chain
// fails to verify or the counts are wrong.
int main (int argc, char** argv)
{
    const auto args = benchsupport::arguments (argc, argv);
    const auto sizes = juce::StringArray::fromTokens (benchsupport::option (args, "--sizes", "200,2000,20000"), ",", "");
    const auto rounds = benchsupport::option (args, "--rounds", "5").getIntValue();

    // Must come before the first Repository, whose keys and signatures use libsodium. A result of
    // 1 means it was already initialised, so only a negative one is a failure.
    if (sodium_init() < 0)
        return 1;

    auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vessa-bench-tuf");
    work.deleteRecursively();
    // Set before the first prepareResult, so that the cache file it writes lands in the scratch
    // folder and not in the user's own.
    benchsupport::useScratchHome (work);
    const auto vst3 = work.getChildFile ("vst3");
    vst3.createDirectory();

    std::printf ("%8s %12s %14s %8s %12s %12s %14s %14s\n", "products", "verify ms", "refresh ms", "share",
                 "first bytes", "same bytes", "changed bytes", "catalogue B");

    for (auto& size : sizes)
    {
        const int count = size.getIntValue();
        Repository repository (count);
        const auto text = catalogueText (count);

        std::vector<double> verify, refresh;
        juce::int64 firstBytes = 0, sameBytes = 0, changedBytes = 0;
        size_t verifiedTargets = 0;
        size_t products = 0;

        for (int round = 0; round < rounds; ++round)
        {
            // The refresh's own work on its answer: parse, read, detect, write the cache.
            const auto t0 = now();
            ApiResponse answer;
            answer.status = 200;
            answer.json = parseAnswerBody (text.data(), text.size());
            const auto result = engine::Catalogue::prepareResult (answer, ApiResponse(), false, vst3);
            refresh.push_back ((now() - t0) * 1000.0);
            products = result.products.size();

            // A first refresh of the signed chain from the root alone.
            tuf::TrustedMetadata trusted;
            juce::int64 bytes = 0;
            const auto t1 = now();

            // startFromRoot must fill trusted before refresh can check anything against it. The
            // root is handed over directly, not through the fetcher, so its size is not in
            // firstBytes.
            if (tuf::startFromRoot (repository.files["1.root.json"], trusted).failed()
                || tuf::refresh (trusted, repository.fetcher (bytes), juce::Time::getCurrentTime()).failed())
            {
                std::fprintf (stderr, "the chain did not verify\n");
                return 1;
            }

            verify.push_back ((now() - t1) * 1000.0);
            verifiedTargets = trusted.targets->targets.size();
            firstBytes = bytes;

            // Nothing changed: the next root's name and the timestamp.
            bytes = 0;
            (void) tuf::refresh (trusted, repository.fetcher (bytes), juce::Time::getCurrentTime());
            sameBytes = bytes;

            // One product changed: a new timestamp, snapshot and targets.
            if (round == 0)
            {
                // Done once, while trusted still holds version 1, so this refresh moves from 1 to
                // 2. Later rounds start at the root and go straight to version 2. The targets file
                // is fetched whole even for one changed product.
                repository.publish (0);
                bytes = 0;
                (void) tuf::refresh (trusted, repository.fetcher (bytes), juce::Time::getCurrentTime());
                changedBytes = bytes;
            }
        }

        // Guards the figures: a chain or an answer that lost products would look fast. With zero
        // rounds both counts stay 0, so a size above 0 stops here before the medians are read.
        if (verifiedTargets != (size_t) count || products != (size_t) count)
        {
            std::fprintf (stderr, "verified %zu targets and %zu products of %d\n", verifiedTargets, products, count);
            return 1;
        }

        std::sort (verify.begin(), verify.end());
        std::sort (refresh.begin(), refresh.end());
        // The median, which one slow round cannot shift much: of 5 sorted times, index 2 is the
        // third. With an even number it is the upper of the middle two.
        const auto v = verify[verify.size() / 2], r = refresh[refresh.size() / 2];
        // The share compares verifying with the refresh's own work, not with their sum: 30 ms
        // against 120 ms prints 25%, and it can pass 100%.
        std::printf ("%8d %12.1f %14.1f %7.0f%% %12lld %12lld %14lld %14d\n", count, v, r, 100.0 * v / r,
                     (long long) firstBytes, (long long) sameBytes, (long long) changedBytes, (int) text.size());
        // Shows each row at once, even when output goes to a pipe, while the larger sizes still
        // run.
        std::fflush (stdout);
    }

    work.deleteRecursively();
    return 0;
}
