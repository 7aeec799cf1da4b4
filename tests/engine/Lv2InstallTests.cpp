#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
#include "store/Detection.h"
#include "store/Lv2Detection.h"
#include "store/Versions.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    /** The entries of gate.lv2 at this catalogue version: its manifest names the plug-in,
        its data file states the LV2 numbering of the version. */
    std::vector<fixtures::ZipEntry> lv2Entries (const std::string& version)
    {
        const auto lv2 = lv2FormOfVersion (version).toStdString();
        const auto dot = lv2.find ('.');
        const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                     "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

        return { fixtures::ZipEntry::folder ("gate.lv2/"),
                 fixtures::ZipEntry::file ("gate.lv2/manifest.ttl",
                                           prefixes + "<urn:test:gate> a lv2:Plugin ; lv2:binary <gate.so> ; rdfs:seeAlso <gate.ttl> .\n"),
                 fixtures::ZipEntry::file ("gate.lv2/gate.ttl", prefixes + "<urn:test:gate> lv2:minorVersion " + lv2.substr (0, dot)
                                                                    + " ; lv2:microVersion " + lv2.substr (dot + 1) + " .\n"),
                 fixtures::ZipEntry::file ("gate.lv2/gate.so", "\x7f" "ELF lv2 code " + version + std::string (4096, 'y'), 0755) };
    }

    /** A package of both bundles (or of one). */
    juce::File package (const std::string& version, bool withVst3 = true, bool withLv2 = true)
    {
        std::vector<fixtures::ZipEntry> entries;

        if (withVst3)
            entries = fixtures::bundleEntries ("Gate.vst3", version);

        if (withLv2)
            for (auto& e : lv2Entries (version))
                entries.push_back (e);

        const auto file = cacheFolder().getChildFile ("downloads/gate-" + juce::String (version) + ".zip");
        fixtures::writeZip (file, entries);
        return file;
    }

    Product gate()
    {
        Product p;
        p.slug = "gate";
        p.name = "Gate";
        p.kind = "plugin";
        p.bundle = "Gate.vst3";
        p.lv2Bundle = "gate.lv2";
        p.package = "zip";
        return p;
    }

    struct Lv2Install : public ::testing::Test
    {
        static Store::Options unsaved()
        {
            Store::Options options;
            options.saveSettings = false;
            return options;
        }

        ScopedTestHome home;
        Store store { unsaved() };
        juce::File vst3 { home.root().getChildFile ("vst3") };

        void SetUp() override
        {
            store.getSettings().setVst3Dir (vst3);
            store.getSettings().setKeepBackup (true);
        }

        juce::File vst3Bundle() const { return vst3.getChildFile ("Gate.vst3"); }
        juce::File lv2Bundle() const  { return home.userLv2().getChildFile ("gate.lv2"); }

        /** The product as detection finds it now. */
        Product detected() const
        {
            std::vector<Product> list { gate() };
            detectProducts (list, {}, vst3, {}, {}, receipts::defaultFolder());
            return list[0];
        }

        juce::Result install (const std::string& version, Product p = gate())
        {
            return StoreSeams::installPackage (store, p, package (version), version);
        }

        /** What the disk holds: "VST3 version / LV2 version", "-" for a missing format. */
        std::string state() const
        {
            const auto p = detected();
            return (p.vst3.installed ? p.vst3.version.toStdString() : std::string ("-")) + " / "
                 + (p.lv2.installed ? p.lv2.version.toStdString() : std::string ("-"));
        }
    };
}

TEST_F (Lv2Install, BothFormatsInstallUpdateAndGoTogether)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.4.8")));
    EXPECT_EQ (state(), "1.4.8 / 4.8");
    EXPECT_TRUE (receipts::matching (receipts::defaultFolder(), lv2ReceiptKey ("gate"), lv2Bundle()).has_value());
    EXPECT_EQ (receipts::read (receipts::defaultFolder(), lv2ReceiptKey ("gate"))->version, "1.4.8");

    // Nothing but the bundle is left in the LV2 folder: no staging, nothing set aside.
    EXPECT_EQ (home.userLv2().findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false).size(), 1);
    EXPECT_EQ (fixtures::listTree (home.userLv2()).front(), "gate.lv2");
    EXPECT_FALSE (home.userLv2().getChildFile (".zlv-aside").exists());

    // The update replaces both and keeps both earlier bundles, each under its own receipt key.
    ASSERT_TRUE (fixtures::succeeded (install ("1.4.10", detected())));
    EXPECT_EQ (state(), "1.4.10 / 4.10");
    const auto backups = sharedDataFolder().getChildFile ("backup");
    EXPECT_EQ (fixtures::versionIn (backups.getChildFile ("gate/Gate.vst3")), "1.4.8");
    EXPECT_EQ (readLv2Version (backups.getChildFile (lv2ReceiptKey ("gate") + "/gate.lv2")).text(), "4.8");
    EXPECT_EQ (fixtures::listTree (home.userLv2()),
               (std::vector<std::string> { "gate.lv2", "gate.lv2/gate.so", "gate.lv2/gate.ttl", "gate.lv2/manifest.ttl" }));

    // The removal takes both out, and both receipts.
    ASSERT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, detected())));
    EXPECT_EQ (state(), "- / -");
    EXPECT_FALSE (receipts::read (receipts::defaultFolder(), lv2ReceiptKey ("gate")).has_value());
    EXPECT_FALSE (receipts::read (receipts::defaultFolder(), "gate").has_value());
    EXPECT_TRUE (fixtures::listTree (home.userLv2()).empty() || fixtures::listTree (home.userLv2()) == std::vector<std::string> { ".zlv-aside" });
}

