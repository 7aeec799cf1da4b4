/*
 * Keeps a TUF repository in the data folder, with its signed JSON documents under tuf/metadata.
 * initialise(), signTargets() and rotateRoot() need the offline folder, where the root and targets
 * keys are; OnlineSigner gets by with the snapshot and timestamp keys in tuf/online. The documents
 * form a chain by version, length and hash: the timestamp names the snapshot, which names the
 * targets. fileFor() runs refresh() before it gives out a path, so a new targets file is picked up
 * at the next request. The files are the only state shared between these steps, and the highest
 * number in a file name marks the current version.
 */
#include "TufRepository.h"

#include "Catalogue.h"
#include "Crypto.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace storeservice
{

namespace
{
    // 365 days, used for every root and for the targets that initialise() signs.
    constexpr long long rootSeconds = 365LL * 24 * 3600;

    fs::path metadataDir (const std::string& dataDir) { return fs::path (dataDir) / "tuf" / "metadata"; }
    fs::path onlineDir (const std::string& dataDir) { return fs::path (dataDir) / "tuf" / "online"; }

    // A file that cannot be opened reads as an empty string, not as an error.
    std::string readText (const fs::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /** Written under another name, then renamed: a reader sees the old file or the new one. */
    bool writeText (const fs::path& path, const std::string& text)
    {
        // In the same folder as the target, so that the rename stays within one file system, which
        // it needs to work.
        const auto temporary = path.string() + ".tmp";
        {
            std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
            out << text;

            // flush() brings out a write error, such as a full disk, while the old file is still
            // in place. The end of the block then closes the file before it is renamed.
            if (! out.flush())
                return false;
        }

        std::error_code failed;
        fs::rename (temporary, path, failed);
        return ! failed;
    }

    // Gives null when the file is missing, is not JSON or has no "signed" part; refresh() tests
    // for that with is_object() and signs a new document.
    nlohmann::json signedPartOf (const fs::path& path)
    {
        const auto file = nlohmann::json::parse (readText (path), nullptr, false);
        return file.is_object() && file.contains ("signed") ? file["signed"] : nlohmann::json();
    }

    nlohmann::json header (const char* type, long long version, long long seconds)
    {
        return { { "_type", type }, { "spec_version", "1.0.31" }, { "version", version }, { "expires", tufsign::expiresIn (seconds) } };
    }

    // What one document states about the next. Length and hash cover the exact bytes of the file,
    // so the text must come from disk as it is and not from JSON written out again.
    nlohmann::json facts (long long version, const std::string& text)
    {
        return { { "version", version }, { "length", (long long) text.size() }, { "hashes", { { "sha256", crypto::sha256Hex (text) } } } };
    }

    // One key and a threshold of 1: a single signature by that key is enough for the role.
    nlohmann::json role (const tufsign::Key& key)
    {
        return { { "keyids", { key.id } }, { "threshold", 1 } };
    }

    // Stops at the first key that fails, with the earlier ones already filled in, so a caller must
    // give up on false.
    bool loadKeys (const std::vector<std::pair<fs::path, tufsign::Key*>>& keys, std::string& error)
    {
        for (auto& [path, key] : keys)
            if (! tufsign::loadKey (path.string(), *key, error))
                return false;

        return true;
    }

    nlohmann::json rootSigned (long long version, const tufsign::Key& root, const tufsign::Key& targets,
                               const tufsign::Key& snapshot, const tufsign::Key& timestamp)
    {
        auto part = header ("root", version, rootSeconds);
        // With this set, TUF clients ask for the snapshot and targets by names with the version in
        // front, such as 3.targets.json, which is how they are written here.
        part["consistent_snapshot"] = true;
        part["keys"] = nlohmann::json::object();

        // Filed by id, since the roles below refer to their keys by id alone.
        for (auto* key : { &root, &targets, &snapshot, &timestamp })
            part["keys"][key->id] = key->publicJson();

        part["roles"] = { { "root", role (root) }, { "targets", role (targets) }, { "snapshot", role (snapshot) }, { "timestamp", role (timestamp) } };
        return part;
    }

    bool isInside (const fs::path& inner, const fs::path& outer)
    {
        // The added slash makes whole folder names count: /data2/ does not begin with /data/,
        // while the folder itself does count as inside. weakly_canonical() resolves links and dots
        // and also takes a path whose end does not exist yet, as the offline folder may not on a
        // first run.
        const auto a = fs::weakly_canonical (inner).string() + "/";
        const auto b = fs::weakly_canonical (outer).string() + "/";
        return a.compare (0, b.size(), b) == 0;
    }
}

long long tufrepo::newestVersion (const std::string& dataDir, const std::string& roleName)
{
    // Stays 0 when there is no such file, or no folder, so that adding 1 gives the first version.
    long long newest = 0;
    std::error_code failed;
    // Eighteen digits fit a long long, so stoll() below cannot overflow. The whole name must
    // match, which leaves out a .tmp file from an unfinished write.
    const std::regex pattern ("([1-9][0-9]{0,17})\\." + roleName + "\\.json");

    for (auto& entry : fs::directory_iterator (metadataDir (dataDir), failed))
    {
        std::smatch match;
        const auto name = entry.path().filename().string();

        // Compared as numbers: 10.targets.json is newer than 9.targets.json, though it sorts
        // before it as text.
        if (std::regex_match (name, match, pattern))
            newest = std::max (newest, std::stoll (match[1].str()));
    }

    return newest;
}

bool tufrepo::initialise (const std::string& offlineDir, const std::string& dataDir, std::string& error)
{
    if (isInside (offlineDir, dataDir))
    {
        error = "the offline keys must not be kept in the data folder the service serves";
        return false;
    }

    const fs::path offline (offlineDir);
    std::error_code failed;
    fs::create_directories (offline, failed);
    fs::create_directories (onlineDir (dataDir), failed);
    fs::create_directories (metadataDir (dataDir), failed);
    // owner_all replaces the whole mode, so group and others lose their access to the folders that
    // hold private keys.
    fs::permissions (offline, fs::perms::owner_all, failed);
    fs::permissions (onlineDir (dataDir), fs::perms::owner_all, failed);

    // Tested before any key is made: a new root.json over the old one would lose the key that must
    // sign the next root.
    if (fs::exists (offline / "root.json") || fs::exists (onlineDir (dataDir) / "timestamp.json"))
    {
        error = "keys exist already; nothing was changed";
        return false;
    }

    const auto root = tufsign::generateKey();
    const auto targets = tufsign::generateKey();
    const auto snapshot = tufsign::generateKey();
    const auto timestamp = tufsign::generateKey();

    if (root.id.empty() || ! tufsign::saveKey (root, (offline / "root.json").string(), error)
        || ! tufsign::saveKey (targets, (offline / "targets.json").string(), error)
        || ! tufsign::saveKey (snapshot, (onlineDir (dataDir) / "snapshot.json").string(), error)
        || ! tufsign::saveKey (timestamp, (onlineDir (dataDir) / "timestamp.json").string(), error))
        return false;

    // The first root is signed by its own key alone, as there is no earlier root to vouch for it.
    if (! writeText (metadataDir (dataDir) / "1.root.json", tufsign::signDocument (rootSigned (1, root, targets, snapshot, timestamp), { &root })))
    {
        error = "cannot write the first root";
        return false;
    }

    // Comes last because it loads the targets key saved above; until it has written a targets
    // file, refresh() returns false.
    return signTargets (offlineDir, dataDir, rootSeconds, error);
}

// Builds the whole list anew from the latest release of each folder, so a release that has been
// superseded is no longer in the next version.
bool tufrepo::signTargets (const std::string& offlineDir, const std::string& dataDir, long long expirySeconds, std::string& error)
{
    tufsign::Key key;

    if (! loadKeys ({ { fs::path (offlineDir) / "targets.json", &key } }, error))
        return false;

    Catalogue catalogue (dataDir);
    std::vector<Catalogue::Product> products;

    if (! catalogue.products (products, error))
        return false;

    std::vector<std::pair<std::string, std::string>> slugs; // the folder's slug, the signed slug

    for (auto& product : products)
        slugs.emplace_back (product.slug, product.slug);

    // These two are added to the catalogue's products by hand. Both folders are signed with the
    // slug "vessa", while their target paths keep them apart.
    slugs.emplace_back ("vessa", "vessa");
    slugs.emplace_back ("vessa-deb", "vessa");

    auto targets = nlohmann::json::object();

    for (auto& [folder, slug] : slugs)
    {
        const auto release = catalogue.latestRelease (folder);

        // A folder without a release is left out and is no error.
        if (! release)
            continue;

        const auto digest = catalogue.digestOf (*release);

        // One unreadable package ends the run before anything is written, so the current targets
        // stay in force.
        if (digest.empty())
        {
            error = "cannot read " + release->path;
            return false;
        }

        nlohmann::json custom = { { "slug", slug }, { "version", release->version } };

        // A zip's delta manifest is signed with it, so a client trusts it as it trusts the package.
        if (const auto manifestText = catalogue.manifestOf (*release); ! manifestText.empty())
            custom["manifest"] = { { "length", manifestText.size() }, { "sha256", crypto::sha256Hex (manifestText) } };

        // The path starts with the folder, not the signed slug: version 1.2.0 gives
        // "vessa/1.2.0/..." and "vessa-deb/1.2.0/...", two separate entries.
        targets[folder + "/" + release->version + "/" + release->file] = {
            { "length", release->size },
            { "hashes", { { "sha256", digest } } },
            { "custom", std::move (custom) }
        };
    }

    // Each run writes a new file beside the earlier ones. refresh() sees the higher number and
    // signs a snapshot that names it.
    const auto version = newestVersion (dataDir, "targets") + 1;
    auto part = header ("targets", version, expirySeconds);
    part["targets"] = targets;

    if (! writeText (metadataDir (dataDir) / (std::to_string (version) + ".targets.json"), tufsign::signDocument (part, { &key })))
    {
        error = "cannot write the targets";
        return false;
    }

    return true;
}

bool tufrepo::rotateRoot (const std::string& offlineDir, const std::string& dataDir, std::string& error)
{
    const fs::path offline (offlineDir);
    const fs::path online = onlineDir (dataDir);
    tufsign::Key oldRoot, targets, snapshot, timestamp;

    // All four keys are needed although only the root key changes, because the new root lists the
    // public part of each.
    if (! loadKeys ({ { offline / "root.json", &oldRoot }, { offline / "targets.json", &targets },
                      { online / "snapshot.json", &snapshot }, { online / "timestamp.json", &timestamp } },
                    error))
        return false;

    const auto version = newestVersion (dataDir, "root") + 1;
    const auto newRoot = tufsign::generateKey();
    std::error_code failed;
    // The old key must leave root.json before the new one takes that name. It keeps the number of
    // the root before this one: going to version 3 leaves root-2.json.
    fs::rename (offline / "root.json", offline / ("root-" + std::to_string (version - 1) + ".json"), failed);

    if (failed || ! tufsign::saveKey (newRoot, (offline / "root.json").string(), error))
    {
        error = error.empty() ? "cannot set the old root key aside" : error;
        return false;
    }

    // Signed with both keys: a client that trusts the previous root checks the old key's
    // signature, and the new root must also be signed by the key it names. TUF clients go through
    // the roots one version at a time, so the earlier files are kept.
    const auto document = tufsign::signDocument (rootSigned (version, newRoot, targets, snapshot, timestamp), { &oldRoot, &newRoot });
    return writeText (metadataDir (dataDir) / (std::to_string (version) + ".root.json"), document);
}

//==============================================================================
tufrepo::OnlineSigner::OnlineSigner (std::string folder, long long seconds)
    : dataDir (std::move (folder)), timestampSeconds (std::max (1LL, seconds))
{
}

// Works up the chain: the snapshot is settled first, because the timestamp holds the version,
// length and hash of that very file. When both are current, nothing is written.
bool tufrepo::OnlineSigner::refresh()
{
    // Held to the end, because two threads in here at once could choose the same next version and
    // overwrite each other's file.
    std::lock_guard<std::mutex> hold (lock);
    const auto metadata = metadataDir (dataDir);
    const auto targetsVersion = newestVersion (dataDir, "targets");

    if (targetsVersion == 0 || ! fs::exists (metadata / "1.root.json"))
        return false;

    tufsign::Key snapshotKey, timestampKey;
    std::string error;

    if (! loadKeys ({ { onlineDir (dataDir) / "snapshot.json", &snapshotKey }, { onlineDir (dataDir) / "timestamp.json", &timestampKey } }, error))
        return false;

    // A signed document is renewed once half its lifetime has gone.
    const auto stale = [] (const nlohmann::json& part, long long lifetime)
    {
        long long left = 0;
        // A missing or unreadable expiry counts as stale. With a lifetime of 86400 s, a document
        // is renewed once less than 43200 s are left.
        return ! part.is_object() || ! part["expires"].is_string()
               || ! tufsign::secondsUntil (part["expires"].get<std::string>(), left) || left * 2 < lifetime;
    };

    // At the default of 86400 s the snapshot holds for 7 days and is renewed after three and a
    // half.
    const auto snapshotSeconds = timestampSeconds * 7;
    auto snapshotVersion = newestVersion (dataDir, "snapshot");
    const auto snapshot = snapshotVersion > 0 ? signedPartOf (metadata / (std::to_string (snapshotVersion) + ".snapshot.json")) : nlohmann::json();
    const auto targetsName = std::to_string (targetsVersion) + ".targets.json";
    // A snapshot that names older targets is replaced however fresh it is, or clients would not
    // learn of the new ones.
    const bool namesNewest = snapshot.is_object() && snapshot["meta"]["targets.json"]["version"] == targetsVersion;

    if (! namesNewest || stale (snapshot, snapshotSeconds))
    {
        ++snapshotVersion;
        auto part = header ("snapshot", snapshotVersion, snapshotSeconds);
        part["meta"] = { { "targets.json", facts (targetsVersion, readText (metadata / targetsName)) } };

        if (! writeText (metadata / (std::to_string (snapshotVersion) + ".snapshot.json"), tufsign::signDocument (part, { &snapshotKey })))
            return false;
    }

    // Named after the possible increment, so this is either the snapshot just written or the one
    // that was kept.
    const auto snapshotName = std::to_string (snapshotVersion) + ".snapshot.json";
    const auto timestamp = signedPartOf (metadata / "timestamp.json");

    // A new snapshot always brings a new timestamp, since the version named there no longer
    // matches; otherwise only age does.
    if (! timestamp.is_object() || timestamp["meta"]["snapshot.json"]["version"] != snapshotVersion
        || stale (timestamp, timestampSeconds))
    {
        // timestamp.json is a single file that is overwritten, so its version comes from its
        // content and not from its name. It must keep rising, as TUF clients refuse a timestamp
        // older than the one they have; without a usable old one it starts at 1.
        const auto version = timestamp.is_object() && timestamp["version"].is_number_integer() ? timestamp["version"].get<long long>() + 1 : 1;
        auto part = header ("timestamp", version, timestampSeconds);
        part["meta"] = { { "snapshot.json", facts (snapshotVersion, readText (metadata / snapshotName)) } };

        if (! writeText (metadata / "timestamp.json", tufsign::signDocument (part, { &timestampKey })))
            return false;
    }

    return true;
}

std::string tufrepo::OnlineSigner::fileFor (const std::string& name)
{
    // The whole name must match one of these forms, which have no room for a slash or "..", so a
    // request cannot reach outside the metadata folder or pick up a .tmp file.
    static const std::regex served ("timestamp\\.json|[1-9][0-9]{0,17}\\.(root|snapshot|targets)\\.json");

    // The name is tested first, so an unknown one costs neither file reads nor signing.
    if (! std::regex_match (name, served) || ! refresh())
        return {};

    const auto path = metadataDir (dataDir) / name;
    // A well-formed name with a version that does not exist gives an empty string too, the same as
    // a refused name.
    return fs::is_regular_file (path) ? path.string() : std::string();
}

} // namespace storeservice
