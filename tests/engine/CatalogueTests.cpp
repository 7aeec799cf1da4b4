#include "common/TestSupport.h"
#include "store/Catalogue.h"
#include "store/Store.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <thread>

using testing_support::ScopedTestHome;

namespace
{
    // The tests address these four entries by position, so their order matters: a full zip
    // release, an installer release, a product with no release, and one whose name is a number and
    // whose "latest" is plain text.
    const char* const goodAnswer = R"({ "products": [
        { "slug": "zelvor-gate", "name": "Gate", "kind": "plugin", "category": "Dynamics",
          "tagline": "Um gate", "description": "Longo", "bundle": "Zelvor Gate.vst3",
          "install_args": "/X", "banner": "",
          "latest": { "version": "1.4.2", "notes": "Novidades", "package": "zip", "size": 5000000000 } },
        { "slug": "zelvor-rack", "name": "Rack", "kind": "app", "category": "", "bundle": "Zelvor Rack",
          "latest": { "version": "2.0", "notes": "", "package": "installer", "size": 1234 } },
        { "slug": "zelvor-soon", "name": "Soon", "kind": "plugin", "category": "Reverb", "bundle": "Soon.vst3" },
        { "slug": "zelvor-odd", "name": 42, "kind": "plugin", "bundle": "Odd.vst3", "latest": "1.0" }
    ] })";

    // Text that is not JSON parses to a void var, so this can also stand for a request that
    // succeeded with an unusable body.
    ApiResponse ok (const juce::String& json)
    {
        ApiResponse r;
        r.status = 200;
        r.json = juce::JSON::parse (json);
        return r;
    }

    // Sets an error and leaves the status at its default, as for a request that got no answer.
    ApiResponse failed()
    {
        ApiResponse r;
        r.error = utf8 ("Sem conexão com o servidor. Verifique a internet.");
        return r;
    }

    // The version is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    ApiResponse latestAnswer (const juce::String& version)
    {
        return ok ("{ \"latest\": { \"version\": \"" + version + "\" } }");
    }

    // Each call creates separate pixel data, while copies of one juce::Image share theirs. The
    // picture test relies on that difference.
    juce::Image picture()
    {
        juce::Image image (juce::Image::ARGB, 16, 9, true);
        image.setPixelAt (0, 0, juce::Colours::red);
        return image;
    }

    juce::StringArray slugsOf (const Store& store)
    {
        juce::StringArray s;

        for (auto& p : store.getProducts())
            s.add (p.slug);

        return s;
    }
}

TEST (Catalogue, GoodAnswerBuildsTheListInOrder)
{
    ScopedTestHome home;
    Store store;
    testing_support::showCatalogue (store, [&] (Store::CatalogueStatus& status) { status.loading = true; });

    StoreSeams::applyCatalogueResult (store, ok (goodAnswer), latestAnswer ("1.2.0"));

    EXPECT_FALSE (store.getCatalogueStatus().loading);
    EXPECT_FALSE (store.getCatalogueStatus().offline);
    EXPECT_TRUE (store.getCatalogueStatus().error.isEmpty());
    EXPECT_EQ (store.getCatalogueStatus().appUpdateVersion, "1.2.0");
    ASSERT_EQ (slugsOf (store), juce::StringArray ({ "zelvor-gate", "zelvor-rack", "zelvor-soon", "zelvor-odd" }));

    const auto gate = store.getProducts()[0];
    EXPECT_EQ (gate.name, "Gate");
    EXPECT_EQ (gate.kind, "plugin");
    EXPECT_EQ (gate.category, "Dynamics");
    EXPECT_EQ (gate.tagline, "Um gate");
    EXPECT_EQ (gate.description, "Longo");
    EXPECT_EQ (gate.bundle, "Zelvor Gate.vst3");
    EXPECT_EQ (gate.installArgs, "/X");
    EXPECT_EQ (gate.latestVersion, "1.4.2");
    EXPECT_EQ (gate.releaseNotes, "Novidades");
    EXPECT_EQ (gate.package, "zip");
    EXPECT_EQ (gate.size, (juce::int64) 5000000000LL);

    EXPECT_EQ (store.getProducts()[1].package, "installer");

    // No release: listed, but nothing to install.
    EXPECT_TRUE (store.getProducts()[2].latestVersion.isEmpty());
    EXPECT_EQ (store.getProducts()[2].size, 0);

    // Values are read as text; a "latest" that is not an object is ignored.
    EXPECT_EQ (store.getProducts()[3].name, "42");
    EXPECT_TRUE (store.getProducts()[3].latestVersion.isEmpty());
}

