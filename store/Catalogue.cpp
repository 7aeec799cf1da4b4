#include "store/Catalogue.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/Store.h"
#include "store/Text.h"
#include "store/Versions.h"
#include "store/TextDecoding.h"

#include <cmath>

// The catalogue refresh, its cache file and the offline fallback.

namespace catalogue
{
    static Product productFrom (const juce::var& item, bool withRelease)
    {
        auto text = [&item] (const char* key) { return item[key].toString(); };

        Product p;
        p.slug        = text ("slug");
        p.name        = text ("name");
        p.kind        = text ("kind");
        p.category    = text ("category");
        p.tagline     = text ("tagline");
        p.description = text ("description");
        p.bundle      = text ("bundle");
        p.installArgs = text ("install_args");
        p.bannerUrl   = text ("banner");

        auto latest = item["latest"];

        if (withRelease && latest.getDynamicObject() != nullptr)
        {
            p.latestVersion = latest["version"].toString();
            p.releaseNotes  = latest["notes"].toString();
            p.package       = latest["package"].toString();
            p.size          = wholeNumberOr (latest["size"], 0);   // past int64: unknown
        }

        return p;
    }

    std::vector<Product> readProducts (const juce::var& answer, bool withRelease)
    {
        std::vector<Product> list;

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
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk() || ! out.write (data, size))
                return false;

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

//==============================================================================
namespace
{
    struct RefreshAnswers
    {
        ApiResponse catalogue, latest;
    };
}

void Store::refreshCatalogue()
{
    if (catalogueLoading)
        return;

    catalogueLoading = true;
    sendChangeMessage();

    const auto base = server;

    // Both requests, one after the other, on one background thread.
    runInBackground<RefreshAnswers> ([base] (auto& stop)
                                     {
                                         RefreshAnswers answers;
                                         answers.catalogue = requestJson (base + "/api/catalog", {}, {}, stop);
                                         answers.latest = requestJson (base + "/api/app/latest", {}, {}, stop);
                                         return answers;
                                     },
                                     [] (Store& store, RefreshAnswers answers)
                                     {
                                         store.applyCatalogueResult (answers.catalogue, answers.latest);
                                     });
}

void Store::applyCatalogueResult (const ApiResponse& catalogueAnswer, const ApiResponse& latest)
{
    catalogueLoading = false;

    // Anything but a catalogue (a captive portal's page, a bare null) is no answer at all:
    // it must neither empty the list nor replace the offline copy.
    const bool isCatalogue = catalogueAnswer.error.isEmpty() && catalogueAnswer.json["products"].isArray();
    offline = ! isCatalogue;
    catalogueError = isCatalogue ? juce::String()
                                 : catalogueAnswer.error.isNotEmpty() ? catalogueAnswer.error
                                                                      : utf8 ("O servidor não respondeu com o catálogo.");

    if (! offline)
    {
        auto fresh = catalogue::readProducts (catalogueAnswer.json, true);

        // Pictures follow their product by slug, shared rather than downloaded again.
        for (auto& p : fresh)
            if (auto* old = findProduct (p.slug); old != nullptr && old->bannerImage.isValid())
                p.bannerImage = old->bannerImage;

        products = std::move (fresh);

        auto text = catalogue::cacheText (catalogueAnswer.json);
        catalogue::replaceFile (catalogue::cacheFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    else if (products.empty())
    {
        // Offline with nothing shown yet: the last good answer, without its releases,
        // so installed products can still be seen and removed.
        auto cached = catalogue::cacheFile();

        if (cached.existsAsFile())
            products = catalogue::readProducts (parseUntrustedJson (loadTextFile (cached)), false);
    }

    if (latest.error.isEmpty() && latest.json["latest"].getDynamicObject() != nullptr)
    {
        auto version = latest.json["latest"]["version"].toString();
        appUpdateVersion = compareVersions (version, identity::version) > 0 ? version : juce::String();
    }

    detectInstalled();
    fetchBanners();
    sendChangeMessage();
}
