#include "IntegrationSupport.h"
#include "common/PictureFixtures.h"
#include "common/TestSupport.h"

#include "store/Catalogue.h"
#include "store/DataFolders.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using integration::TempFolder;
using storeservice::Fault;
using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    juce::MemoryBlock pngOf (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);

        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (colour, 0, 0, juce::Colours::black, (float) width, (float) height, false));
            g.fillAll();
        }

        // Grain, so the file is as large as a real picture's.
        juce::Random random (7);

        for (int y = 0; y < height; y += 2)
            for (int x = 0; x < width; x += 2)
                image.setPixelAt (x, y, image.getPixelAt (x, y).brighter (random.nextFloat() * 0.2f));

        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** A store service with three products, two of them with banners, and a newer client. */
    struct Service
    {
        TempFolder data;
        juce::MemoryBlock gateBanner = pngOf (1600, 900, juce::Colours::purple);
        std::unique_ptr<integration::LocalService> local;

        Service()
        {
            auto root = data.get();
            root.getChildFile ("catalog.json").replaceWithText (R"({ "products": [
                { "slug": "zelvor-gate", "name": "Zelvor Gate", "kind": "plugin", "category": "Dinamica",
                  "bundle": "ZelvorGate", "banner": "gate.png" },
                { "slug": "zelvor-rack", "name": "Zelvor Rack", "kind": "app", "bundle": "Zelvor Rack",
                  "banner": "rack.png" },
                { "slug": "zelvor-soon", "name": "Soon", "kind": "app", "bundle": "Soon" } ] })");

            root.getChildFile ("banners").createDirectory();
            root.getChildFile ("banners/gate.png").replaceWithData (gateBanner.getData(), gateBanner.getSize());
            auto rack = pngOf (600, 338, juce::Colours::teal);
            root.getChildFile ("banners/rack.png").replaceWithData (rack.getData(), rack.getSize());

            publish ("zelvor-gate", "1.0.0", "gate.zip", "zip");
            publish ("vessa", "1.2.0", "vessa-1.2.0.run", "installer");

            local = std::make_unique<integration::LocalService> (root);
        }

        void publish (const char* slug, const char* version, const char* file, const char* package)
        {
            integration::publishRelease (data.get(), slug, version, file, package).replaceWithText ("package bytes");
        }

        storeservice::Server& server() { return local->server(); }
        juce::String base() const { return local->base(); }
        int requestsTo (const std::string& path) const { return (int) local->requestsTo (path).size(); }
    };

    bool refreshAndWait (Store& store, int timeoutMs = 60000)
    {
        store.refreshCatalogue();
        return pumpUntil ([&] { return ! store.getCatalogueStatus().loading; }, timeoutMs);
    }

    /** Asks for the picture as a card does and waits until it is decoded, or until nothing
        is pending any more (no picture). */
    juce::Image bannerOf (Store& store, const char* slug)
    {
        juce::Image picture;
        pumpUntil ([&] { picture = store.banner (slug); return picture.isValid() || ! store.bannersPending(); });
        return picture;
    }

    // Once nothing is pending every download was decided; then the last picture is asked for.
    bool waitForRackBanner (Store& store)
    {
        return pumpUntil ([&] { return ! store.bannersPending(); }) && bannerOf (store, "zelvor-rack").isValid();
    }

    juce::MemoryBlock cachedBytes (const char* slug)
    {
        juce::MemoryBlock bytes;
        catalogue::bannerFolder().getChildFile (juce::String (slug) + ".png").loadFileAsData (bytes);
        return bytes;
    }
}

