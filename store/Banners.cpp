#include "store/Catalogue.h"
#include "store/ActivityLog.h"
#include "store/Text.h"
#include "store/Http.h"
#include "store/ImageHeader.h"
#include "store/Store.h"
#include "platform/Platform.h"

#include <deque>
#include <mutex>

// Banner pictures. The files are downloaded on a background thread into the cache
// folder and kept there; a picture is decoded only when a screen asks for it, on a
// few threads, no larger than the screens draw it, and that small copy is written
// beside the original so that the next start reads a small file.

namespace
{
    // Fewer bytes than this are an error page or an empty answer, not a picture.
    constexpr size_t smallestPicture = 1000;

    // Less of a refresh's banner budget than this is too little to fetch a picture in.
    constexpr int shortestBannerWindowMs = 250;

    // Far above any real banner; keeps a runaway answer out of memory.
    constexpr juce::int64 largestPicture = 32 * 1024 * 1024;

    // Threads that decode at once, and the requests kept waiting for them: past that
    // the oldest go, as their cards have long scrolled away.
    constexpr int decodeThreads = 3;
    constexpr size_t waitingDecodes = 48;

    /** The picture's bytes as the service sent them; connected false when no whole answer arrived. */
    struct Downloaded
    {
        bool answered = false;
        juce::MemoryBlock bytes;
    };

    Downloaded download (const juce::String& url, std::function<bool()> shouldStop, int deadlineMs)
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

        return { true, std::move (response.body) };
    }

    /** Whether the bytes begin as a picture the decoder may read: an error page, however
        large, does not, nor a header that claims more pixels than memory holds. */
    bool looksLikePicture (const juce::MemoryBlock& bytes)
    {
        return imageheader::isDecodable (bytes.getData(), bytes.getSize());
    }

    bool sameAsFile (const juce::MemoryBlock& bytes, const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() != (juce::int64) bytes.getSize())
            return false;

        juce::MemoryBlock onDisk;
        return file.loadFileAsData (onDisk) && onDisk == bytes;
    }

    /** The shrunk copies of the originals for one display scale, in their own folder. */
    juce::File thumbnailFolder (const juce::File& folder, float scale)
    {
        const auto s = juce::jlimit (1.0f, 8.0f, scale);
        return folder.getChildFile ("thumbnails-" + juce::String (juce::roundToInt (catalogue::bannerDrawWidth * s))
                                    + "x" + juce::String (juce::roundToInt (catalogue::bannerDrawHeight * s)));
    }

    juce::File thumbnailFile (const juce::File& folder, const juce::String& slug, float scale)
    {
        return thumbnailFolder (folder, scale).getChildFile (slug + ".png");
    }

    juce::Image decodeFile (const juce::File& file, float scale, juce::Point<int>* originalSize = nullptr)
    {
        if (! file.existsAsFile() || file.getSize() > largestPicture)
            return {};

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            return {};

        // The decoder allocates whatever the header claims before it reads a pixel.
        if (! imageheader::isDecodable (bytes.getData(), bytes.getSize()))
            return {};

        auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());

        if (originalSize != nullptr)
            *originalSize = { image.getWidth(), image.getHeight() };

        return catalogue::shrinkBanner (image, scale);
    }

    /** The product's picture at the size the screens draw it: from the small copy when it is
        at least as new as the original, else from the original, writing the small copy. */
    juce::Image loadBanner (const juce::File& folder, const juce::String& slug, float scale)
    {
        // The slug passed isPlainFileName when the list was read, so this stays in the folder.
        const auto original = folder.getChildFile (slug + ".png");
        const auto thumbnail = thumbnailFile (folder, slug, scale);

        if (! original.existsAsFile())
            return {};

        if (thumbnail.existsAsFile() && thumbnail.getLastModificationTime() >= original.getLastModificationTime())
        {
            auto image = decodeFile (thumbnail, scale);

            if (image.isValid())
                return image;
        }

        juce::Point<int> size;
        auto image = decodeFile (original, scale, &size);

        if (image.isValid() && (image.getWidth() < size.x || image.getHeight() < size.y))
        {
            juce::MemoryOutputStream out;

            if (platform::createFolder (thumbnail.getParentDirectory())
                  && juce::PNGImageFormat().writeImageToStream (image, out))
                (void) catalogue::replaceFile (thumbnail, out.getData(), out.getDataSize()); // best effort: made again from the original
        }

        return image;
    }

    struct Wanted
    {
        juce::String slug, url;
    };
}

