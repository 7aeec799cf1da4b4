// The catalogue asked for only when it changed, compressed on the wire, and the cached
// list shown while the service is asked, all through the real store service.

#include "IntegrationSupport.h"
#include "common/TestSupport.h"

#include "store/CatalogueFiles.h"
#include "store/Store.h"

#include <gtest/gtest.h>

using integration::TempFolder;
using storeservice::Fault;
using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    /** A store service with two products, one of them released. */
    struct Service
    {
        TempFolder data;
        std::unique_ptr<integration::LocalService> local;

        Service()
        {
            const std::string catalogue = R"({ "products": [
                { "slug": "zelvor-gate", "name": "Zelvor Gate", "kind": "plugin", "bundle": "ZelvorGate",
                  "tagline": "Portão de ruído — ação rápida ✓" },
                { "slug": "zelvor-rack", "name": "Zelvor Rack", "kind": "app", "bundle": "Zelvor Rack" } ] })";
            data.get().getChildFile ("catalog.json").replaceWithData (catalogue.data(), catalogue.size());
            publish ("1.0.0");
            local = std::make_unique<integration::LocalService> (data.get());
        }

        void publish (const char* version)
        {
            integration::publishRelease (data.get(), "zelvor-gate", version, "gate.zip", "zip").replaceWithText ("bytes");
        }

        storeservice::Server& server() { return local->server(); }

        /** The catalogue requests so far, oldest first. */
        std::vector<storeservice::RecordedRequest> catalogueRequests() const { return local->requestsTo ("/api/catalog"); }
    };

    bool refreshAndWait (Store& store)
    {
        store.refreshCatalogue();
        return pumpUntil ([&] { return ! store.getCatalogueStatus().loading; });
    }

    std::optional<Product> gateOf (Store& store)
    {
        return store.findProduct ("zelvor-gate");
    }

    /** gzip bytes of the text, as a server would send them with Content-Encoding: gzip. */
    std::string gzipped (const juce::MemoryBlock& text)
    {
        juce::MemoryOutputStream out;

        {
            juce::GZIPCompressorOutputStream zip (out, 9, 15 + 16);
            zip.write (text.getData(), text.getSize());
        }

        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }
}

TEST (CatalogueRefresh, AnUnchangedListCostsA304AndStaysAsItIs)
{
    ScopedTestHome home;
    Service service;
    Store store;
    store.getSession().setServer (service.local->base());

    ASSERT_TRUE (refreshAndWait (store));
    ASSERT_TRUE (gateOf (store).has_value());
    EXPECT_EQ (gateOf (store)->latestVersion, "1.0.0");

    // The first request offers compression and has nothing to compare with.
    auto asked = service.catalogueRequests();
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_NE (asked[0].header ("Accept-Encoding").find ("gzip"), std::string::npos);
    EXPECT_FALSE (asked[0].hasHeader ("If-None-Match"));

    // The cache keeps the text as UTF-8, indented with CR LF line ends.
    const auto cacheText = catalogue::cacheFile().loadFileAsString();
    EXPECT_TRUE (cacheText.contains (juce::CharPointer_UTF8 ("Portão de ruído — ação rápida ✓")));
    EXPECT_FALSE (cacheText.contains ("\\u"));
    EXPECT_TRUE (cacheText.contains ("\r\n  \"products\": ["));
    const auto cacheTime = catalogue::cacheFile().getLastModificationTime();

    // Unchanged: a 304 to both validators, and the very list in memory stays (nothing read or taken in).
    // A mark the cached list does not have: a list read or taken in again would lose it.
    testing_support::editProducts (store, [] (std::vector<Product>& products) {
        for (auto& p : products)
            p.tagline = "marcado";
    });
    ASSERT_TRUE (refreshAndWait (store));
    asked = service.catalogueRequests();
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_FALSE (asked[1].header ("If-None-Match").empty());
    EXPECT_FALSE (asked[1].header ("If-Modified-Since").empty());
    EXPECT_FALSE (store.getCatalogueStatus().offline);
    EXPECT_TRUE (store.getCatalogueStatus().error.isEmpty());
    EXPECT_EQ (gateOf (store)->tagline, "marcado");
    EXPECT_EQ (gateOf (store)->latestVersion, "1.0.0");
    EXPECT_EQ (catalogue::cacheFile().getLastModificationTime(), cacheTime);

    // Changed: the new list comes in whole and is asked about with its own validators next.
    service.publish ("1.1.0");
    ASSERT_TRUE (refreshAndWait (store));
    EXPECT_EQ (gateOf (store)->latestVersion, "1.1.0");
    ASSERT_TRUE (refreshAndWait (store));
    EXPECT_EQ (gateOf (store)->latestVersion, "1.1.0");
    asked = service.catalogueRequests();
    ASSERT_EQ (asked.size(), 4u);
    EXPECT_NE (asked[3].header ("If-None-Match"), asked[1].header ("If-None-Match"));
}

