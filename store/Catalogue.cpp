#include "store/Catalogue.h"
#include "store/ActivityLog.h"
#include "store/Async.h"
#include "store/Detection.h"
#include "store/StoreTrust.h"
#include "store/InstallReceipts.h"
#include "store/Text.h"
#include "store/Versions.h"
#include "platform/Platform.h"
#include "store/OutsideFiles.h"
#include "base/TextDecoding.h"

#include <algorithm>

// The catalogue refresh, the offline fallback and the detection of what is installed.

namespace
{
    juce::String catalogueTooLarge()
    {
        return utf8 ("Catálogo grande demais para este aplicativo (mais de 64 MiB).");
    }
}

namespace engine
{
    Catalogue::Catalogue (Owner& ownerToUse, BackgroundTasks& tasksToUse)
        : owner (ownerToUse),
          tasks (tasksToUse)
    {
        weakThis = this;
    }

    Catalogue::~Catalogue() = default;

    //==============================================================================
    void Catalogue::refresh()
    {
        if (loading)
            return;

        loading = true;
        owner.catalogueChanged();

        const auto base = owner.catalogueServer();
        const auto rootFile = owner.catalogueRootFile();
        const auto folder = owner.catalogueVst3Folder();
        const bool readCache = products.empty();
        const auto known = listValidators;
        const auto self = weakThis;

        // Both requests, one after the other, then reading, detection and the cache file,
        // all on one background thread: with thousands of products each takes a while.
        // With nothing shown yet the cached list comes first and is shown while the service
        // is asked whether it changed.
        async::runInBackground<CatalogueResult, Catalogue> (
            tasks, weakThis,
            [base, rootFile, folder, readCache, known, self] (auto& stop) {
                CachedList cached;
                auto ask = known;

                if (readCache)
                {
                    cached = readCachedList (folder);
                    ask = cached.validators;

                    if (cached.present)
                    {
                        auto shown = std::make_shared<std::vector<Product>> (cached.products);
                        withoutReleases (*shown);
                        async::post<Catalogue> (self, [shown] (Catalogue& c) { c.showCachedList (std::move (*shown)); });
                    }
                }

                auto catalogueAnswer = requestJsonIfChanged (base + "/api/catalog", ask, stop, maximumCatalogueBytes);
                auto latest = requestJson (base + "/api/app/latest", {}, {}, stop);
                auto result = prepareResult (catalogueAnswer, latest, readCache, folder, &cached);
                result.trust = storetrust::refresh (base, rootFile, stop, juce::Time::getCurrentTime());
                return result;
            },
            [] (Catalogue& catalogue, CatalogueResult result) { catalogue.applyResult (std::move (result)); },
            [] (const juce::String& why) {
                CatalogueResult result;
                result.error = why;
                return result;
            });
    }

    void Catalogue::showCachedList (std::vector<Product> list)
    {
        // Only into an empty window: the answer may already be in.
        if (! loading || ! products.empty())
            return;

        products = std::move (list);
        showingCachedList = true;
        banners.keepOnly (products);
        ++detectionGeneration;
        owner.catalogueChanged();
    }

    void Catalogue::withoutReleases (std::vector<Product>& list)
    {
        for (auto& p : list)
        {
            p.latestVersion.clear();
            p.releaseNotes.clear();
            p.package.clear();
            p.size = 0;
        }
    }

    CachedList Catalogue::readCachedList (const juce::File& vst3Folder)
    {
        CachedList cached;
        const auto json = catalogue::readCacheFile (catalogue::cacheFile(), catalogue::maximumCacheBytes);

        if (! json["products"].isArray())
            return cached;

        cached.present = true;
        cached.products = catalogue::readProducts (json, true);
        cached.validators = catalogue::readValidators();
        detectProducts (cached.products, scanUninstallEntries(), vst3Folder, platform::applicationsFolder(),
                        platform::systemVst3Folders(), receipts::defaultFolder());
        return cached;
    }

    void Catalogue::takeTrust (std::shared_ptr<const StoreTrust> newTrust)
    {
        trust = std::move (newTrust);

        const auto state = ! trust->hasRoot               ? storetrust::unsignedNotice()
                           : trust->refusal.isNotEmpty() ? utf8 ("metadados assinados recusados: ") + trust->refusal
                                                         : utf8 ("metadados assinados verificados");

        if (state != loggedTrustState)
        {
            appendLog (escapeControls (trust->server) + ": " + escapeControls (state));
            loggedTrustState = state;
        }

        if (! trust->hasRoot || ! trust->metadata.targets)
            return;

        for (auto& product : products)
            if (const auto signedVersion = trust->metadata.signedVersion (product.slug); signedVersion.isNotEmpty())
                product.latestVersion = signedVersion;
    }