TEST (Catalogue, AnswerThatIsNotACatalogueCountsAsOfflineAndKeepsListAndCache)
{
    ScopedTestHome home;
    Store store;
    StoreSeams::applyCatalogueResult (store, ok (goodAnswer), failed());
    ASSERT_EQ (store.getProducts().size(), 4u);
    const auto cacheBefore = catalogue::cacheFile().loadFileAsString();

    for (auto* json : { "{}", "{ \"products\": {} }", "{ \"products\": null }", "[]", "null", "<html>Entrar</html>" })
    {
        StoreSeams::applyCatalogueResult (store, ok (json), failed());
        EXPECT_TRUE (store.getCatalogueStatus().offline) << json;
        EXPECT_TRUE (store.getCatalogueStatus().error.isNotEmpty()) << json;
        EXPECT_EQ (store.getProducts().size(), 4u) << json;
        EXPECT_EQ (catalogue::cacheFile().loadFileAsString(), cacheBefore) << json;
    }

    // An empty catalogue is still a catalogue.
    StoreSeams::applyCatalogueResult (store, ok ("{ \"products\": [] }"), failed());
    EXPECT_FALSE (store.getCatalogueStatus().offline);
    EXPECT_TRUE (store.getProducts().empty());
}

TEST (Catalogue, ProductWithAnEscapedNulIsLeftOutAlone)
{
    const auto answer = parseUntrustedJson (R"({ "products": [
        { "slug": "a", "kind": "plugin", "bundle": "A.vst3" },
        { "slug": "b", "kind": "plugin", "bundle": "B.vst3", "name": "B\u0000" },
        { "slug": "c", "kind": "plugin", "bundle": "C.vst3", "latest": { "notes": ["x", "\u0000"] } },
        { "slug": "d", "kind": "plugin", "bundle": "D.vst3", "name": "\\u0000 is fine" } ] })");

    ASSERT_TRUE (answer.isObject());
    juce::StringArray slugs;

    for (auto& p : catalogue::readProducts (answer, true))
        slugs.add (p.slug);

    EXPECT_EQ (slugs, juce::StringArray ({ "a", "d" }));
}

// Bytes that are not UTF-8 in one product's text (a lone byte, a cut sequence, an
// overlong form) leave out that product alone, as the answer reaches the engine.
TEST (Catalogue, ProductWithBytesThatAreNotUtf8IsLeftOutAlone)
{
    const std::string body = "{ \"products\": ["
                             "{ \"slug\": \"a\", \"kind\": \"plugin\", \"bundle\": \"A.vst3\", \"name\": \"Caf\xc3\xa9\" },"
                             "{ \"slug\": \"b\", \"kind\": \"plugin\", \"bundle\": \"B.vst3\", \"name\": \"B\xff\" },"
                             "{ \"slug\": \"c\", \"kind\": \"plugin\", \"bundle\": \"C.vst3\", \"description\": \"\xe2\x82\" },"
                             "{ \"slug\": \"d\", \"kind\": \"plugin\", \"bundle\": \"D\xc0\xae.vst3\" },"
                             "{ \"slug\": \"e\", \"kind\": \"plugin\", \"bundle\": \"E.vst3\" } ] }";

    const auto answer = parseAnswerBody (body.data(), body.size());
    ASSERT_TRUE (answer.isObject());
    juce::StringArray slugs;

    for (auto& p : catalogue::readProducts (answer, true))
        slugs.add (p.slug + " " + p.name);

    EXPECT_EQ (slugs, juce::StringArray (juce::String ("a ") + juce::String::fromUTF8 ("Caf\xc3\xa9"), juce::String ("e ")));

    // Outside a string such a byte is no JSON at all, as before.
    const std::string broken = "{ \"products\": [] \xff }";
    EXPECT_TRUE (parseAnswerBody (broken.data(), broken.size()).isVoid());
}