TEST (CatalogueRefresh, TheCachedListShowsWhileTheServiceIsAskedAndA304KeepsIt)
{
    ScopedTestHome home;
    Service service;

    {
        Store first;
        first.getSession().setServer (service.local->base());
        ASSERT_TRUE (refreshAndWait (first));
    }

    const struct
    {
        const char* name;
        bool changed;
    } cases[] = { { "unchanged", false }, { "changed", true } };

    // An opened gate stays open, so each case holds the answer at a gate of its own.

    for (const auto& c : cases)
    {
        if (c.changed)
            service.publish ("2.0.0");

        service.server().setFault ("/api/catalog", Fault::held (c.name).times (1));
        Store store;
        store.getSession().setServer (service.local->base());
        store.refreshCatalogue();

        // The cached list, without its releases, while the answer is held.
        ASSERT_TRUE (pumpUntil ([&] { return gateOf (store).has_value(); })) << c.name;
        EXPECT_TRUE (store.getCatalogueStatus().loading) << c.name;
        EXPECT_TRUE (gateOf (store)->latestVersion.isEmpty()) << c.name;

        service.server().openGate (c.name);
        ASSERT_TRUE (pumpUntil ([&] { return ! store.getCatalogueStatus().loading; })) << c.name;
        EXPECT_FALSE (store.getCatalogueStatus().offline) << c.name;
        EXPECT_EQ (gateOf (store)->latestVersion, c.changed ? "2.0.0" : "1.0.0") << c.name;
        EXPECT_EQ (store.getProducts().size(), 2u) << c.name;

        const auto asked = service.catalogueRequests();
        EXPECT_FALSE (asked.back().header ("If-None-Match").empty()) << c.name << ": asked with the cache's validators";
    }
}

TEST (CatalogueRefresh, ABodyThatDoesNotDecodeOrDecodesPastTheLimitKeepsTheList)
{
    ScopedTestHome home;
    Service service;
    Store store;
    store.getSession().setServer (service.local->base());
    ASSERT_TRUE (refreshAndWait (store));
    const auto cached = catalogue::cacheFile().loadFileAsString();

    // 80 MiB of JSON whitespace in about 80 KB of gzip: past the 64 MiB the client reads.
    juce::MemoryBlock bomb;
    bomb.setSize (80 << 20, false);
    bomb.fillWith (' ');
    bomb[0] = '{';

    const struct
    {
        const char* name;
        std::string body;
        bool tooLarge;
    } cases[] = {
        { "corrupt", "\x1f\x8b\x08\x00 these are not deflate bytes at all", false },
        { "cut off", gzipped (juce::MemoryBlock ("{\"products\": []}", 16)).substr (0, 12), false },
        { "bomb", gzipped (bomb), true },
    };

    ASSERT_LT (cases[2].body.size(), (size_t) 1 << 20);

    for (const auto& c : cases)
    {
        auto fault = Fault::withBody (200, c.body, "application/json");
        fault.contentEncoding = "gzip";
        service.server().setFault ("/api/catalog", fault.times (1));

        ASSERT_TRUE (refreshAndWait (store)) << c.name;
        EXPECT_TRUE (store.getCatalogueStatus().offline) << c.name;
        EXPECT_EQ (store.getCatalogueStatus().error.contains ("grande demais"), c.tooLarge) << c.name;
        ASSERT_TRUE (gateOf (store).has_value()) << c.name;
        EXPECT_EQ (gateOf (store)->latestVersion, "1.0.0") << c.name << ": the list stays";
        EXPECT_EQ (catalogue::cacheFile().loadFileAsString(), cached) << c.name << ": so does its offline copy";
    }

    // And the next good answer comes in as usual.
    ASSERT_TRUE (refreshAndWait (store));
    EXPECT_FALSE (store.getCatalogueStatus().offline);
}