TEST (CatalogueService, RefreshFetchesTheListTheClientVersionAndTheBanners)
{
    ScopedTestHome home;
    Service service;
    Store store;
    store.getSession().setServer (service.base());

    store.refreshCatalogue();
    EXPECT_TRUE (store.getCatalogueStatus().loading);
    store.refreshCatalogue(); // ignored while one runs
    ASSERT_TRUE (pumpUntil ([&] { return ! store.getCatalogueStatus().loading; }));

    EXPECT_FALSE (store.getCatalogueStatus().offline);
    ASSERT_EQ (store.getProducts().size(), 3u);
    EXPECT_EQ (store.getProducts()[0].slug, "zelvor-gate");
    EXPECT_EQ (store.getProducts()[0].latestVersion, "1.0.0");
    EXPECT_EQ (store.getProducts()[0].package, "zip");
    EXPECT_EQ (store.getProducts()[0].size, 13);
    EXPECT_TRUE (store.getProducts()[2].latestVersion.isEmpty());
    EXPECT_EQ (store.getCatalogueStatus().appUpdateVersion, "1.2.0");

    // One request each, in order, without credentials.
    auto requests = service.server().requests();
    ASSERT_GE (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, "/api/catalog");
    EXPECT_EQ (requests[1].path, "/api/app/latest");
    EXPECT_FALSE (requests[0].hasHeader ("Authorization"));
    EXPECT_EQ (service.requestsTo ("/api/catalog"), 1);

    // Downloaded, but nothing decoded until a screen asks.
    ASSERT_TRUE (pumpUntil ([&] { return ! store.bannersPending(); }));
    EXPECT_EQ (StoreSeams::bannerCache (store).size(), 0);
    EXPECT_EQ (cachedBytes ("zelvor-gate"), service.gateBanner) << "the file keeps the bytes as served";

    ASSERT_TRUE (waitForRackBanner (store));
    const auto gate = bannerOf (store, "zelvor-gate");
    ASSERT_TRUE (gate.isValid());
    EXPECT_EQ (StoreSeams::bannerCache (store).size(), 2);

    // Held no larger than a card draws it at scale 1.
    EXPECT_EQ (gate.getWidth(), 624);
    EXPECT_EQ (gate.getHeight(), 351);
    EXPECT_EQ (store.banner ("zelvor-rack").getWidth(), 600) << "a smaller picture stays as it is";

    // Each arrival says which product it was for, so only its card is drawn again.
    EXPECT_NE (store.takeChanges() & Store::bannerChanged, 0u);
    auto arrived = store.takeArrivedBanners();
    arrived.sort (false);
    EXPECT_EQ (arrived, juce::StringArray ({ "zelvor-gate", "zelvor-rack" }));
    EXPECT_TRUE (store.takeArrivedBanners().isEmpty());

    // A second refresh keeps the pictures and downloads none again.
    ASSERT_TRUE (refreshAndWait (store));
    EXPECT_TRUE (store.banner ("zelvor-gate").isValid());
    ASSERT_TRUE (testing_support::waitUntilIdle (store));
    EXPECT_EQ (service.requestsTo ("/banners/gate.png"), 1);
}

TEST (CatalogueService, SmallAnswerIsNoPictureAndTheCachedOneIsUsed)
{
    ScopedTestHome home;
    Service service;

    {
        Store first;
        first.getSession().setServer (service.base());
        ASSERT_TRUE (refreshAndWait (first));
        ASSERT_TRUE (waitForRackBanner (first));
    }

    const auto cached = cachedBytes ("zelvor-gate");
    ASSERT_EQ (cached, service.gateBanner);

    // An error page of at most 1000 bytes, and a large one that is no picture either.
    const std::string small (1000, 'x');
    const std::string largeHtml = "<html><body>" + std::string (5000, 'e') + "</body></html>";

    for (auto& body : { small, largeHtml })
    {
        service.server().setFault ("/banners/gate.png", Fault::withBody (200, body, "text/html"));

        Store store;
        store.getSession().setServer (service.base());
        ASSERT_TRUE (refreshAndWait (store));
        ASSERT_TRUE (waitForRackBanner (store));

        const auto gate = bannerOf (store, "zelvor-gate");
        EXPECT_TRUE (gate.isValid()) << body.size() << " bytes: the cached picture is shown";
        EXPECT_EQ (gate.getWidth(), 624);
        EXPECT_EQ (cachedBytes ("zelvor-gate"), cached) << body.size() << " bytes: the cache file is untouched";
    }
}

TEST (CatalogueService, SmallAnswerWithoutCacheLeavesNoPicture)
{
    ScopedTestHome home;
    Service service;

    // Even a real picture of 1000 bytes or fewer does not count.
    auto tiny = pngOf (4, 4, juce::Colours::red);
    ASSERT_LE (tiny.getSize(), 1000u);
    service.data.get().getChildFile ("banners/gate.png").replaceWithData (tiny.getData(), tiny.getSize());

    Store store;
    store.getSession().setServer (service.base());
    ASSERT_TRUE (refreshAndWait (store));
    ASSERT_TRUE (waitForRackBanner (store));

    EXPECT_FALSE (bannerOf (store, "zelvor-gate").isValid());
    EXPECT_FALSE (catalogue::bannerFolder().getChildFile ("zelvor-gate.png").exists());
}