TEST (Catalogue, CacheFileIsTheWholeAnswerWithCrLfAndNoBom)
{
    ScopedTestHome home;
    Store store;
    StoreSeams::applyCatalogueResult (store, ok (goodAnswer), failed());

    auto file = catalogue::cacheFile();
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<const unsigned char*> (bytes.getData());
    auto size = bytes.getSize();

    ASSERT_GT (size, 3u);
    EXPECT_EQ (data[0], '{') << "no byte-order mark, no leading space";

    int lineEnds = 0;

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n')
        {
            ++lineEnds;
            ASSERT_TRUE (i > 0 && data[i - 1] == '\r') << "bare LF at byte " << i;
        }

        if (data[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < size && data[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }

    EXPECT_GT (lineEnds, 10) << "indented multi-line JSON";

    // The answer itself is cached, not the rebuilt list: the ignored "latest" text survives.
    auto reread = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ (reread["products"][3]["latest"].toString(), "1.0");
    EXPECT_EQ ((juce::int64) reread["products"][0]["latest"]["size"], (juce::int64) 5000000000LL);

    // No temporary file is left next to it.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*catalogo*").size(), 1);
}

TEST (Catalogue, FailedRefreshAfterAGoodOneKeepsTheList)
{
    ScopedTestHome home;
    Store store;
    StoreSeams::applyCatalogueResult (store, ok (goodAnswer), latestAnswer ("1.3"));
    auto before = slugsOf (store);

    testing_support::showCatalogue (store, [&] (Store::CatalogueStatus& status) { status.loading = true; });
    StoreSeams::applyCatalogueResult (store, failed(), failed());

    EXPECT_FALSE (store.getCatalogueStatus().loading);
    EXPECT_TRUE (store.getCatalogueStatus().offline);
    EXPECT_EQ (store.getCatalogueStatus().error, failed().error);
    EXPECT_EQ (slugsOf (store), before);
    EXPECT_EQ (store.getProducts()[0].latestVersion, "1.4.2") << "the list, releases included, stays as it was";
    EXPECT_EQ (store.getCatalogueStatus().appUpdateVersion, "1.3") << "a failed /api/app/latest keeps the announced version";

    // The next good answer clears the offline state.
    StoreSeams::applyCatalogueResult (store, ok (goodAnswer), failed());
    EXPECT_FALSE (store.getCatalogueStatus().offline);
    EXPECT_TRUE (store.getCatalogueStatus().error.isEmpty());
}

TEST (Catalogue, FailedFirstRefreshWithoutCacheLeavesTheListEmpty)
{
    ScopedTestHome home;
    Store store;
    StoreSeams::applyCatalogueResult (store, failed(), failed());

    EXPECT_TRUE (store.getProducts().empty());
    EXPECT_TRUE (store.getCatalogueStatus().offline);
    EXPECT_EQ (store.getCatalogueStatus().error, utf8 ("Sem conexão com o servidor. Verifique a internet."));

    // An unreadable cache is the same as none.
    catalogue::cacheFile().replaceWithText ("{ not json");
    StoreSeams::applyCatalogueResult (store, failed(), failed());
    EXPECT_TRUE (store.getProducts().empty());
}

TEST (Catalogue, FailedFirstRefreshReadsTheCacheWithoutReleases)
{
    ScopedTestHome home;

    {
        Store first;
        StoreSeams::applyCatalogueResult (first, ok (goodAnswer), failed());
    }

    // A plug-in that is installed: it is detected, but offers no update while offline.
    auto bundle = platform::defaultVst3Folder().getChildFile ("Zelvor Gate.vst3");
    ASSERT_TRUE (bundle.getChildFile ("Contents/Resources").createDirectory());
    bundle.getChildFile ("Contents/Resources/moduleinfo.json").replaceWithText ("{ \"Version\": \"1.0.0\" }");

    Store store;
    StoreSeams::applyCatalogueResult (store, failed(), failed());

    EXPECT_TRUE (store.getCatalogueStatus().offline);
    ASSERT_EQ (slugsOf (store), juce::StringArray ({ "zelvor-gate", "zelvor-rack", "zelvor-soon", "zelvor-odd" }));

    for (auto& p : store.getProducts())
    {
        EXPECT_TRUE (p.latestVersion.isEmpty()) << p.slug;
        EXPECT_TRUE (p.releaseNotes.isEmpty()) << p.slug;
        EXPECT_TRUE (p.package.isEmpty()) << p.slug;
        EXPECT_EQ (p.size, 0) << p.slug;
        EXPECT_FALSE (store.banner (p.slug).isValid()) << p.slug;
        EXPECT_FALSE (p.hasUpdate()) << p.slug;
    }

    EXPECT_EQ (store.getProducts()[0].name, "Gate");
    EXPECT_TRUE (store.getProducts()[0].installed);
    EXPECT_EQ (store.getProducts()[0].installedVersion, "1.0.0");
}

TEST (Catalogue, PicturesFollowTheirProductBySlug)
{
    ScopedTestHome home;
    Store store;

    auto image = picture();
    Product held, gone;
    held.slug = "zelvor-gate";
    gone.slug = "zelvor-gone";
    store.setProducts ({ gone, held });
    StoreSeams::bannerCache (store).put ("zelvor-gate", image);
    StoreSeams::bannerCache (store).put ("zelvor-gone", picture());

    // A changed banner address does not replace a picture already held.
    auto answer = juce::String (goodAnswer).replace ("\"banner\": \"\"", "\"banner\": \"http://127.0.0.1:9/new.png\"");
    StoreSeams::applyCatalogueResult (store, ok (answer), failed());

    ASSERT_TRUE (store.findProduct ("zelvor-gate").has_value());
    const auto gate = store.banner ("zelvor-gate");
    ASSERT_TRUE (gate.isValid());
    EXPECT_EQ (gate.getPixelData(), image.getPixelData()) << "shared, not copied";

    EXPECT_FALSE (store.banner ("zelvor-rack").isValid());
    EXPECT_FALSE (store.findProduct ("zelvor-gone").has_value());
    EXPECT_FALSE (StoreSeams::bannerCache (store).contains ("zelvor-gone")) << "a product no longer listed keeps no picture";
}

TEST (Catalogue, ClientVersionAnnouncement)
{
    struct Case
    {
        juce::String answer;
        juce::String expected;
    };

    const Case cases[] = {
        { "{ \"latest\": { \"version\": \"1.0.2\" } }", "1.0.2" },
        { "{ \"latest\": { \"version\": \"1.0.1\" } }", "" },
        { "{ \"latest\": { \"version\": \"1.0.0\" } }", "" },
        { "{ \"latest\": { \"version\": \"1.0.1.0\" } }", "" },
        { "{ \"latest\": { \"version\": \" 1.10 \" } }", " 1.10 " }, // stored as announced
        { "{ \"latest\": { \"version\": \"2.0-beta\" } }", "2.0-beta" },
        { "{ \"latest\": \"9.9.9\" }", "keep" },
        { "{}", "keep" },
    };

    for (auto& c : cases)
    {
        ScopedTestHome home;
        Store store;
        testing_support::showCatalogue (store, [&] (Store::CatalogueStatus& status) { status.appUpdateVersion = "keep"; });
        StoreSeams::applyCatalogueResult (store, ok ("{ \"products\": [] }"), ok (c.answer));
        EXPECT_EQ (store.getCatalogueStatus().appUpdateVersion, c.expected) << c.answer;

        StoreSeams::applyCatalogueResult (store, ok ("{ \"products\": [] }"), failed());
        EXPECT_EQ (store.getCatalogueStatus().appUpdateVersion, c.expected) << "a failed request changes nothing: " << c.answer;
    }
}

TEST (Catalogue, ProductsWhoseSlugOrBundleIsNoPlainNameAreLeftOut)
{
    std::vector<const char*> hostile { "", ".", "..", "../x", "a/b", "/abs", "a\\b", "..\\..\\x", "x/" };
    std::vector<const char*> plain { "a", "a.b", "..a", ".hidden", "Zelvor Gate.vst3", "a b", "ção" };

#if JUCE_WINDOWS
    // Names Windows reads as a drive, a stream or a device, or drops an end of.
    hostile.insert (hostile.end(), { "a..", "C:x", "C:", "gate.vst3:stream", "CON", "nul.txt", "com1", "Lpt9.vst3",
                                     "a.", "a ", "a*b", "a?b", "a|b", "a<b", "a\"b", "a\tb" });
    plain.insert (plain.end(), { "CONSOLE", "com0", "nul-gate" });
#else
    plain.insert (plain.end(), { "a..", "C:x", "CON", "a ", "a*b" });
#endif

    for (auto* name : hostile)
        EXPECT_FALSE (catalogue::isPlainFileName (juce::String::fromUTF8 (name))) << name;

    for (auto* name : plain)
        EXPECT_TRUE (catalogue::isPlainFileName (juce::String::fromUTF8 (name))) << name;

    // From the service and from the cache alike.
    auto entry = [] (const juce::String& slug, const juce::String& bundle) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("slug", slug);
        o->setProperty ("kind", "plugin");
        o->setProperty ("bundle", bundle);
        return juce::var (o);
    };

    juce::Array<juce::var> items;
    items.add (entry ("good", "Good.vst3"));

    for (auto* name : hostile)
    {
        items.add (entry (name, "Fine.vst3"));
        items.add (entry ("fine", name));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("products", items);
    auto answer = juce::var (root);

    ScopedTestHome home;

    {
        Store store;
        ApiResponse r;
        r.status = 200;
        r.json = answer;
        StoreSeams::applyCatalogueResult (store, r, failed());
        EXPECT_EQ (slugsOf (store), juce::StringArray ({ "good" }));
    }

    Store offline;
    StoreSeams::applyCatalogueResult (offline, failed(), failed());
    EXPECT_EQ (slugsOf (offline), juce::StringArray ({ "good" }));

    // The JSON reader refuses a NUL escape outright, so such an answer lists nothing at all.
    auto parsed = catalogue::readProducts (juce::JSON::parse (R"({ "products": [
        { "slug": "ok\u0000/../../x", "bundle": "B" }, { "slug": "fine", "bundle": "B" } ] })"),
                                           true);
    EXPECT_TRUE (parsed.empty());
}

