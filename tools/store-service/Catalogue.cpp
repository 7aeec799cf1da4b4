/*
 * Reads a store's products, releases and pictures from a data folder and hands out only names and
 * paths that pass its checks. Release lookups go through readRelease, which validates slug and
 * version, parses that folder's release.json and has resolveInside confirm the package's real
 * path; latestRelease runs it over the version folders and keeps the highest by compareVersions.
 * Bad input gives an empty result or false, not an exception from the JSON parser. Only digests
 * and manifests are remembered between calls, in two maps under one mutex, keyed by real path and
 * checked against a fresh stat.
 */
#include "Accounts.h"
#include "Catalogue.h"
#include "PackageManifest.h"
#include "Crypto.h"
#include "Files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <iostream>

namespace storeservice
{

namespace
{
    using Json = nlohmann::json;

    constexpr size_t maxDataFileBytes = 8u << 20;

    // A store of tens of thousands of products: the client takes up to 64 MiB of catalogue.
    constexpr size_t maxCatalogueFileBytes = 64u << 20;

    // The limit is inclusive, so with the default a file of exactly 8388608 bytes passes. When a
    // longer one is refused, out still holds its text, so callers must look at the result first.
    bool readSmallFile (const std::string& path, std::string& out, size_t limit = maxDataFileBytes)
    {
        return files::readFile (path, out) && out.size() <= limit;
    }

    // stat follows symlinks, so a link to a regular file counts. size is written only on success.
    bool isRegularFile (const std::string& path, int64_t* size = nullptr)
    {
        struct stat st {};

        if (::stat (path.c_str(), &st) != 0 || ! S_ISREG (st.st_mode))
            return false;

        if (size != nullptr)
            *size = int64_t (st.st_size);

        return true;
    }

    // A folder that can't be opened gives an empty list. readdir promises no order, so callers
    // must not rely on the sequence of names.
    std::vector<std::string> listDirectories (const std::string& path)
    {
        std::vector<std::string> names;

        if (auto* d = ::opendir (path.c_str()))
        {
            while (auto* e = ::readdir (d))
            {
                const std::string n = e->d_name;

                if (n != "." && n != ".." && files::isDirectory (path + "/" + n))
                    names.push_back (n);
            }

            ::closedir (d);
        }

        return names;
    }