    CatalogueResult Catalogue::prepareResult (const ApiResponse& catalogueAnswer, const ApiResponse& latest,
                                              bool readCache, const juce::File& vst3Folder, const CachedList* cachedAhead)
    {
        CatalogueResult result;

        // The cached list, read here only when it is needed and was not read ahead.
        CachedList readNow;
        auto cached = [&]() -> const CachedList& {
            if (cachedAhead != nullptr)
                return *cachedAhead;

            if (! readNow.present)
                readNow = readCachedList (vst3Folder);

            return readNow;
        };

        // Anything but a catalogue (a captive portal's page, a bare null) is no answer at all:
        // it must neither empty the list nor replace the offline copy.
        const bool isCatalogue = catalogueAnswer.error.isEmpty() && catalogueAnswer.json["products"].isArray();
        const bool current = catalogueAnswer.error.isEmpty() && catalogueAnswer.notModified;
        result.error = catalogueAnswer.tooLarge             ? catalogueTooLarge()
                       : isCatalogue || current             ? juce::String()
                       : catalogueAnswer.error.isNotEmpty() ? catalogueAnswer.error
                                                            : utf8 ("O servidor não respondeu com o catálogo.");

        if (current)
        {
            // Nothing to read: the list shown stays, or the cached one it was asked about comes in whole.
            result.notModified = true;

            if (readCache)
            {
                const auto& list = cached();

                if (! list.present)
                {
                    result.notModified = false;
                    result.error = utf8 ("O servidor não respondeu com o catálogo.");
                }
                else
                {
                    result.products = list.products;
                    result.validators = list.validators;
                    result.hasList = true;
                }
            }
        }
        else if (result.error.isEmpty())
        {
            result.products = catalogue::readProducts (catalogueAnswer.json, true);
            result.hasList = true;
            result.validators = catalogueAnswer.validators;

            // The list shows either way; offline, an older cached list would stand in for it.
            // The old validators go first: they must never stand beside another list.
            auto text = catalogue::cacheText (catalogueAnswer.json);
            catalogue::validatorsFile().deleteFile();

            if (! catalogue::replaceFile (catalogue::cacheFile(), text.toRawUTF8(), text.getNumBytesAsUTF8()))
                appendLog (utf8 ("catálogo: não consegui gravar ") + escapeControls (catalogue::cacheFile().getFullPathName()));
            else if (! result.validators.isEmpty()
                     && ! catalogue::writeValidators (result.validators, (juce::int64) text.getNumBytesAsUTF8()))
                catalogue::validatorsFile().deleteFile();

            detectProducts (result.products, scanUninstallEntries(), vst3Folder, platform::applicationsFolder(),
                            platform::systemVst3Folders(), receipts::defaultFolder());
        }

        if (result.error.isNotEmpty() && readCache && cached().present)
        {
            // Offline with nothing shown yet: the last good answer, without its releases,
            // so installed products can still be seen and removed.
            result.products = cached().products;
            withoutReleases (result.products);
            result.hasList = true;
        }

        if (latest.error.isEmpty() && latest.json["latest"].getDynamicObject() != nullptr)
        {
            result.latestAnswered = true;
            result.latestVersion = latest.json["latest"]["version"].toString();
        }

        return result;
    }

    void Catalogue::applyResult (const ApiResponse& catalogueAnswer, const ApiResponse& latest)
    {
        applyResult (prepareResult (catalogueAnswer, latest, products.empty(), owner.catalogueVst3Folder()));
    }

    void Catalogue::applyResult (CatalogueResult result)
    {
        loading = false;
        offline = result.error.isNotEmpty();
        error = result.error;

        // The list shown while the request ran came from the cache; failing, its own copy
        // (read by the same refresh) takes its place.
        const bool replaces = result.hasList && (! offline || products.empty() || showingCachedList);

        // A 304 about the list in memory leaves it, and its validators, as they are.
        if (! offline && (result.hasList || ! result.notModified))
            listValidators = result.validators;

        if (replaces)
        {
            showingCachedList = false;
            products = std::move (result.products);
            banners.keepOnly (products);

            // Detected with the list: a detection still running looked at the old one.
            ++detectionGeneration;
        }

        if (result.trust != nullptr)
            takeTrust (std::move (result.trust));

        if (result.latestAnswered)
            appUpdateVersion = compareVersions (result.latestVersion, identity::version) > 0 ? result.latestVersion : juce::String();

        // A list that stayed is looked at afresh, as every refresh does.
        if (! replaces)
            detectInstalled();

        banners.fetch (products);
        owner.catalogueChanged();
    }