// The slow half of a refresh runs on the refresh's own thread: reading, detection and
// the cache file are done there; the message thread only takes the result in.
TEST (Catalogue, PreparedOffTheMessageThreadWithDetectionAndCache)
{
    ScopedTestHome home;
    auto vst3 = home.root().getChildFile ("plugins");
    vst3.getChildFile ("Zelvor Gate.vst3/Contents/Resources").createDirectory();
    vst3.getChildFile ("Zelvor Gate.vst3/Contents/Resources/moduleinfo.json").replaceWithText (R"({ "Version": "1.0.0" })");

    CatalogueResult result;
    std::thread ([&] { result = engine::Catalogue::prepareResult (ok (goodAnswer), latestAnswer ("9.0"), false, vst3); }).join();

    ASSERT_TRUE (result.hasList);
    ASSERT_EQ (result.products.size(), 4u);
    EXPECT_TRUE (result.products[0].installed);
    EXPECT_EQ (result.products[0].installedVersion, "1.0.0");
    EXPECT_TRUE (catalogue::cacheFile().existsAsFile());

    Store store;
    store.setProducts ({ testing_support::makePlugin ("zelvor-gate") });
    StoreSeams::bannerCache (store).put ("zelvor-gate", picture());
    StoreSeams::applyCatalogueResult (store, std::move (result));

    EXPECT_FALSE (store.getCatalogueStatus().detecting) << "a list detected with the answer is not looked at again";
    ASSERT_EQ (store.getProducts().size(), 4u);
    EXPECT_TRUE (store.getProducts()[0].installed);
    EXPECT_TRUE (store.banner ("zelvor-gate").isValid());
    EXPECT_EQ (store.getCatalogueStatus().appUpdateVersion, "9.0");
    ASSERT_TRUE (store.findProduct ("zelvor-odd").has_value());
    EXPECT_EQ (store.findProduct ("zelvor-odd")->slug, store.getProducts()[3].slug);
}

