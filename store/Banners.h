#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "store/BackgroundTasks.h"
#include "store/BannerCache.h"
#include "store/Product.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace catalogue
{
    /** The largest area a banner is drawn into, in logical pixels: a card is under
        624 px wide with a 16:9 picture, the detail page's picture is 534 x 300. */
    constexpr int bannerDrawWidth = 624;
    constexpr int bannerDrawHeight = 351;

    /** Decodes PNG, JPEG or GIF bytes and shrinks the picture to the smallest size
        that still covers bannerDrawWidth x bannerDrawHeight at the display scale
        (never enlarges). An invalid image when the bytes are no picture, or one
        whose header claims more than imageheader::maximumPixels. */
    juce::Image decodeBanner (const void* data, size_t size, float displayScale);

    /** The shrinking of decodeBanner, for a picture already decoded. */
    juce::Image shrinkBanner (juce::Image picture, float displayScale);
}

namespace engine
{
    /** The products' banner pictures. The files are downloaded on a background thread
        into the cache folder and kept there; a picture is decoded only when a screen
        asks for it, on a few threads, no larger than the screens draw it.

        Message thread, but the queue the decoding threads take from. */
    class Banners
    {
    public:
        /** What the pictures need of the object that owns them. Message thread. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** The product's banner address; empty when it has none or is not listed. */
            virtual juce::String bannerUrlOf (const juce::String& slug) const = 0;

            /** A picture arrived or its file changed (see takeArrived). */
            virtual void bannersArrived() = 0;
        };

        Banners (Owner& owner, BackgroundTasks& tasks);
        ~Banners();

        /** The product's picture as the screens draw it, when it is decoded. Otherwise it
            is asked for, from the cached file, and an invalid picture comes back until
            takeArrived names the slug. The newest requests go first; the decoded
            pictures are held within the cache's budget. */
        juce::Image get (const juce::String& slug);

        /** Downloads the banner files of the list into the cache folder (each address
            once per run), on a background thread. Nothing is decoded here. */
        void fetch (const std::vector<Product>& products);

        /** Downloads still running or pictures still being decoded. */
        bool pending() const;

        /** A picture a screen asked for that is no picture (yet): no file, or one that
            does not decode. A download that brings one takes it off. */
        bool anyMissing() const { return ! missing.empty(); }

        /** Lets the pictures of slugs no longer listed go. */
        void keepOnly (const std::vector<Product>& products);

        /** The slugs whose pictures arrived since the last call. */
        juce::StringArray takeArrived();

        /** The decoded pictures. */
        BannerCache& getCache() noexcept { return cache; }

        /** The largest display scale the screens draw at; pictures are decoded no larger than that needs. */
        void setScale (float newScale) noexcept { scale = newScale; }
        float getScale() const noexcept { return scale; }

        /** The whole of one banner's download, and of all banners of one fetch together:
            what is left after that waits for the next fetch. */
        void setDeadlines (int eachMs, int wholeMs) noexcept
        {
            deadlineMs = eachMs;
            budgetMs = wholeMs;
        }

    private:
        struct DecodeQueue;

        void decoded (const juce::String& slug, const juce::Image& picture);
        void fileChanged (const juce::String& slug);

        Owner& owner;
        BackgroundTasks& tasks;

        BannerCache cache;
        std::shared_ptr<DecodeQueue> decodeQueue;
        std::unordered_set<juce::String> decoding;              // asked for, not back yet
        std::unordered_set<juce::String> missing;               // no picture until a file arrives
        std::unordered_set<juce::String> redo;                  // the file changed while it was decoded
        std::unordered_map<juce::String, juce::String> fetched; // slug: the address downloaded this run
        int downloads = 0;
        juce::StringArray arrived;
        float scale = 1.0f;
        int deadlineMs = 30000;
        int budgetMs = 120000;

        // Made once on the message thread; copies are safe on any thread, get() only on the message thread.
        juce::WeakReference<Banners> weakThis;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Banners)
        JUCE_DECLARE_NON_COPYABLE (Banners)
    };
}