TEST (CatalogueService, BannerClaimingAHugeSizeIsTreatedAsMissing)
{
    ScopedTestHome home;
    Service service;

    // 2 KB whose header claims 100000 x 100000 pixels, 37 GB once decoded.
    const auto bomb = picture_fixtures::greyPng (100000, 100000, false);
    service.data.get().getChildFile ("banners/gate.png").replaceWithData (bomb.getData(), bomb.getSize());

    Store store;
    store.getSession().setServer (service.base());
    ASSERT_TRUE (refreshAndWait (store));
    ASSERT_TRUE (waitForRackBanner (store)) << "the banners after it still arrive";

    EXPECT_EQ (service.requestsTo ("/banners/gate.png"), 1);
    EXPECT_FALSE (bannerOf (store, "zelvor-gate").isValid());
    EXPECT_FALSE (catalogue::bannerFolder().getChildFile ("zelvor-gate.png").exists()) << "never cached";
}

TEST (CatalogueService, TrickledBannerEndsAtItsDeadlineOrTheRefreshBudget)
{
    ScopedTestHome home;
    Service service;

    {
        Store first;
        first.getSession().setServer (service.base());
        ASSERT_TRUE (refreshAndWait (first));
        ASSERT_TRUE (waitForRackBanner (first));
    }

    // The first banner arrives two bytes a second for ever; the stall limit never sees silence.
    // Without the kept validators it is asked for whole: a 304 would have nothing to trickle.
    service.server().setFault ("/banners/gate.png", Fault::trickle (1, 500));
    ASSERT_TRUE (catalogue::bannerFolder().getChildFile ("validadores.json").deleteFile());

    const struct
    {
        const char* what;
        int eachMs, budgetMs;
        int rackDownloads;
    } cases[] = {
        { "one banner's deadline", 1500, 120000, 1 }, // the next banner is downloaded
        { "the refresh's budget", 120000, 1500, 0 },  // the next one is read from the cache
    };

    for (auto& c : cases)
    {
        const auto rackBefore = service.requestsTo ("/banners/rack.png");

        Store::Options options;
        options.bannerDeadlineMs = c.eachMs;
        options.bannerBudgetMs = c.budgetMs;
        Store store (options);
        store.getSession().setServer (service.base());
        ASSERT_TRUE (refreshAndWait (store));
        ASSERT_TRUE (waitForRackBanner (store)) << c.what;

        EXPECT_EQ (service.requestsTo ("/banners/rack.png") - rackBefore, c.rackDownloads) << c.what;
        EXPECT_TRUE (bannerOf (store, "zelvor-gate").isValid()) << c.what << ": the cached picture";
    }
}

TEST (CatalogueService, CaptivePortalAnswerKeepsTheListAndItsOfflineCopy)
{
    ScopedTestHome home;
    Service service;

    {
        Store first;
        first.getSession().setServer (service.base());
        ASSERT_TRUE (refreshAndWait (first));
        ASSERT_EQ (first.getProducts().size(), 3u);
    }

    const auto cached = catalogue::cacheFile().loadFileAsString();
    ASSERT_TRUE (cached.contains ("zelvor-gate"));

    const Fault portals[] = { Fault::html (200), Fault::withBody (200, "null", "application/json"),
                              Fault::withBody (200, "{\"products\": \"none\"}", "application/json") };

    for (auto& portal : portals)
    {
        service.server().setFault ("/api/catalog", portal);

        // A running client keeps what it shows...
        Store store;
        store.getSession().setServer (service.base());
        service.server().clearFaults();
        ASSERT_TRUE (refreshAndWait (store));
        ASSERT_EQ (store.getProducts().size(), 3u);

        service.server().setFault ("/api/catalog", portal);
        ASSERT_TRUE (refreshAndWait (store));
        EXPECT_TRUE (store.getCatalogueStatus().offline) << portal.body;
        EXPECT_EQ (store.getProducts().size(), 3u) << portal.body;
        EXPECT_EQ (catalogue::cacheFile().loadFileAsString(), cached) << portal.body;

        // ... and a client that starts behind the portal shows the offline copy.
        Store fresh;
        fresh.getSession().setServer (service.base());
        ASSERT_TRUE (refreshAndWait (fresh));
        EXPECT_TRUE (fresh.getCatalogueStatus().offline) << portal.body;
        EXPECT_EQ (fresh.getProducts().size(), 3u) << portal.body;
    }
}

