#include "store/Catalogue.h"
#include "store/Http.h"
#include "store/ImageHeader.h"
#include "store/Store.h"
#include "platform/Platform.h"

// Banner pictures: downloaded on a background thread, cached as downloaded,
// decoded no larger than the screens draw them.

namespace
{
    // Fewer bytes than this are an error page or an empty answer, not a picture.
    constexpr size_t smallestPicture = 1000;

    // Far above any real banner; keeps a runaway answer out of memory.
    constexpr juce::int64 largestPicture = 32 * 1024 * 1024;

    /** The picture's bytes as the service sent them, or empty when nothing usable arrived. */
    juce::MemoryBlock download (const juce::String& url, std::function<bool()> shouldStop, int deadlineMs)
    {
        http::Request request;
        request.url = url;
        request.shouldStop = std::move (shouldStop);
        request.connectTimeoutMs = 10000;
        request.stallTimeoutMs = 10000;     // a banner that never finishes must not hold the thread
        request.totalTimeoutMs = deadlineMs; // ... nor one that trickles
        request.maxRedirects = 5;
        request.redirects = http::Redirects::anyHost;  // pictures may come from a CDN

        auto response = http::fetch (request, largestPicture);

        // A cut-off or dropped body is not the picture either.
        if (! response.connected || response.broken || response.tooLarge)
            return {};

        return std::move (response.body);
    }

    struct Wanted
    {
        juce::String slug, url;
    };
}

namespace catalogue
{
    juce::Image decodeBanner (const void* data, size_t size, float displayScale)
    {
        // The decoder allocates whatever the header claims before it reads a pixel.
        if (! imageheader::isDecodable (data, size))
            return {};

        auto image = juce::ImageFileFormat::loadFrom (data, size);

        if (! image.isValid())
            return {};

        const auto scale = juce::jlimit (1.0f, 8.0f, displayScale);
        const double w = image.getWidth(), h = image.getHeight();

        // Drawn "to cover", so the smaller picture must still reach both edges.
        const auto factor = juce::jmax (bannerDrawWidth * scale / w, bannerDrawHeight * scale / h);

        if (factor >= 1.0)
            return image;

        const auto targetW = juce::jmax (1, juce::roundToInt (w * factor));
        const auto targetH = juce::jmax (1, juce::roundToInt (h * factor));

        // Halving first keeps the one-pass resampler from skipping pixels on big steps.
        while (image.getWidth() / 2 >= targetW && image.getHeight() / 2 >= targetH)
            image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);

        if (image.getWidth() != targetW || image.getHeight() != targetH)
            image = image.rescaled (targetW, targetH, juce::Graphics::highResamplingQuality);

        return image;
    }
}

//==============================================================================
void Store::fetchBanners()
{
    std::vector<Wanted> wanted;

    for (auto& p : products)
        if (! p.bannerImage.isValid() && p.bannerUrl.isNotEmpty())
            wanted.push_back ({ p.slug, p.bannerUrl });

    if (wanted.empty())
        return;

    auto folder = catalogue::bannerFolder();
    auto scale = bannerScale;
    auto self = weakThis;
    const auto eachMs = bannerDeadlineMs;
    const auto budgetMs = bannerBudgetMs;

    background.start ([self, folder, scale, eachMs, budgetMs, stop = background.stopQuery(), wanted = std::move (wanted)]
    {
        platform::createFolder (folder);
        const auto end = juce::Time::getMillisecondCounterHiRes() + budgetMs;

        for (auto& item : wanted)
        {
            if (stop())
                return;

            // The slug passed isPlainFileName when the list was read, so this stays in the folder.
            auto cached = folder.getChildFile (item.slug + ".png");

            // Past the refresh's budget only the cached pictures are read.
            const auto left = (int) (end - juce::Time::getMillisecondCounterHiRes());
            auto bytes = left > 0 ? download (item.url, stop, juce::jmin (eachMs, left)) : juce::MemoryBlock();

            if (stop())
                return;
            juce::Image image;

            if (bytes.getSize() > smallestPicture)
            {
                image = catalogue::decodeBanner (bytes.getData(), bytes.getSize(), scale);

                // Only a picture replaces the cached one: an error page that happens to
                // be large must not destroy the copy the offline list relies on.
                if (image.isValid())
                    catalogue::replaceFile (cached, bytes.getData(), bytes.getSize());
            }

            if (! image.isValid() && cached.existsAsFile() && cached.getSize() <= largestPicture)
            {
                juce::MemoryBlock fromDisk;

                if (cached.loadFileAsData (fromDisk))
                    image = catalogue::decodeBanner (fromDisk.getData(), fromDisk.getSize(), scale);
            }

            if (! image.isValid())
                continue;

            post (self, [slug = item.slug, image] (Store& store)
            {
                if (auto* product = store.findProduct (slug))
                {
                    product->bannerImage = image;
                    store.arrivedBanners.addIfNotAlreadyThere (slug);
                    store.notifyChange (bannerChanged);
                }
            });
        }
    });
}
