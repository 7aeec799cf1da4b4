#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace storeservice
{

/** The products, releases and pictures of a data folder, read afresh on every call.

    Layout (see README.md): catalog.json, packages/<slug>/<version>/release.json plus the
    package file it names, banners/<file>. The newest release of a product is its highest
    version folder holding a valid release.json whose file exists. Every name taken from a
    path or a data file is checked before it becomes part of a file name.
*/
class Catalogue
{
public:
    struct Release
    {
        std::string slug, version, notes, package, file, path;
        int64_t size = 0;
    };

    struct Product
    {
        nlohmann::ordered_json fields;   // the product's texts from catalog.json
        std::string slug, bannerFile;
    };

    explicit Catalogue (std::string dataDir);

    /** The products of catalog.json in file order; false with an error text when the file is unusable. */
    bool products (std::vector<Product>& out, std::string& error) const;

    /** Whether catalog.json lists this slug. */
    bool hasProduct (const std::string& slug) const;

    /** The newest published release of a slug, if any. */
    std::optional<Release> latestRelease (const std::string& slug) const;

    /** SHA-256 of a release's file, cached while its size, time and inode stay the same. */
    std::string digestOf (const Release& release);

    /** The delta manifest of a zip release (PackageManifest.h), made the first time it is asked
        for and kept while the file's size, time and inode stay the same; empty when the release
        is no zip or the zip is one the manifest cannot describe. */
    std::string manifestOf (const Release& release);

    /** The published release of slug and version whose file is `file`, if any. */
    std::optional<Release> releaseNaming (const std::string& slug, const std::string& version, const std::string& file) const;

    /** Full path of a published package file, or empty when the names are not valid or nothing is there. */
    std::string packageFilePath (const std::string& slug, const std::string& version, const std::string& file) const;

    /** Full path of a banner picture, or empty. */
    std::string bannerFilePath (const std::string& file) const;

    static bool isValidSlug (const std::string& s);
    static bool isValidFileName (const std::string& s);
    static bool isValidVersion (const std::string& s);

    /** The client's ordering of version texts: -1, 0 or 1. */
    static int compareVersions (const std::string& a, const std::string& b);

    /** Content type from a file name's extension. */
    static std::string contentTypeFor (const std::string& fileName);

private:
    std::optional<Release> readRelease (const std::string& slug, const std::string& version) const;
    std::string resolveInside (const std::string& folder, const std::string& relative) const;

    std::string dataDir;

    struct CachedDigest
    {
        int64_t size = 0, mtimeNs = 0;
        uint64_t inode = 0;
        std::string digest;
    };

    std::mutex cacheLock;
    std::map<std::string, CachedDigest> digests;
    std::map<std::string, CachedDigest> manifests; // digest holds the manifest's text
};

} // namespace storeservice
