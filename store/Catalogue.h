#pragma once

#include <juce_core/juce_core.h>

#include "store/ApiClient.h"
#include "store/BackgroundTasks.h"
#include "store/Banners.h"
#include "store/CatalogueFiles.h"
#include "store/Product.h"

#include <memory>
#include <unordered_map>
#include <vector>

struct StoreTrust;

/** A catalogue refresh made ready off the message thread: the answers read into
    products, detected, and the cache file written. */
struct CatalogueResult
{
    juce::String error;   // empty: the catalogue answer was good
    bool hasList = false; // products holds the new list, or the cached one after a failure
    std::vector<Product> products;
    bool latestAnswered = false; // /api/app/latest gave a "latest" object
    juce::String latestVersion;
    bool notModified = false;    // the service said the list it was asked about is current
    Validators validators;       // of the list in products (or of the one kept on a 304)
    std::shared_ptr<const StoreTrust> trust; // the signed metadata after this refresh
};

/** The cache file's list read ahead of the online answer, with its releases and what
    detection found, and the validators kept for it. */
struct CachedList
{
    bool present = false;
    std::vector<Product> products;
    Validators validators;
};

namespace engine
{
    /** The products with their install state, the refresh from the service with its
        cache file and offline fallback, the client's newest version, the detection of
        what is installed, and the banner pictures.

        Message thread only. The refresh and the detections run on the owner's
        background tasks and come back on the message thread; an answer for a list
        that has moved on meanwhile is dropped. */
    class Catalogue : private Banners::Owner
    {
    public:
        /** What the catalogue needs of the object that owns it. Message thread. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** The server the list comes from. */
            virtual juce::String catalogueServer() const = 0;

            /** The root file named for that server's signed metadata; empty: none named. */
            virtual juce::String catalogueRootFile() const { return {}; }

            /** The VST3 folder the detection looks in. */
            virtual juce::File catalogueVst3Folder() const = 0;

            /** The list, its install state or the refresh's state changed. */
            virtual void catalogueChanged() = 0;

            /** Banner pictures arrived (see takeArrivedBanners). */
            virtual void bannersArrived() = 0;
        };

        Catalogue (Owner& owner, BackgroundTasks& tasks);
        ~Catalogue() override;

        //==============================================================================
        const std::vector<Product>& getProducts() const noexcept { return products; }

        /** The list to change in place; findProduct follows such changes. */
        std::vector<Product>& editProducts() noexcept { return products; }

        void setProducts (std::vector<Product> newProducts) { products = std::move (newProducts); }

        /** The first product with this slug; O(1) through an index that follows the list. */
        Product* findProduct (const juce::String& slug);
        const Product* findProduct (const juce::String& slug) const;
        int installedCount() const;
        int countUpdates() const;

        //==============================================================================
        bool isLoading() const noexcept { return loading; }
        bool isOffline() const noexcept { return offline; }
        const juce::String& getError() const noexcept { return error; }

        /** What the last refresh made of the server's signed metadata; null before one. */
        std::shared_ptr<const StoreTrust> getTrust() const { return trust; }

        /** The client's newer version the service announced; empty when there is none. */
        const juce::String& getAppUpdateVersion() const noexcept { return appUpdateVersion; }

        // For a screen shown in a given state (tests, screenshots); a refresh sets them itself.
        void setLoading (bool isLoadingNow) noexcept { loading = isLoadingNow; }
        void setOffline (bool isOfflineNow) noexcept { offline = isOfflineNow; }
        void setError (const juce::String& newError) { error = newError; }
        void setAppUpdateVersion (const juce::String& version) { appUpdateVersion = version; }

        /** Starts a refresh unless one is running. */
        void refresh();

        /** Reads the answers of /api/catalog and /api/app/latest into a result, detects
            what of it is installed and writes the cache file: the slow part of a refresh,
            for a background thread. A catalogue answer without a "products" array counts
            as offline, like a failed one. readCache: after a failed answer, read the cached list. */
        static CatalogueResult prepareResult (const ApiResponse& catalogue, const ApiResponse& latest,
                                              bool readCache, const juce::File& vst3Folder,
                                              const CachedList* cached = nullptr);

        /** Reads the cache file and its validators and detects what of the list is installed;
            for a background thread. */
        static CachedList readCachedList (const juce::File& vst3Folder);

        /** The releases left out, as a list from the cache shows before the service answers. */
        static void withoutReleases (std::vector<Product>& list);

        /** Takes a prepared result in. */
        void applyResult (CatalogueResult result);

        /** Takes in a refresh's signed metadata: what the log says of it, and each
            product's signed version as the one offered, so a version below the
            installed one is never offered as an update. */
        void takeTrust (std::shared_ptr<const StoreTrust> newTrust);

        /** Both steps at once, on the calling thread. */
        void applyResult (const ApiResponse& catalogue, const ApiResponse& latest);

        //==============================================================================
        /** Looks again at what is installed: a background task looks at a copy of the
            list, and the message thread takes its findings in (then notifies). */
        void detectInstalled();

        /** A detection started by detectInstalled() has not been taken in yet. */
        bool isDetecting() const noexcept { return detectionsRunning > 0; }

        /** Takes in what a job's end found of its product, then looks at the whole list again. */
        void takeJobFindings (const std::vector<Product>& found);

        //==============================================================================
        Banners& getBanners() noexcept { return banners; }
        const Banners& getBanners() const noexcept { return banners; }

    private:
        /** Shows the cached list while the refresh that read it waits for the service. */
        void showCachedList (std::vector<Product> list);

        void applyDetection (const std::vector<Product>& detected, juce::uint32 generation);

        // Banners::Owner
        juce::String bannerUrlOf (const juce::String& slug) const override;
        void bannersArrived() override { owner.bannersArrived(); }

        // The slug index behind findProduct, rebuilt when the list is found to have moved on.
        void rebuildSlugIndex();

        Owner& owner;
        BackgroundTasks& tasks;

        std::vector<Product> products;
        bool loading = false;
        bool offline = false;
        juce::String error;
        juce::String appUpdateVersion;
        Validators listValidators; // of the list with releases the service last gave; empty otherwise
        bool showingCachedList = false; // the list is the cache's, shown while its refresh runs
        std::shared_ptr<const StoreTrust> trust;
        juce::String loggedTrustState; // what the log last said of the signed metadata

        std::unordered_map<juce::String, size_t> slugIndex;
        const Product* indexedData = nullptr;
        size_t indexedSize = 0;

        juce::uint32 detectionGeneration = 0;
        int detectionsRunning = 0;

        Banners banners { *this, tasks };

        // Made once on the message thread; copies are safe on any thread, get() only on the message thread.
        juce::WeakReference<Catalogue> weakThis;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Catalogue)
        JUCE_DECLARE_NON_COPYABLE (Catalogue)
    };
}