namespace catalogue
{
    juce::Image shrinkBanner (juce::Image image, float displayScale)
    {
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

    juce::Image decodeBanner (const void* data, size_t size, float displayScale)
    {
        // The decoder allocates whatever the header claims before it reads a pixel.
        if (! imageheader::isDecodable (data, size))
            return {};

        return shrinkBanner (juce::ImageFileFormat::loadFrom (data, size), displayScale);
    }
}

//==============================================================================
/** The slugs waiting to be decoded, shared by the message thread and the decoding threads. */
struct Store::BannerQueue
{
    std::mutex mutex;
    std::deque<juce::String> waiting;       // back: the newest request
    int threads = 0;
};

juce::Image Store::banner (const juce::String& slug)
{
    if (auto picture = banners.get (slug); picture.isValid())
        return picture;

    if (bannersDecoding.count (slug) != 0 || bannersMissing.count (slug) != 0)
        return {};

    const auto* product = findProduct (slug);

    if (product == nullptr || product->bannerUrl.isEmpty())
        return {};

    if (bannerQueue == nullptr)
        bannerQueue = std::make_shared<BannerQueue>();

    bannersDecoding.insert (slug);
    bool startThread = false;

    {
        const std::lock_guard<std::mutex> sl (bannerQueue->mutex);
        bannerQueue->waiting.push_back (slug);

        if (bannerQueue->waiting.size() > waitingDecodes)
        {
            bannersDecoding.erase (bannerQueue->waiting.front());
            bannerQueue->waiting.pop_front();
        }

        if (bannerQueue->threads < decodeThreads)
        {
            ++bannerQueue->threads;
            startThread = true;
        }
    }

    if (startThread)
    {
        background.start ([queue = bannerQueue, folder = catalogue::bannerFolder(), scale = bannerScale,
                           self = weakThis, stop = background.stopQuery()]
        {
            for (;;)
            {
                juce::String next;

                {
                    const std::lock_guard<std::mutex> sl (queue->mutex);

                    if (queue->waiting.empty() || stop())
                    {
                        --queue->threads;
                        return;
                    }

                    // The newest first: the cards in view now.
                    next = queue->waiting.back();
                    queue->waiting.pop_back();
                }

                auto picture = loadBanner (folder, next, scale);
                post (self, [next, picture] (Store& store) { store.bannerDecoded (next, picture); });
            }
        });
    }

    return {};
}

void Store::bannerDecoded (const juce::String& slug, const juce::Image& picture)
{
    bannersDecoding.erase (slug);

    // The file changed while the old one was decoded: decode the new one.
    if (bannersRedo.erase (slug) != 0)
    {
        banner (slug);
        return;
    }

    // Nothing more is tried until a file arrives for it, so a card without a picture
    // does not ask again on every paint.
    if (! picture.isValid())
    {
        bannersMissing.insert (slug);
        return;
    }

    banners.put (slug, picture);
    arrivedBanners.addIfNotAlreadyThere (slug);
    notifyChange (bannerChanged);
}

void Store::bannerFileChanged (const juce::String& slug)
{
    banners.remove (slug);
    bannersMissing.erase (slug);

    if (bannersDecoding.count (slug) != 0)
        bannersRedo.insert (slug);

    // The card in view asks for the new picture when it is drawn again.
    arrivedBanners.addIfNotAlreadyThere (slug);
    notifyChange (bannerChanged);
}

bool Store::bannersPending() const
{
    return bannerDownloads > 0 || ! bannersDecoding.empty();
}

//==============================================================================
void Store::fetchBanners()
{
    std::vector<Wanted> wanted;

    // Each address once per run: a second refresh downloads only what changed its address
    // or could not be fetched before.
    for (auto& p : products)
    {
        if (p.bannerUrl.isNotEmpty() && bannersFetched[p.slug] != p.bannerUrl)
        {
            bannersFetched[p.slug] = p.bannerUrl;
            wanted.push_back ({ p.slug, p.bannerUrl });
        }
    }

    if (wanted.empty())
        return;

    ++bannerDownloads;

    background.start ([self = weakThis, folder = catalogue::bannerFolder(), eachMs = bannerDeadlineMs,
                       budgetMs = bannerBudgetMs, stop = background.stopQuery(), wanted = std::move (wanted)]
    {
        // Without the folder no picture is kept; the list still shows, without banners.
        if (! platform::createFolder (folder))
            appendLog (utf8 ("banners: não consegui criar a pasta ") + escapeControls (folder.getFullPathName()));

        const auto end = juce::Time::getMillisecondCounterHiRes() + budgetMs;

        for (auto& item : wanted)
        {
            if (stop())
                break;

            // The slug passed isPlainFileName when the list was read, so this stays in the folder.
            auto cached = folder.getChildFile (item.slug + ".png");

            // Past the refresh's budget the cached pictures stand in until the next refresh.
            // A slow banner's own time-out ends a hair before the budget does; what is left
            // then is no time for a picture, so it counts as spent.
            const auto left = (int) (end - juce::Time::getMillisecondCounterHiRes());
            auto answer = left >= shortestBannerWindowMs ? download (item.url, stop, juce::jmin (eachMs, left))
                                                         : Downloaded();
            bool changed = false;

            // Only a picture replaces the cached one: an error page that happens to be
            // large must not destroy the copy the offline list relies on.
            if (answer.bytes.getSize() > smallestPicture && looksLikePicture (answer.bytes)
                  && ! sameAsFile (answer.bytes, cached))
            {
                changed = catalogue::replaceFile (cached, answer.bytes.getData(), answer.bytes.getSize());
            }

            if (changed || ! answer.answered)
            {
                post (self, [slug = item.slug, changed, answered = answer.answered] (Store& store)
                {
                    if (! answered)
                        store.bannersFetched.erase (slug);  // tried again at the next refresh

                    if (changed)
                        store.bannerFileChanged (slug);
                });
            }
        }

        post (self, [] (Store& store) { --store.bannerDownloads; });
    });
}
