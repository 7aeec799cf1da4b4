/*
 * Turns the service's JSON answer into Product values and supplies what is needed to keep that
 * answer on disk. readProducts checks each item twice, the raw JSON before productFrom copies its
 * fields and the finished names after, so a bad item costs only itself. cacheText makes the text
 * and replaceFile writes whatever bytes it is given; neither calls the other, and no state is kept
 * between calls.
 */
#include "store/CatalogueFiles.h"
#include "store/ActivityLog.h"
#include "store/ApiClient.h"
#include "store/DataFolders.h"
#include "store/Text.h"
#include "base/TextDecoding.h"

// The catalogue's cache file and the reading of the service's list.

namespace catalogue
{
    static Product productFrom (const juce::var& item, bool withRelease)
    {
        auto text = [&item] (const char* key) { return item[key].toString(); };

        Product p;
        p.slug = text ("slug");
        p.name = text ("name");
        p.kind = text ("kind");
        p.category = text ("category");
        p.tagline = text ("tagline");
        p.description = text ("description");
        p.bundle = text ("bundle");
        p.installArgs = text ("install_args");
        p.bannerUrl = text ("banner");

        auto latest = item["latest"];

        // A "latest" that is absent, null or not an object leaves the release fields as Product's
        // defaults.
        if (withRelease && latest.getDynamicObject() != nullptr)
        {
            p.latestVersion = latest["version"].toString();
            p.releaseNotes = latest["notes"].toString();
            p.package = latest["package"].toString();
            p.size = wholeNumberOr (latest["size"], 0); // past int64: unknown
        }

        return p;
    }

    std::vector<Product> readProducts (const juce::var& answer, bool withRelease)
    {
        std::vector<Product> list;

        // getArray gives null when "products" is missing or not an array, so a malformed answer
        // returns the same empty list as an empty catalogue.
        if (auto* items = answer["products"].getArray())
        {
            list.reserve ((size_t) items->size());

            for (auto& item : *items)
            {
                // One product with an escaped NUL is left out, not the whole list.
                if (holdsEscapedNul (item))
                    continue;

                auto p = productFrom (item, withRelease);

                // Slug and bundle name files and folders later on (banner cache,
                // staging, the bundle in the VST3 folder, backups): never a path.
                if (isPlainFileName (p.slug) && isPlainFileName (p.bundle))
                    list.push_back (std::move (p));
            }
        }

        return list;
    }

    juce::String cacheText (const juce::var& answer)
    {
        return withCrLf (juce::JSON::toString (answer, false, 15));
    }

    bool replaceFile (const juce::File& target, const void* data, size_t size)
    {
        // Its destructor deletes the temporary file, so each early return below leaves the target
        // as it was.
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            // The inner block closes this stream before the swap, since Windows may refuse to move
            // a file that is still open.
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk() || ! out.write (data, size))
                return false;

            // write may only have filled the stream's buffer, so a full disk can first show up
            // here.
            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }

    juce::File cacheFile()
    {
        return cacheFolder().getChildFile ("catalogo.json");
    }

    juce::File bannerFolder()
    {
        return cacheFolder().getChildFile ("cache");
    }
}