// The index behind findProduct must follow every way the engine changes the list.
TEST (Catalogue, FindProductFollowsTheListWhateverChangesIt)
{
    ScopedTestHome home;
    using testing_support::makePlugin;

    struct Owner : engine::Catalogue::Owner
    {
        juce::String catalogueServer() const override { return {}; }
        juce::File catalogueVst3Folder() const override { return {}; }
        void catalogueChanged() override {}
        void bannersArrived() override {}
    } owner;

    BackgroundTasks tasks;
    engine::Catalogue catalogue (owner, tasks);

    catalogue.setProducts ({ makePlugin ("a"), makePlugin ("b"), makePlugin ("a") });
    EXPECT_EQ (catalogue.findProduct ("a"), &catalogue.getProducts()[0]) << "the first of equal slugs";

    catalogue.setProducts ({ makePlugin ("c"), makePlugin ("d"), makePlugin ("e") }); // same size, maybe the same storage
    EXPECT_EQ (catalogue.findProduct ("e"), &catalogue.getProducts()[2]);
    EXPECT_EQ (catalogue.findProduct ("a"), nullptr);

    catalogue.editProducts()[1].slug = "renamed"; // edited in place
    EXPECT_EQ (catalogue.findProduct ("renamed"), &catalogue.getProducts()[1]);
    EXPECT_EQ (catalogue.findProduct ("d"), nullptr);

    catalogue.editProducts().insert (catalogue.editProducts().begin(), makePlugin ("e"));
    EXPECT_EQ (catalogue.findProduct ("e"), &catalogue.getProducts()[0]);
    tasks.stopAndWait();
}
