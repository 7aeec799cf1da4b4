// An update of a zip package that moves only what changed, through the real store service:
// the manifest, the ranges of the changed entries, the files copied from the installed
// bundle, and every way it falls back to the whole package. Each case ends in exactly the
// new version's bundle.

#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/DeltaUpdate.h"
#include "store/Http.h"
#include "store/InstallReceipts.h"
#include "store/Sha256.h"
#include "store/Store.h"
#include "store/Text.h"

#include "IntegrationSupport.h"
#include "StoreService.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <map>

using fixtures::ZipEntry;
using storeservice::Fault;
using testing_support::ScopedTestHome;

namespace
{
    const std::string bundle = "ZelvorGate.vst3";

    /** Bytes that do not compress, so each file's share of the package is its size. */
    std::string noise (int seed, size_t size)
    {
        std::string s (size, '\0');
        juce::Random (seed).fillBitsRandomly (s.data(), s.size());
        return s;
    }

    /** A bundle of 24 files of 48 KiB and the plug-in's own few, as package entries. */
    std::vector<ZipEntry> version1()
    {
        auto entries = fixtures::bundleEntries (bundle, "1.0.0");

        for (int i = 0; i < 24; ++i)
            entries.push_back (ZipEntry::file (bundle + "/Contents/Resources/amostra-" + std::to_string (i) + ".bin",
                                               noise (i, 48 * 1024)));

        return entries;
    }

    /** The same bundle at 2.0.0 (its module description and binary change), changed by `edit`. */
    std::vector<ZipEntry> version2 (const std::function<void (std::vector<ZipEntry>&)>& edit)
    {
        auto entries = fixtures::bundleEntries (bundle, "2.0.0");

        for (int i = 0; i < 24; ++i)
            entries.push_back (ZipEntry::file (bundle + "/Contents/Resources/amostra-" + std::to_string (i) + ".bin",
                                               noise (i, 48 * 1024)));

        edit (entries);
        return entries;
    }

    ZipEntry* entryNamed (std::vector<ZipEntry>& entries, const std::string& name)
    {
        for (auto& e : entries)
            if (e.name == name)
                return &e;

        return nullptr;
    }

    /** A home of its own with the service publishing gate 1.0.0, installed by a full download. */
    class Scene
    {
    public:
        void setUp()
        {
            data = home.root().getChildFile ("service");
            data.createDirectory();
            data.getChildFile ("catalog.json").replaceWithText (
                R"({"products": [{"slug": "gate", "name": "Zelvor Gate", "kind": "plugin", "bundle": "ZelvorGate.vst3"}]})");
            fixtures::writeZip (integration::publishRelease (data, "gate", "1.0.0", "ZelvorGate-1.0.0.zip"), version1());

            service = std::make_unique<integration::LocalService> (data);
            ASSERT_TRUE (service->server().isRunning());
            const auto token = service->registerAccount ("Ana", "ana@example.com", "correct horse");
            ASSERT_TRUE (token.isNotEmpty());

            // What the card shows as the installation starts: the download's last status.
            auto options = testing_support::withoutSaving();
            options.downloadRetryDelayMs = 10;
            options.stepHook = [this] (const char* step) {
                if (juce::String (step) == "package:start")
                    statusAtInstall = store->currentJob().status;
            };

            store = std::make_unique<Store> (options);
            store->getSession().setServer (service->base());
            store->getSession().setToken (token);
            store->getSettings().setVst3Dir (vst3);

            product.slug = "gate";
            product.name = "Zelvor Gate";
            product.kind = "plugin";
            product.bundle = bundle;
            product.package = "zip";
            product.latestVersion = "1.0.0";
            ASSERT_TRUE (fixtures::succeeded (StoreSeams::installProduct (*store, product)));
            ASSERT_TRUE (receipts::matching (receipts::defaultFolder(), "gate", installed()).has_value());
        }

        ~Scene()
        {
            store = nullptr;
            service = nullptr;
        }

