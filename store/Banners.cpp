#include "store/Banners.h"
#include "store/ActivityLog.h"
#include "store/Async.h"
#include "store/BannerValidators.h"
#include "store/Text.h"
#include "store/CatalogueFiles.h"
#include "store/Http.h"
#include "store/ImageHeader.h"
#include "store/OutsideFiles.h"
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

    /** The picture's bytes as the service sent them; answered false when no whole answer arrived. */
    struct Downloaded
    {
        bool answered = false;
        bool notModified = false; // a 304: the cached picture is current
        juce::MemoryBlock bytes;
        Validators validators;
    };

    Downloaded download (const juce::String& url, const Validators& known, const std::shared_ptr<http::Connections>& connections,
                         std::function<bool()> shouldStop, int deadlineMs)
    {
        http::Request request;
        request.connections = connections;

        // A line break would start a header of the server's choosing.
        if (known.etag.isNotEmpty())
            request.headers.add ("If-None-Match: " + known.etag.removeCharacters ("\r\n"));

        if (known.lastModified.isNotEmpty())
            request.headers.add ("If-Modified-Since: " + known.lastModified.removeCharacters ("\r\n"));

        request.url = url;
        request.shouldStop = std::move (shouldStop);
        request.connectTimeoutMs = 10000;
        request.stallTimeoutMs = 10000;      // a banner that never finishes must not hold the thread
        request.totalTimeoutMs = deadlineMs; // ... nor one that trickles
        request.maxRedirects = 5;
        request.redirects = http::Redirects::anyHost; // pictures may come from a CDN

        auto response = http::fetch (request, largestPicture);

        // A cut-off or dropped body is not the picture either.
        if (! response.connected || response.broken || response.tooLarge)
            return {};

        if (response.status == 304 && ! known.isEmpty())
            return { true, true, {}, known };

        return { true, false, std::move (response.body), { response.etag, response.lastModified } };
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

        const auto onDisk = readOutsideBytes (file, largestPicture);
        return onDisk && *onDisk == bytes;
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
        const auto bytes = readOutsideBytes (file, largestPicture);

        // The decoder allocates whatever the header claims before it reads a pixel.
        if (! bytes || ! imageheader::isDecodable (bytes->getData(), bytes->getSize()))
            return {};

        auto image = juce::ImageFileFormat::loadFrom (bytes->getData(), bytes->getSize());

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

            // A folder that is a link would take the small copy wherever it points.
            const auto thumbnails = thumbnail.getParentDirectory();

            if (platform::createFolder (thumbnails) && ! platform::inspectEntry (thumbnails).isLink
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

namespace engine
{
    /** The slugs waiting to be decoded, shared by the message thread and the decoding threads. */
    struct Banners::DecodeQueue
    {
        std::mutex mutex;
        std::deque<juce::String> waiting; // back: the newest request
        int threads = 0;
    };

    Banners::Banners (Owner& ownerToUse, BackgroundTasks& tasksToUse)
        : owner (ownerToUse),
          tasks (tasksToUse)
    {
        weakThis = this;
    }

    Banners::~Banners() = default;

    juce::Image Banners::get (const juce::String& slug)
    {
        if (auto picture = cache.get (slug); picture.isValid())
            return picture;

        if (decoding.count (slug) != 0 || missing.count (slug) != 0)
            return {};

        if (owner.bannerUrlOf (slug).isEmpty())
            return {};

        if (decodeQueue == nullptr)
            decodeQueue = std::make_shared<DecodeQueue>();

        decoding.insert (slug);
        bool startThread = false;

        {
            const std::lock_guard<std::mutex> sl (decodeQueue->mutex);
            decodeQueue->waiting.push_back (slug);

            if (decodeQueue->waiting.size() > waitingDecodes)
            {
                decoding.erase (decodeQueue->waiting.front());
                decodeQueue->waiting.pop_front();
            }

            if (decodeQueue->threads < decodeThreads)
            {
                ++decodeQueue->threads;
                startThread = true;
            }
        }

        if (startThread)
        {
            tasks.start ([queue = decodeQueue, folder = catalogue::bannerFolder(), drawScale = scale,
                          self = weakThis, stop = tasks.stopQuery()] {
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

                    auto picture = loadBanner (folder, next, drawScale);
                    async::post<Banners> (self, [next, picture] (Banners& banners) { banners.decoded (next, picture); });
                }
            },
            [this] {
                // No thread: when none is left to take them, the waiting pictures are asked for again later.
                const std::lock_guard<std::mutex> sl (decodeQueue->mutex);

                if (--decodeQueue->threads == 0)
                {
                    for (const auto& waiting : decodeQueue->waiting)
                        decoding.erase (waiting);

                    decodeQueue->waiting.clear();
                }
            });
        }

        return {};
    }

    void Banners::decoded (const juce::String& slug, const juce::Image& picture)
    {
        decoding.erase (slug);

        // The file changed while the old one was decoded: decode the new one.
        if (redo.erase (slug) != 0)
        {
            get (slug);
            return;
        }

        // Nothing more is tried until a file arrives for it, so a card without a picture
        // does not ask again on every paint.
        if (! picture.isValid())
        {
            missing.insert (slug);
            return;
        }

        cache.put (slug, picture);
        arrived.addIfNotAlreadyThere (slug);
        owner.bannersArrived();
    }

    void Banners::fileChanged (const juce::String& slug)
    {
        cache.remove (slug);
        missing.erase (slug);

        if (decoding.count (slug) != 0)
            redo.insert (slug);

        // The card in view asks for the new picture when it is drawn again.
        arrived.addIfNotAlreadyThere (slug);
        owner.bannersArrived();
    }

    bool Banners::pending() const
    {
        return downloads > 0 || ! decoding.empty();
    }

    void Banners::keepOnly (const std::vector<Product>& products)
    {
        // Pictures stay with their slug; those of products no longer listed go.
        std::unordered_set<juce::String> listed;

        for (auto& p : products)
            listed.insert (p.slug);

        cache.removeIf ([&listed] (const juce::String& slug) { return listed.count (slug) == 0; });
    }

    juce::StringArray Banners::takeArrived()
    {
        juce::StringArray taken;
        taken.swapWith (arrived);
        return taken;
    }

    //==============================================================================
    void Banners::fetch (const std::vector<Product>& products)
    {
        std::vector<Wanted> wanted;

        // Each address once per run: a second refresh downloads only what changed its address
        // or could not be fetched before.
        for (auto& p : products)
        {
            if (p.bannerUrl.isNotEmpty() && fetched[p.slug] != p.bannerUrl)
            {
                fetched[p.slug] = p.bannerUrl;
                wanted.push_back ({ p.slug, p.bannerUrl });
            }
        }

        if (wanted.empty())
            return;

        ++downloads;
        auto noThread = [this, slugs = wanted] {
            // Nothing was fetched: each address is tried again at the next refresh.
            for (const auto& item : slugs)
                fetched.erase (item.slug);

            --downloads;
        };

        tasks.start ([self = weakThis, folder = catalogue::bannerFolder(), eachMs = deadlineMs,
                      budget = budgetMs, stop = tasks.stopQuery(), wanted = std::move (wanted)] {
            // Without the folder no picture is kept; the list still shows, without banners.
            if (! platform::createFolder (folder))
                appendLog (utf8 ("banners: não consegui criar a pasta ") + escapeControls (folder.getFullPathName()));

            const auto end = juce::Time::getMillisecondCounterHiRes() + budget;

            // One connection for all of them, and each picture asked for only if it changed.
            BannerValidators validators (folder);
            const auto connections = std::make_shared<http::Connections>();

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
                const auto known = validators.forPicture (item.slug, item.url, cached);
                auto answer = left >= shortestBannerWindowMs
                                  ? download (item.url, known, connections, stop, juce::jmin (eachMs, left))
                                  : Downloaded();
                bool changed = false;

                // Only a picture replaces the cached one: an error page that happens to be
                // large must not destroy the copy the offline list relies on.
                if (answer.bytes.getSize() > smallestPicture && looksLikePicture (answer.bytes))
                {
                    const bool same = sameAsFile (answer.bytes, cached);
                    changed = ! same && catalogue::replaceFile (cached, answer.bytes.getData(), answer.bytes.getSize());

                    if (same || changed)
                        validators.keep (item.slug, item.url, answer.validators, (juce::int64) answer.bytes.getSize());
                }

                if (changed || ! answer.answered)
                {
                    async::post<Banners> (self, [slug = item.slug, changed, answered = answer.answered] (Banners& banners) {
                        if (! answered)
                            banners.fetched.erase (slug); // tried again at the next refresh

                        if (changed)
                            banners.fileChanged (slug);
                    });
                }
            }

            if (! validators.save())
                appendLog (utf8 ("banners: não consegui gravar os validadores em ") + escapeControls (folder.getFullPathName()));

            async::post<Banners> (self, [] (Banners& banners) { --banners.downloads; });
        },
        noThread);
    }
}
