#include "store/Catalogue.h"
#include "store/ActivityLog.h"
#include "store/Detection.h"
#include "store/InstallReceipts.h"
#include "store/DataFolders.h"
#include "store/Store.h"
#include "store/Text.h"
#include "store/Versions.h"
#include "base/TextDecoding.h"

#include <cmath>
#include <unordered_map>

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
    juce::String catalogueTooLarge()
    {
        return utf8 ("Catálogo grande demais para este aplicativo (mais de 64 MiB).");
    }
}

void Store::refreshCatalogue()
{
    if (catalogueLoading)
        return;

    catalogueLoading = true;
    sendChangeMessage();

    const auto base = getServer();
    const auto folder = vst3Dir;
    const bool readCache = products.empty();

    // Both requests, one after the other, then reading, detection and the cache file,
    // all on one background thread: with thousands of products each takes a while.
    runInBackground<CatalogueResult> ([base, folder, readCache] (auto& stop)
                                      {
                                          auto catalogueAnswer = requestJson (base + "/api/catalog", {}, {}, stop, -1, maximumCatalogueBytes);
                                          auto latest = requestJson (base + "/api/app/latest", {}, {}, stop);
                                          return prepareCatalogueResult (catalogueAnswer, latest, readCache, folder);
                                      },
                                      [] (Store& store, CatalogueResult result)
                                      {
                                          store.applyCatalogueResult (std::move (result));
                                      });
}

CatalogueResult Store::prepareCatalogueResult (const ApiResponse& catalogueAnswer, const ApiResponse& latest,
                                               bool readCache, const juce::File& vst3Folder)
{
    CatalogueResult result;

    // Anything but a catalogue (a captive portal's page, a bare null) is no answer at all:
    // it must neither empty the list nor replace the offline copy.
    const bool isCatalogue = catalogueAnswer.error.isEmpty() && catalogueAnswer.json["products"].isArray();
    result.error = catalogueAnswer.tooLarge ? catalogueTooLarge()
                 : isCatalogue ? juce::String()
                 : catalogueAnswer.error.isNotEmpty() ? catalogueAnswer.error
                                                      : utf8 ("O servidor não respondeu com o catálogo.");

    if (result.error.isEmpty())
    {
        result.products = catalogue::readProducts (catalogueAnswer.json, true);
        result.hasList = true;

        // The list shows either way; offline, an older cached list would stand in for it.
        auto text = catalogue::cacheText (catalogueAnswer.json);

        if (! catalogue::replaceFile (catalogue::cacheFile(), text.toRawUTF8(), text.getNumBytesAsUTF8()))
            appendLog (utf8 ("catálogo: não consegui gravar ") + escapeControls (catalogue::cacheFile().getFullPathName()));
    }
    else if (readCache)
    {
        // Offline with nothing shown yet: the last good answer, without its releases,
        // so installed products can still be seen and removed.
        auto cached = catalogue::cacheFile();

        if (cached.existsAsFile())
        {
            result.products = catalogue::readProducts (parseUntrustedJson (loadTextFile (cached)), false);
            result.hasList = true;
        }
    }

    if (result.hasList)
        detectProducts (result.products, scanUninstallEntries(), vst3Folder, platform::applicationsFolder(),
                        platform::systemVst3Folders(), receipts::defaultFolder());

    if (latest.error.isEmpty() && latest.json["latest"].getDynamicObject() != nullptr)
    {
        result.latestAnswered = true;
        result.latestVersion = latest.json["latest"]["version"].toString();
    }

    return result;
}

void Store::applyCatalogueResult (const ApiResponse& catalogueAnswer, const ApiResponse& latest)
{
    applyCatalogueResult (prepareCatalogueResult (catalogueAnswer, latest, products.empty(), vst3Dir));
}

void Store::applyCatalogueResult (CatalogueResult result)
{
    catalogueLoading = false;
    offline = result.error.isNotEmpty();
    catalogueError = result.error;

    const bool replaces = result.hasList && (! offline || products.empty());

    if (replaces)
    {
        products = std::move (result.products);

        // Pictures stay with their slug; those of products no longer listed go.
        std::unordered_set<juce::String> listed;

        for (auto& p : products)
            listed.insert (p.slug);

        banners.removeIf ([&listed] (const juce::String& slug) { return listed.count (slug) == 0; });

        // Detected with the list: a detection still running looked at the old one.
        ++detectionGeneration;
    }

    if (result.latestAnswered)
        appUpdateVersion = compareVersions (result.latestVersion, identity::version) > 0 ? result.latestVersion : juce::String();

    // A list that stayed is looked at afresh, as every refresh does.
    if (! replaces)
        detectInstalled();

    fetchBanners();
    sendChangeMessage();
}