TEST (CatalogueService, OneProductWithAnEscapedNulLeavesTheOthers)
{
    ScopedTestHome home;
    Service service;
    service.server().setFault ("/api/catalog", Fault::withBody (200, R"({ "products": [
        { "slug": "zelvor-gate", "name": "Zelvor Gate", "kind": "plugin", "bundle": "ZelvorGate" },
        { "slug": "zelvor-bad", "name": "Bad\u0000", "kind": "plugin", "bundle": "Bad" },
        { "slug": "zelvor-soon", "name": "Soon", "kind": "app", "bundle": "Soon" } ] })",
                                                                "application/json"));

    Store store;
    store.getSession().setServer (service.base());
    ASSERT_TRUE (refreshAndWait (store));

    EXPECT_FALSE (store.getCatalogueStatus().offline);
    ASSERT_EQ (store.getProducts().size(), 2u);
    EXPECT_EQ (store.getProducts()[0].slug, "zelvor-gate");
    EXPECT_EQ (store.getProducts()[1].slug, "zelvor-soon");

    // The offline copy gives the same list.
    service.server().setFault ("/api/catalog", Fault::withStatus (503));
    Store offline;
    offline.getSession().setServer (service.base());
    ASSERT_TRUE (refreshAndWait (offline));
    EXPECT_TRUE (offline.getCatalogueStatus().offline);
    EXPECT_EQ (offline.getProducts().size(), 2u);
}

// The offline copies cannot be kept: the list shows all the same, and the log says why
// the next offline start will have none.
TEST (CatalogueService, CopiesThatCannotBeKeptAreLoggedAndTheListStillShows)
{
    ScopedTestHome home;
    Service service;

    // A folder that holds something where the list's file goes can be neither renamed
    // over nor deleted, and a file where the pictures' folder goes cannot be made a
    // folder: both hold for the superuser too.
    ASSERT_TRUE (catalogue::cacheFile().getChildFile ("dentro").create().wasOk());
    ASSERT_TRUE (catalogue::bannerFolder().replaceWithText ("no caminho"));

    Store store;
    store.getSession().setServer (service.base());
    ASSERT_TRUE (refreshAndWait (store));
    EXPECT_EQ (store.getProducts().size(), 3u);
    ASSERT_TRUE (pumpUntil ([&] { return ! store.bannersPending(); }));
    ASSERT_TRUE (testing_support::waitUntilIdle (store));

    const auto log = sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
    EXPECT_TRUE (log.contains (utf8 ("catálogo: não consegui gravar ") + catalogue::cacheFile().getFullPathName())) << log;
    EXPECT_TRUE (log.contains (utf8 ("banners: não consegui criar a pasta ") + catalogue::bannerFolder().getFullPathName())) << log;
    EXPECT_TRUE (catalogue::cacheFile().isDirectory());
}

TEST (CatalogueService, OfflineStartShowsTheCachedListAndPictures)
{
    ScopedTestHome home;
    auto service = std::make_unique<Service>();
    auto base = service->base();

    {
        Store first;
        first.getSession().setServer (base);
        ASSERT_TRUE (refreshAndWait (first));
        ASSERT_TRUE (waitForRackBanner (first));
        EXPECT_EQ (first.getCatalogueStatus().appUpdateVersion, "1.2.0");
    }

    service = nullptr;

    Store store;
    store.getSession().setServer (base);
    ASSERT_TRUE (refreshAndWait (store));

    EXPECT_TRUE (store.getCatalogueStatus().offline);
    EXPECT_EQ (store.getCatalogueStatus().error, juce::String::fromUTF8 ("Sem conexão com o servidor. Verifique a internet."));
    ASSERT_EQ (store.getProducts().size(), 3u);
    EXPECT_TRUE (store.getProducts()[0].latestVersion.isEmpty()) << "no releases while offline";
    EXPECT_TRUE (store.getCatalogueStatus().appUpdateVersion.isEmpty());

    // The banner addresses no longer answer; the cached files stand in.
    ASSERT_TRUE (waitForRackBanner (store));
    EXPECT_TRUE (bannerOf (store, "zelvor-gate").isValid());
}