TEST (CatalogueRefresh, UnchangedBannersCostA304OnOneConnectionAndAChangedOneComesAgain)
{
    ScopedTestHome home;
    Service service;

    // Three pictures, so the reuse of one connection shows.
    auto banners = service.data.get().getChildFile ("banners");
    banners.createDirectory();
    juce::StringArray slugs { "zelvor-gate", "zelvor-rack", "zelvor-tune" };
    auto picture = [] (juce::Colour colour) {
        juce::Image image (juce::Image::RGB, 640, 360, true);
        juce::Graphics (image).fillAll (colour);
        juce::Random random (5);

        for (int i = 0; i < 4000; ++i)
            image.setPixelAt (random.nextInt (640), random.nextInt (360), juce::Colours::white);

        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    };

    const std::string catalogue = R"({ "products": [
        { "slug": "zelvor-gate", "name": "Gate", "kind": "plugin", "bundle": "Gate", "banner": "zelvor-gate.png" },
        { "slug": "zelvor-rack", "name": "Rack", "kind": "plugin", "bundle": "Rack", "banner": "zelvor-rack.png" },
        { "slug": "zelvor-tune", "name": "Tune", "kind": "plugin", "bundle": "Tune", "banner": "zelvor-tune.png" } ] })";
    service.data.get().getChildFile ("catalog.json").replaceWithData (catalogue.data(), catalogue.size());

    for (auto& slug : slugs)
    {
        const auto bytes = picture (juce::Colours::purple);
        banners.getChildFile (slug + ".png").replaceWithData (bytes.getData(), bytes.getSize());
    }

    auto bannerRequests = [&] {
        std::vector<storeservice::RecordedRequest> list;

        for (auto& r : service.server().requests())
            if (r.path.rfind ("/banners/", 0) == 0)
                list.push_back (r);

        return list;
    };

    auto start = [&] {
        service.server().clearRequests();
        Store store;
        store.getSession().setServer (service.local->base());
        EXPECT_TRUE (refreshAndWait (store));
        EXPECT_TRUE (pumpUntil ([&] { return ! store.bannersPending(); }));
        return bannerRequests();
    };

    const auto first = start();
    ASSERT_EQ (first.size(), 3u);
    EXPECT_FALSE (first[0].hasHeader ("If-None-Match"));
    EXPECT_EQ (first[1].remotePort, first[0].remotePort) << "the connection is used again";
    EXPECT_EQ (first[2].remotePort, first[0].remotePort);

    // The next start asks about each picture and gets 304s; the files stay.
    const auto kept = catalogue::bannerFolder().getChildFile ("zelvor-rack.png").getLastModificationTime();
    const auto second = start();
    ASSERT_EQ (second.size(), 3u);

    for (auto& r : second)
        EXPECT_FALSE (r.header ("If-None-Match").empty()) << r.path;

    EXPECT_EQ (catalogue::bannerFolder().getChildFile ("zelvor-rack.png").getLastModificationTime(), kept);

    // A picture changed on the service comes again, whole.
    const auto teal = picture (juce::Colours::teal);
    auto rack = banners.getChildFile ("zelvor-rack.png");
    rack.replaceWithData (teal.getData(), teal.getSize());
    rack.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    start();
    juce::MemoryBlock cached;
    ASSERT_TRUE (catalogue::bannerFolder().getChildFile ("zelvor-rack.png").loadFileAsData (cached));
    EXPECT_EQ (cached, teal);
}