    //==============================================================================
    Product* Catalogue::findProduct (const juce::String& slug)
    {
        // The list may be replaced or edited in place (editProducts): an entry of the
        // index counts only while it still names the product it points at.
        if (indexedData != products.data() || indexedSize != products.size())
            rebuildSlugIndex();

        if (auto it = slugIndex.find (slug); it != slugIndex.end())
        {
            if (it->second < products.size() && products[it->second].slug == slug)
                return &products[it->second];
        }

        // A slug the index does not know, or knows wrongly: a list edited in place would
        // hide it from the index, so one pass decides, and a find means the index is stale.
        for (auto& p : products)
        {
            if (p.slug == slug)
            {
                rebuildSlugIndex();
                return &p;
            }
        }

        return nullptr;
    }

    void Catalogue::rebuildSlugIndex()
    {
        slugIndex.clear();
        slugIndex.reserve (products.size());

        // emplace keeps the first of equal slugs, as a search from the front finds it.
        for (size_t i = 0; i < products.size(); ++i)
            slugIndex.emplace (products[i].slug, i);

        indexedData = products.data();
        indexedSize = products.size();
    }

    const Product* Catalogue::findProduct (const juce::String& slug) const
    {
        return const_cast<Catalogue*> (this)->findProduct (slug);
    }

    int Catalogue::installedCount() const
    {
        return (int) std::count_if (products.begin(), products.end(), [] (const Product& p) { return p.installed; });
    }

    int Catalogue::countUpdates() const
    {
        return (int) std::count_if (products.begin(), products.end(), [] (const Product& p) { return p.hasUpdate(); });
    }

    juce::String Catalogue::bannerUrlOf (const juce::String& slug) const
    {
        const auto* product = findProduct (slug);
        return product != nullptr ? product->bannerUrl : juce::String();
    }

    //==============================================================================
    void Catalogue::takeJobFindings (const std::vector<Product>& found)
    {
        applyDetection (found, ++detectionGeneration);
        detectInstalled();
    }

    void Catalogue::detectInstalled()
    {
        // The folders and desktop entries are read on a background thread, from a copy
        // of the list (its texts are shared, not copied).
        std::vector<Product> copy (products);

        const auto generation = ++detectionGeneration;
        const auto folder = owner.catalogueVst3Folder();
        const auto systemFolders = platform::systemVst3Folders();
        const auto receiptsFolder = receipts::defaultFolder();
        ++detectionsRunning;

        async::runInBackground<std::vector<Product>, Catalogue> (
            tasks, weakThis, [folder, systemFolders, receiptsFolder, copy = std::move (copy)] (auto&) mutable {
                                               // One scan per run; every application walks the same list in memory.
                                               detectProducts (copy, scanUninstallEntries(), folder, platform::applicationsFolder(),
                                                               systemFolders, receiptsFolder);
                                               return std::move (copy); },
            [generation] (Catalogue& catalogue, std::vector<Product> detected) {
                --catalogue.detectionsRunning;
                catalogue.applyDetection (detected, generation);
            },
            [] (const juce::String&) { return std::vector<Product>(); }); // nothing found: the list stays as it was
    }

    void Catalogue::applyDetection (const std::vector<Product>& detected, juce::uint32 generation)
    {
        // A later detection, or a list that came with its own, knows better.
        if (generation != detectionGeneration)
            return;

        const bool sameList = detected.size() == products.size();

        for (size_t i = 0; i < detected.size(); ++i)
        {
            auto& found = detected[i];
            auto* p = sameList && products[i].slug == found.slug ? &products[i] : findProduct (found.slug);

            if (p == nullptr)
                continue;

            p->installed = found.installed;
            p->installedVersion = found.installedVersion;
            p->uninstallCommand = found.uninstallCommand;
            p->installLocation = found.installLocation;
            p->systemWide = found.systemWide;
            p->previousVersion = found.previousVersion;
            p->preservedCopies = found.preservedCopies;
        }

        owner.catalogueChanged();
    }
}