    // A missing key and a value of another type both give an empty string, so callers test just
    // for emptiness. The argument must be a JSON object.
    std::string stringField (const Json& object, const char* key)
    {
        const auto it = object.find (key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // Refusing the empty string here is what lets the validators call front() after their &&.
    bool matchesCharacters (const std::string& s, size_t maxLength, bool (*allowed) (char))
    {
        if (s.empty() || s.size() > maxLength)
            return false;

        for (char c : s)
            if (! allowed (c))
                return false;

        return true;
    }

    bool isAlnum (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    // Text without leading digits counts as 0: "10b2" gives 10, "beta" gives 0.
    long leadingInteger (const std::string& token)
    {
        // As the C library's decimal conversion: leading space, a sign, then digits.
        return std::strtol (token.c_str(), nullptr, 10);
    }

    // "1.0-beta" becomes "1", "0", "beta". Doubled or trailing separators yield empty tokens,
    // which later count as 0, and '+' does not split.
    std::vector<std::string> versionTokens (const std::string& s)
    {
        std::vector<std::string> tokens;

        if (s.empty())
            return tokens;

        std::string current;

        for (char c : s)
        {
            if (c == '.' || c == '-')
            {
                tokens.push_back (current);
                current.clear();
            }
            else
            {
                current.push_back (c);
            }
        }

        tokens.push_back (current);
        return tokens;
    }
}

Catalogue::Catalogue (std::string dir)
    : dataDir (std::move (dir))
{
}

// With neither dots nor slashes allowed, a slug is always a single folder name and can't climb out
// of its parent.
bool Catalogue::isValidSlug (const std::string& s)
{
    return matchesCharacters (s, 64, [] (char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; })
            && s.front() != '-';
}

bool Catalogue::isValidFileName (const std::string& s)
{
    return matchesCharacters (s, 128, [] (char c) { return isAlnum (c) || c == '.' || c == '_' || c == '-'; })
            && s.front() != '.' && s.front() != '-' && s.find ("..") == std::string::npos;
}

// The first character must be a letter or digit, so hidden folders under a product are never taken
// for versions.
bool Catalogue::isValidVersion (const std::string& s)
{
    return matchesCharacters (s, 32, [] (char c) { return isAlnum (c) || c == '.' || c == '-' || c == '+'; })
            && isAlnum (s.front()) && s.find ("..") == std::string::npos;
}

// Tokens compare as numbers, not text: "1.10" beats "1.9" because 10 > 9. The shorter version is
// padded with zeros, so "1.0" equals "1.0.0".
int Catalogue::compareVersions (const std::string& a, const std::string& b)
{
    const auto ta = versionTokens (Accounts::trim (a));
    const auto tb = versionTokens (Accounts::trim (b));
    const size_t n = std::max (ta.size(), tb.size());

    for (size_t i = 0; i < n; ++i)
    {
        const long x = i < ta.size() ? leadingInteger (ta[i]) : 0;
        const long y = i < tb.size() ? leadingInteger (tb[i]) : 0;

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

std::string Catalogue::contentTypeFor (const std::string& name)
{
    const auto dot = name.rfind ('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr (dot + 1);

    // The cast matters because tolower is undefined for negative char values.
    for (auto& c : ext)
        c = char (std::tolower ((unsigned char) c));

    if (ext == "png")  return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif")  return "image/gif";
    if (ext == "zip")  return "application/zip";
    if (ext == "sh")   return "application/x-sh";
    return "application/octet-stream";
}

std::string Catalogue::resolveInside (const std::string& folder, const std::string& relative) const
{
    // The names were checked already; this also catches a symlink that leads out of the folder.
    char base[PATH_MAX], full[PATH_MAX];

    if (::realpath (folder.c_str(), base) == nullptr)
        return {};

    const std::string candidate = std::string (base) + "/" + relative;

    if (::realpath (candidate.c_str(), full) == nullptr)
        return {};

    // The closing slash keeps a sibling out: with base "/data/packages", the path
    // "/data/packages-old/x" doesn't match the prefix.
    const std::string prefix = std::string (base) + "/";
    const std::string result = full;

    if (result.compare (0, prefix.size(), prefix) != 0 || ! isRegularFile (result))
        return {};

    return result;
}

bool Catalogue::products (std::vector<Product>& out, std::string& error) const
{
    out.clear();
    std::string text;

    if (! readSmallFile (dataDir + "/catalog.json", text, maxCatalogueFileBytes))
    {
        error = "catalog.json is missing or too large";
        return false;
    }

    const auto doc = Json::parse (text, nullptr, false);

    // The order of these tests matters: operator[] on a const object needs the key to exist, so
    // contains comes first.
    if (doc.is_discarded() || ! doc.is_object() || ! doc.contains ("products") || ! doc["products"].is_array())
    {
        error = "catalog.json is not an object with a \"products\" array";
        return false;
    }

    static const char* textKeys[] = { "slug", "name", "kind", "category", "tagline", "description", "bundle", "install_args" };

    for (const auto& item : doc["products"])
    {
        if (! item.is_object())
            continue;

        Product p;
        p.slug = stringField (item, "slug");

        // A refused slug drops just this entry; the rest of the catalogue is still listed.
        if (! isValidSlug (p.slug) || p.slug == "vessa")
        {
            std::cerr << "vessa-store-service: catalog.json: skipping a product with the slug \"" << p.slug << "\"\n";
            continue;
        }

        for (const char* key : textKeys)
            p.fields[key] = stringField (item, key);

        // Optional: the LV2 bundle the package carries beside the VST3 one; absent, not empty, when there is none.
        if (item.contains ("lv2_bundle"))
            p.fields["lv2_bundle"] = stringField (item, "lv2_bundle");

        const auto banner = stringField (item, "banner");

        // An unusable banner name leaves bannerFile empty but keeps the product.
        if (isValidFileName (banner))
            p.bannerFile = banner;

        out.push_back (std::move (p));
    }

    return true;
}

// An unusable catalog.json counts as not listing the slug.
bool Catalogue::hasProduct (const std::string& slug) const
{
    std::vector<Product> list;
    std::string error;

    if (! products (list, error))
        return false;

    for (const auto& p : list)
        if (p.slug == slug)
            return true;

    return false;
}

std::optional<Catalogue::Release> Catalogue::readRelease (const std::string& slug, const std::string& version) const
{
    if (! isValidSlug (slug) || ! isValidVersion (version))
        return std::nullopt;

    std::string text;

    if (! readSmallFile (dataDir + "/packages/" + slug + "/" + version + "/release.json", text))
        return std::nullopt;

    const auto info = Json::parse (text, nullptr, false);

    if (info.is_discarded() || ! info.is_object())
        return std::nullopt;

    Release r;
    r.slug = slug;
    r.version = version;
    r.file = stringField (info, "file");
    r.notes = stringField (info, "notes");
    r.package = stringField (info, "package");

    // release.json may not name itself, or the metadata would be served as the package.
    if (! isValidFileName (r.file) || r.file == "release.json")
        return std::nullopt;

    // The check is against the whole packages folder, so a link to another version's file passes
    // while one leading out of packages fails.
    r.path = resolveInside (dataDir + "/packages", slug + "/" + version + "/" + r.file);

    if (r.path.empty() || ! isRegularFile (r.path, &r.size))
        return std::nullopt;

    // Without a "package" text the extension decides: "Pack.ZIP" gives "zip", "setup.sh" gives
    // "installer".
    if (r.package.empty())
        r.package = contentTypeFor (r.file) == "application/zip" ? "zip" : "installer";

    return r;
}

std::optional<Catalogue::Release> Catalogue::latestRelease (const std::string& slug) const
{
    if (! isValidSlug (slug))
        return std::nullopt;

    std::optional<Release> best;

    for (const auto& version : listDirectories (dataDir + "/packages/" + slug))
    {
        auto r = readRelease (slug, version);

        // A folder without a usable release is passed over, so a half-filled newer version doesn't
        // hide the older one.
        if (! r)
            continue;

        // Equal versions by the client's ordering ("1.0" and "1.0.0"): the larger name wins, so the choice is stable.
        const int order = best ? compareVersions (r->version, best->version) : 1;

        if (order > 0 || (order == 0 && r->version > best->version))
            best = std::move (r);
    }

    return best;
}

std::string Catalogue::digestOf (const Release& release)
{
    struct stat st {};

    // The stat comes before hashing. If the file is replaced meanwhile, the digest is stored under
    // the old stamp, and the next call sees a mismatch and hashes again.
    if (::stat (release.path.c_str(), &st) != 0)
        return {};

    const int64_t mtimeNs = int64_t (st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;

    {
        std::lock_guard<std::mutex> g (cacheLock);
        const auto it = digests.find (release.path);

        if (it != digests.end() && it->second.size == int64_t (st.st_size)
             && it->second.mtimeNs == mtimeNs && it->second.inode == uint64_t (st.st_ino))
            return it->second.digest;
    }

    // Hashing runs without the lock so a large file doesn't hold up other callers. Two threads may
    // hash the same file at once; the later one overwrites the entry.
    const auto digest = crypto::sha256OfFile (release.path);

    // A failed hash isn't cached, so the next call tries again.
    if (! digest.empty())
    {
        std::lock_guard<std::mutex> g (cacheLock);
        digests[release.path] = { int64_t (st.st_size), mtimeNs, uint64_t (st.st_ino), digest };
    }

    return digest;
}

std::string Catalogue::manifestOf (const Release& release)
{
    if (release.package != "zip")
        return {};

    // digestOf takes cacheLock itself and std::mutex isn't recursive, so this call must stay
    // outside the locked blocks.
    const auto digest = digestOf (release);
    struct stat st {};

    if (digest.empty() || ::stat (release.path.c_str(), &st) != 0)
        return {};

    const int64_t mtimeNs = int64_t (st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;

    {
        std::lock_guard<std::mutex> g (cacheLock);
        const auto it = manifests.find (release.path);

        if (it != manifests.end() && it->second.size == int64_t (st.st_size) && it->second.mtimeNs == mtimeNs
            && it->second.inode == uint64_t (st.st_ino))
            return it->second.digest;
    }

    auto text = manifest::make (release.path, digest);

    std::lock_guard<std::mutex> g (cacheLock);
    // An empty text is stored too, so a zip that yields no manifest isn't processed again until
    // its stamp changes.
    manifests[release.path] = { int64_t (st.st_size), mtimeNs, uint64_t (st.st_ino), text };
    return text;
}

std::optional<Catalogue::Release> Catalogue::releaseNaming (const std::string& slug, const std::string& version,
                                                            const std::string& file) const
{
    auto r = readRelease (slug, version);
    // The file name must match exactly, including letter case.
    return r && r->file == file ? r : std::nullopt;
}

std::string Catalogue::packageFilePath (const std::string& slug, const std::string& version, const std::string& file) const
{
    // Only the file a release names is served, never whatever else lies in its folder.
    const auto r = readRelease (slug, version);
    return r && r->file == file ? r->path : std::string();
}

std::string Catalogue::bannerFilePath (const std::string& file) const
{
    // The name check keeps the lookup to direct entries of the banners folder.
    if (! isValidFileName (file))
        return {};

    return resolveInside (dataDir + "/banners", file);
}

} // namespace storeservice