// The next start decodes the small copy written beside the original, while it is at
// least as new; a newer original is decoded again and its small copy rewritten.
TEST (CatalogueService, ShrunkPicturesAreKeptBesideTheOriginalsForTheNextStart)
{
    ScopedTestHome home;
    Service service;
    const auto thumbnail = catalogue::bannerFolder().getChildFile ("thumbnails-624x351/zelvor-gate.png");

    {
        Store first;
        first.getSession().setServer (service.base());
        ASSERT_TRUE (refreshAndWait (first));
        ASSERT_TRUE (pumpUntil ([&] { return ! first.bannersPending(); }));
        EXPECT_FALSE (thumbnail.exists()) << "written when first decoded, not when downloaded";
        ASSERT_TRUE (bannerOf (first, "zelvor-gate").isValid());
    }

    ASSERT_TRUE (thumbnail.existsAsFile());
    auto written = juce::ImageFileFormat::loadFrom (thumbnail);
    EXPECT_EQ (written.getWidth(), 624);
    EXPECT_EQ (written.getHeight(), 351);
    EXPECT_FALSE (catalogue::bannerFolder().getChildFile ("thumbnails-624x351/zelvor-rack.png").exists())
        << "a picture no larger than drawn needs no small copy";

    // A marked small copy shows which file the next start decoded.
    auto markThumbnail = [&] {
        juce::Image marked (juce::Image::RGB, 624, 351, true);
        marked.clear (marked.getBounds(), juce::Colours::red);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (marked, out);
        thumbnail.replaceWithData (out.getData(), out.getDataSize());
    };

    auto gateOnNextStart = [&] {
        Store store;
        store.getSession().setServer (service.base());
        EXPECT_TRUE (refreshAndWait (store));
        EXPECT_TRUE (pumpUntil ([&] { return ! store.bannersPending(); }));
        return bannerOf (store, "zelvor-gate");
    };

    markThumbnail();
    auto fromThumbnail = gateOnNextStart();
    ASSERT_TRUE (fromThumbnail.isValid());
    EXPECT_EQ (fromThumbnail.getPixelAt (300, 170), juce::Colours::red) << "the small copy was read";
    EXPECT_EQ (service.requestsTo ("/banners/gate.png"), 2) << "downloaded again, but the same bytes keep the small copy";

    markThumbnail();
    const auto original = catalogue::bannerFolder().getChildFile ("zelvor-gate.png");
    ASSERT_TRUE (original.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1)));
    auto fromOriginal = gateOnNextStart();
    ASSERT_TRUE (fromOriginal.isValid());
    EXPECT_NE (fromOriginal.getPixelAt (300, 170), juce::Colours::red) << "a newer original is decoded again";
    EXPECT_NE (juce::ImageFileFormat::loadFrom (thumbnail).getPixelAt (300, 170), juce::Colours::red) << "and its small copy rewritten";
}

// A store of thousands of products answers with more than the 8 MiB other answers may
// take; past the catalogue's own limit the user is told why, not that the server is gone.
TEST (CatalogueService, LargeCatalogueLoadsAndOneOverTheLimitSaysSo)
{
    ScopedTestHome home;
    TempFolder data;
    const int count = 4000;
    const auto description = juce::String::repeatedString ("Compressor de estudio. ", 110);

    {
        juce::MemoryOutputStream out;
        out << "{ \"products\": [";

        for (int i = 0; i < count; ++i)
            out << (i > 0 ? "," : "") << "{ \"slug\": \"p" << i << "\", \"name\": \"Produto " << i
                << "\", \"kind\": \"plugin\", \"bundle\": \"P" << i << ".vst3\", \"description\": \"" << description << "\" }";

        out << "] }";
        data.get().getChildFile ("catalog.json").replaceWithData (out.getData(), out.getDataSize());
        ASSERT_GT ((juce::int64) out.getDataSize(), maximumAnswerBytes);
    }

    integration::LocalService service (data.get());
    Store store;
    store.getSession().setServer (service.base());

    // Ten megabytes through a Debug build on a busy machine take a while.
    ASSERT_TRUE (refreshAndWait (store, 60000));
    EXPECT_FALSE (store.getCatalogueStatus().offline) << store.getCatalogueStatus().error;
    ASSERT_EQ (store.getProducts().size(), (size_t) count);
    ASSERT_TRUE (store.findProduct ("p3999").has_value());
    EXPECT_EQ (store.findProduct ("p3999")->slug, store.getProducts().back().slug);
    EXPECT_GT (catalogue::cacheFile().getSize(), maximumAnswerBytes);

    service.server().setFault ("/api/catalog", Fault::huge (maximumCatalogueBytes + 1));
    ASSERT_TRUE (refreshAndWait (store, 60000));
    EXPECT_TRUE (store.getCatalogueStatus().offline);
    EXPECT_TRUE (store.getCatalogueStatus().error.startsWith (juce::String::fromUTF8 ("Catálogo grande demais"))) << store.getCatalogueStatus().error;
    EXPECT_EQ (store.getProducts().size(), (size_t) count) << "a refused answer keeps the list";
}