        juce::File installed() const { return vst3.getChildFile (bundle); }

        juce::File package2() const { return data.getChildFile ("packages/gate/2.0.0/ZelvorGate-2.0.0.zip"); }

        void publish2 (const std::vector<ZipEntry>& entries)
        {
            fixtures::writeZip (integration::publishRelease (data, "gate", "2.0.0", "ZelvorGate-2.0.0.zip"), entries);
        }

        /** Updates to 2.0.0 as a job does, after clearing the service's record. */
        juce::Result update()
        {
            service->server().clearRequests();
            sentBefore = service->server().fileBytesSent();
            product.installed = true;
            product.installedVersion = "1.0.0";
            product.latestVersion = "2.0.0";

            return StoreSeams::installProduct (*store, product);
        }

        /** The package requests of the update, and whether each asked for a range. */
        std::vector<bool> packageRequests() const
        {
            std::vector<bool> ranged;

            for (auto& r : service->server().requests())
                if (r.path.rfind ("/files/", 0) == 0)
                    ranged.push_back (r.hasHeader ("Range"));

            return ranged;
        }

        juce::int64 sent() const { return service->server().fileBytesSent() - sentBefore; }

        /** The installed bundle holds exactly these entries' files and folders, with their contents. */
        ::testing::AssertionResult holdsExactly (const std::vector<ZipEntry>& entries) const
        {
            std::map<std::string, std::string> expected;

            for (const auto& e : entries)
            {
                auto name = e.name.substr (bundle.size() + 1);

                if (! name.empty() && name.back() == '/')
                    name.pop_back();

                if (! name.empty())
                    expected[name] = e.type == ZipEntry::Type::file ? e.data : std::string ("<folder>");
            }

            std::map<std::string, std::string> found;

            for (const auto& child : installed().findChildFiles (juce::File::findFilesAndDirectories, true))
            {
                const auto path = child.getRelativePathFrom (installed()).replaceCharacter ('\\', '/').toStdString();

                if (child.isDirectory())
                {
                    found[path] = "<folder>";
                    continue;
                }

                juce::MemoryBlock bytes;
                child.loadFileAsData (bytes);
                found[path] = std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
            }

            // Folders that only hold files are not entries of their own in every zip.
            for (const auto& [path, content] : found)
                if (content == "<folder>" && expected.count (path) == 0)
                    expected[path] = "<folder>";

            if (found == expected)
                return ::testing::AssertionSuccess();

            auto failure = ::testing::AssertionFailure();

            for (const auto& [path, content] : expected)
                if (found.count (path) == 0 || found[path] != content)
                    failure << "missing or different: " << path << "\n";

            for (const auto& [path, content] : found)
                if (expected.count (path) == 0)
                    failure << "not in the package: " << path << "\n";

            return failure;
        }

        juce::String log() const { return sharedDataFolder().getChildFile ("vessa.log").loadFileAsString(); }

        /** The ticket the service hands out now, as JSON. */
        juce::var ticket() const
        {
            http::Request request;
            request.url = service->url ("/api/download/gate");
            request.headers.add ("Authorization: Bearer " + store->getSession().getToken());
            const auto answer = http::fetch (request, 1 << 20);
            return juce::JSON::parse (answer.body.toString());
        }

        juce::String manifestText() const
        {
            http::Request request;
            request.url = ticket()["manifest"]["url"].toString();
            return http::fetch (request, 8 << 20).body.toString();
        }

        ScopedTestHome home;
        juce::File data, vst3 { home.root().getChildFile ("vst3") };
        std::unique_ptr<integration::LocalService> service;
        std::unique_ptr<Store> store;
        Product product;
        juce::int64 sentBefore = 0;
        juce::String statusAtInstall;
    };