TEST_F (Lv2Install, TheFormatsChosenAreTheOnesInstalled)
{
    struct Case
    {
        PluginFormats formats;
        bool hasLv2;
        const char* expected;
    };

    const Case cases[] = {
        { PluginFormats::vst3AndLv2, true, "1.4.8 / 4.8" },
        { PluginFormats::vst3Only, true, "1.4.8 / -" },
        { PluginFormats::lv2Only, true, "- / 4.8" },
        { PluginFormats::lv2Only, false, "1.4.8 / -" }, // a product without LV2: as ever
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (pluginFormats::key (c.formats).toStdString() + (c.hasLv2 ? "" : ", VST3 only"));
        store.getSettings().setPluginFormats (c.formats);
        auto p = gate();

        if (! c.hasLv2)
            p.lv2Bundle.clear();

        ASSERT_TRUE (fixtures::succeeded (install ("1.4.8", p)));
        EXPECT_EQ (state(), c.expected);
        EXPECT_FALSE (cacheFolder().getChildFile ("downloads/gate-1.4.8.zip").exists()) << "the package goes once both are in";
        ASSERT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, detected())));
        ASSERT_EQ (state(), "- / -");
    }

    // An update keeps a format already there even when the settings no longer choose it.
    store.getSettings().setPluginFormats (PluginFormats::vst3AndLv2);
    ASSERT_TRUE (fixtures::succeeded (install ("1.4.8")));
    store.getSettings().setPluginFormats (PluginFormats::vst3Only);
    ASSERT_TRUE (fixtures::succeeded (install ("1.4.10", detected())));
    EXPECT_EQ (state(), "1.4.10 / 4.10");
}

TEST_F (Lv2Install, WhenOneFormatFailsNeitherIsChanged)
{
    // A first install whose package lacks the LV2 bundle leaves no VST3 bundle either.
    EXPECT_EQ (StoreSeams::installPackage (store, gate(), package ("1.4.8", true, false), "1.4.8").getErrorMessage(),
               utf8 ("O pacote não contém gate.lv2"));
    EXPECT_EQ (state(), "- / -");
    EXPECT_FALSE (receipts::read (receipts::defaultFolder(), "gate").has_value());

    ASSERT_TRUE (fixtures::succeeded (install ("1.4.8")));
    const auto vst3Files = receipts::read (receipts::defaultFolder(), "gate")->files;

    // An update whose LV2 bundle is held by a host: the VST3 bundle goes back, with its receipt.
    {
        // Under Wine a file only mapped shows no hold (see PackageInstall.BundleInUseIsLeftAlone): there it is kept open.
        fixtures::FileHolder host (lv2Bundle().getChildFile ("gate.so"), testing_support::runsUnderWine() ? fixtures::FileHolder::How::open
                                                                                                          : fixtures::FileHolder::How::mapped);
        ASSERT_TRUE (host.isReady());
        const auto file = package ("1.4.10");
        EXPECT_EQ (StoreSeams::installPackage (store, detected(), file, "1.4.10").getErrorMessage(), inUseMessage ("Gate"));
        EXPECT_EQ (state(), "1.4.8 / 4.8");
        EXPECT_TRUE (receipts::matching (receipts::defaultFolder(), "gate", vst3Bundle()).has_value());
        EXPECT_EQ (receipts::read (receipts::defaultFolder(), "gate")->version, "1.4.8");
        EXPECT_TRUE (file.existsAsFile()) << "kept for another try";
        EXPECT_FALSE (sharedDataFolder().getChildFile ("backup/gate").exists()) << "nothing went to the backups";

        // Nor does a removal take the VST3 bundle while the LV2 one is held.
        EXPECT_EQ (StoreSeams::removeProduct (store, detected()).getErrorMessage(), inUseMessage ("Gate"));
        EXPECT_EQ (state(), "1.4.8 / 4.8");
    }

    // A later update whose package lacks the LV2 bundle: the same.
    EXPECT_EQ (StoreSeams::installPackage (store, detected(), package ("1.4.10", true, false), "1.4.10").getErrorMessage(),
               utf8 ("O pacote não contém gate.lv2"));
    EXPECT_EQ (state(), "1.4.8 / 4.8");
    EXPECT_TRUE (receipts::filesMatch (vst3Files, vst3Bundle()));

    ASSERT_TRUE (fixtures::succeeded (install ("1.4.10", detected())));
    EXPECT_EQ (state(), "1.4.10 / 4.10");
}

TEST_F (Lv2Install, AnLv2BundleSetAsideIsPutBackAtTheNextStart)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.4.8")));

    // As a run stopped between the two renames leaves it: the bundle out of the hosts' sight.
    const auto aside = home.userLv2().getChildFile (".zlv-aside");
    ASSERT_TRUE (aside.createDirectory());
    ASSERT_TRUE (lv2Bundle().moveFileTo (aside.getChildFile ("gate.lv2.zlv-old")));

    {
        Store next { unsaved() };
    }

    EXPECT_EQ (readLv2Version (lv2Bundle()).text(), "4.8");
}