    juce::String sha256Of (const juce::String& text)
    {
        Sha256 sha;
        sha.update (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return sha.finish();
    }
}

//==============================================================================
TEST (DeltaUpdate, OnlyTheChangedEntriesAreFetchedAndTheBundleIsTheNewVersion)
{
    // Names beyond ASCII are read in the program's own locale, which its main sets to UTF-8.
    struct LocaleBack
    {
        std::string name;
        ~LocaleBack() { std::setlocale (LC_CTYPE, name.c_str()); }
    } restore { std::setlocale (LC_CTYPE, nullptr) };

    std::setlocale (LC_CTYPE, "C.UTF-8");

    struct Case
    {
        const char* what;
        std::function<void (std::vector<ZipEntry>&)> edit;
    };

    const std::string resources = bundle + "/Contents/Resources/";
    const Case cases[] = {
        { "one file changed", [&] (auto& e) { entryNamed (e, resources + "amostra-3.bin")->data = noise (100, 48 * 1024); } },
        { "one file added", [&] (auto& e) { e.push_back (ZipEntry::file (resources + "nova-pr\xc3\xa9-ajuste.bin", noise (101, 20000))); } },
        { "one file removed", [&] (auto& e) { e.erase (e.begin() + (long) e.size() - 1); } },
        { "a file moved, the same bytes", [&] (auto& e) { entryNamed (e, resources + "amostra-5.bin")->name = resources + "outra/amostra-5.bin"; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scene t;
        ASSERT_NO_FATAL_FAILURE (t.setUp());
        const auto entries = version2 (c.edit);
        t.publish2 (entries);

        ASSERT_TRUE (fixtures::succeeded (t.update()));
        EXPECT_TRUE (t.holdsExactly (entries));
        EXPECT_EQ (fixtures::versionIn (t.installed()), "2.0.0");

        // Only ranges went out, a small share of the package.
        const auto ranged = t.packageRequests();
        EXPECT_FALSE (ranged.empty());
        EXPECT_EQ (std::count (ranged.begin(), ranged.end(), false), 0) << "no whole download";
        EXPECT_LT (t.sent(), t.package2().getSize() / 4);
        EXPECT_TRUE (t.log().contains (utf8 ("atualização parcial")));
        EXPECT_TRUE (t.statusAtInstall.startsWith ("Baixando ")) << t.statusAtInstall;
        EXPECT_TRUE (t.statusAtInstall.endsWith (utf8 (" de ") + formatSize (t.package2().getSize()) + utf8 (" (atualização parcial)")))
            << t.statusAtInstall;

        // The new bundle is Vessa's own, with the package's digest in its receipt.
        const auto receipt = receipts::matching (receipts::defaultFolder(), "gate", t.installed());
        ASSERT_TRUE (receipt.has_value());
        EXPECT_EQ (receipt->version, "2.0.0");
        EXPECT_EQ (receipt->sha256, sha256OfFile (t.package2()));
        EXPECT_FALSE (downloadsFolder().getChildFile ("ZelvorGate-2.0.0.zip.delta.zip.part").exists());
        EXPECT_FALSE (downloadsFolder().getChildFile ("ZelvorGate-2.0.0.zip.delta.part").exists());
    }
}

TEST (DeltaUpdate, WhatCannotBeTrustedEndsInTheWholePackage)
{
    struct Case
    {
        const char* what;
        std::function<void (Scene&)> arrange;
        const char* why; // the reason the log gives
    };

    const std::string changed = bundle + "/Contents/Resources/amostra-3.bin";

    const Case cases[] = {
        { "every file changed",
          [] (Scene&) {}, "a atualização parcial baixaria quase o pacote inteiro" },
        { "the manifest served is not the one the ticket names",
          [] (Scene& t) {
              auto text = t.manifestText().replace ("\"mode\":420", "\"mode\":438");
              t.service->server().setFault ("/manifests/", Fault::withBody (200, text.toStdString(), "application/json"));
          },
          "o manifesto não confere com o SHA-256 do bilhete" },
        { "a manifest, named by the ticket, that lies about a changed file's digest",
          [changed] (Scene& t) {
              auto manifest = juce::JSON::parse (t.manifestText());

              for (auto& e : *manifest["entries"].getArray())
                  if (e["name"].toString() == juce::String (changed))
                      e.getDynamicObject()->setProperty ("sha256", juce::String::repeatedString ("ab", 32));

              const auto text = juce::JSON::toString (manifest, true);
              auto ticket = t.ticket();
              ticket["manifest"].getDynamicObject()->setProperty ("sha256", sha256Of (text));
              ticket["manifest"].getDynamicObject()->setProperty ("size", (juce::int64) text.getNumBytesAsUTF8());
              t.service->server().setFault ("/manifests/", Fault::withBody (200, text.toStdString(), "application/json"));
              t.service->server().setFault ("/api/download/", Fault::withBody (200, juce::JSON::toString (ticket, true).toStdString(),
                                                                                 "application/json"));
          },
          "o arquivo não confere com o manifesto (SHA-256): ZelvorGate.vst3/Contents/Resources/amostra-3.bin" },
        { "a range answered with other bytes",
          [] (Scene& t) { t.service->server().setFault ("/files/", Fault::wrongBytes().times (1)); }, "entrada baixada que não se descompacta" },
        { "a server without ranges",
          [] (Scene& t) { t.service->server().setFault ("/files/", Fault::withoutRanges().times (1)); }, "a loja não atendeu ao pedido parcial (200)" },
        { "no manifest",
          [] (Scene& t) { t.service->server().setFault ("/manifests/", Fault::withStatus (404)); }, "manifesto não recebido (404)" },
        { "a bundle that is not Vessa's (a file of it changed since)",
          [] (Scene& t) {
              t.installed().getChildFile ("Contents/Resources/amostra-7.bin").replaceWithText ("outra coisa");
          },
          "o pacote instalado não tem recibo do Vessa que confira" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scene t;
        ASSERT_NO_FATAL_FAILURE (t.setUp());
        const bool allChanged = juce::String (c.what) == "every file changed";
        const auto entries = version2 ([&] (auto& e) {
            if (allChanged)
                for (auto& entry : e)
                    if (entry.type == ZipEntry::Type::file)
                        entry.data += "!";

            if (! allChanged)
                entryNamed (e, changed)->data = noise (100, 48 * 1024);
        });
        t.publish2 (entries);
        c.arrange (t);

        ASSERT_TRUE (fixtures::succeeded (t.update()));
        EXPECT_TRUE (t.holdsExactly (entries));
        EXPECT_TRUE (t.log().contains (utf8 ("o pacote inteiro será baixado (") + utf8 (c.why))) << t.log();

        // The last package request is the whole file, and it came whole.
        const auto ranged = t.packageRequests();
        ASSERT_FALSE (ranged.empty());
        EXPECT_FALSE (ranged.back());
        EXPECT_GE (t.sent(), t.package2().getSize());
    }
}

TEST (DeltaRanges, NeighboursAreMergedIntoFewRanges)
{
    using delta::Range;

    // Close pieces become one; far ones stay apart until there are too many.
    auto merged = delta::mergedRanges ({ { 100, 199 }, { 0, 49 }, { 60, 99 }, { 10'000'000, 10'000'009 } });
    ASSERT_EQ (merged.size(), 2u);
    EXPECT_EQ (merged[0].first, 0);
    EXPECT_EQ (merged[0].last, 199);
    EXPECT_EQ (merged[1].first, 10'000'000);

    std::vector<Range> many;

    for (juce::int64 i = 0; i < 1000; ++i)
        many.push_back ({ i * 1'000'000, i * 1'000'000 + 9 });

    merged = delta::mergedRanges (many, 32);
    EXPECT_LE (merged.size(), 32u);
    EXPECT_EQ (merged.front().first, 0);
    EXPECT_EQ (merged.back().last, 999 * 1'000'000 + 9);

    EXPECT_EQ (delta::partialStatus (4'404'019, 314'572'800), utf8 ("Baixando 4,2 MB de 300,0 MB (atualização parcial)"));
}
