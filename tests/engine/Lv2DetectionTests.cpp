/*
 * Checks how the version of an installed LV2 bundle is found and how it joins the rest of a
 * product's state. The first tests pass bundles, mostly small Turtle ones written into a
 * ScopedTestHome, to readLv2Version, which goes from manifest.ttl to the data file the manifest
 * points to and gives "?" where it finds no usable version. The later ones build on that answer:
 * detectProducts sets it beside the VST3 bundle, a receipt stands in where the bundle states none,
 * and the catalogue's three-part versions are turned into LV2's two-part ones for comparing.
 */
#include "common/TestSupport.h"
#include "platform/Platform.h"
#include "store/CatalogueFiles.h"
#include "store/Detection.h"
#include "store/InstallReceipts.h"
#include "store/Lv2Detection.h"
#include "store/Versions.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    // Put at the head of each Turtle file written here, since prefix names hold only within the
    // document that declares them; without it lv2:minorVersion would not resolve.
    const char* const prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

    /** A bundle whose manifest names <urn:test:gate> and points to gate.ttl. */
    juce::File writeBundle (const juce::File& folder, const juce::String& manifestBody, const juce::String& dataBody = {})
    {
        folder.createDirectory();
        folder.getChildFile ("manifest.ttl").replaceWithText (prefixes + manifestBody);

        // With no data body gate.ttl is not created, which leaves its name free for a link and
        // lets the manifest point to a missing file.
        if (dataBody.isNotEmpty())
            folder.getChildFile ("gate.ttl").replaceWithText (prefixes + dataBody);

        return folder;
    }

    // The relative <gate.ttl> resolves against the manifest's own place, so the same text serves
    // bundles in different folders. gate.so is only named: no test creates it.
    const char* const namedGate = "<urn:test:gate> a lv2:Plugin ; lv2:binary <gate.so> ; rdfs:seeAlso <gate.ttl> .\n";

    Product lv2Plugin (const juce::String& latest = "1.4.8")
    {
        Product p;
        p.slug = "gate";
        p.kind = "plugin";
        p.bundle = "Gate.vst3";
        p.lv2Bundle = "gate.lv2";
        p.latestVersion = latest;
        return p;
    }
}

#if ! JUCE_WINDOWS
// The reference: a real bundle Debian ships, read as hosts read it.
TEST (Lv2Detection, AVersionOfARealDebianBundle)
{
    const juce::File shipped ("/usr/lib/lv2/DragonflyRoomReverb.lv2");

    if (! shipped.isDirectory())
        GTEST_SKIP() << "dragonfly-reverb-lv2 is not installed (tools/apt-packages.txt lists it)";

    const auto version = readLv2Version (shipped);
    EXPECT_EQ (version.text(), "4.8");
    EXPECT_FALSE (version.isDevelopment());
}
#endif

TEST (Lv2Detection, TheVersionOfThePluginTheManifestNames)
{
    ScopedTestHome home;

    struct Case
    {
        const char* what;
        juce::String manifest, data;
        const char* version;
        bool development;
    };

    const juce::String gateIn (namedGate);
    // The text is minor.micro, and only the minor is indispensable: a minor 6 alone gives 6.0, a
    // micro 6 alone gives "?". An odd number in either place, or a minor of 0 as in 0.2, marks a
    // development version. Statements read before a syntax error still count, so the broken file
    // gives 2.6.
    const Case cases[] = {
        { "in the data file", gateIn, "<urn:test:gate> lv2:minorVersion 4 ; lv2:microVersion 10 .", "4.10", false },
        { "in the manifest", gateIn + "<urn:test:gate> lv2:minorVersion 2 ; lv2:microVersion 0 .", {}, "2.0", false },
        { "an odd minor", gateIn, "<urn:test:gate> lv2:minorVersion 3 ; lv2:microVersion 0 .", "3.0", true },
        { "an odd micro", gateIn, "<urn:test:gate> lv2:minorVersion 4 ; lv2:microVersion 9 .", "4.9", true },
        { "minor zero", gateIn, "<urn:test:gate> lv2:minorVersion 0 ; lv2:microVersion 2 .", "0.2", true },
        { "a minor alone", gateIn, "<urn:test:gate> lv2:minorVersion 6 .", "6.0", false },
        { "a micro alone", gateIn, "<urn:test:gate> lv2:microVersion 6 .", "?", false },
        { "none", gateIn, "<urn:test:gate> lv2:symbol \"gate\" .", "?", false },
        { "another subject's", gateIn, "<urn:test:other> lv2:minorVersion 4 ; lv2:microVersion 2 .", "?", false },
        { "the first plug-in's",
          gateIn + "<urn:test:second> a lv2:Plugin ; lv2:minorVersion 8 ; lv2:microVersion 8 .",
          "<urn:test:gate> lv2:minorVersion 2 ; lv2:microVersion 4 .", "2.4", false },
        { "relative names", "<gate#p> a lv2:Plugin ; rdfs:seeAlso <gate.ttl> .",
          "<gate#p> lv2:minorVersion 2 ; lv2:microVersion 2 .", "2.2", false },
        { "not a number", gateIn, "<urn:test:gate> lv2:minorVersion \"two\" ; lv2:microVersion 2 .", "?", false },
        { "broken Turtle after the statements", gateIn, "<urn:test:gate> lv2:minorVersion 2 ; lv2:microVersion 6 .\n<a> <b> ((( ",
          "2.6", false },
        { "no plug-in", "<urn:test:gate> rdfs:seeAlso <gate.ttl> .", "<urn:test:gate> lv2:minorVersion 2 .", "?", false },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        // A fresh folder for each case, b0.lv2, b1.lv2 and so on, so that a case without data does
        // not find the gate.ttl of the one before.
        const auto bundle = writeBundle (home.root().getChildFile ("b" + juce::String (n++) + ".lv2"), c.manifest, c.data);
        const auto version = readLv2Version (bundle);
        EXPECT_EQ (version.text(), c.version) << c.what;
        EXPECT_EQ (version.isDevelopment(), c.development) << c.what;
    }
}

#if ! JUCE_WINDOWS
TEST (Lv2Detection, ReadsNothingThroughALinkOrOutsideTheBundle)
{
    ScopedTestHome home;
    const auto elsewhere = home.root().getChildFile ("elsewhere");
    elsewhere.createDirectory();
    // The file outside states a full version, so a link or address that is followed to it would
    // show as 2.0 instead of "?".
    elsewhere.getChildFile ("gate.ttl").replaceWithText (juce::String (prefixes) + "<urn:test:gate> lv2:minorVersion 2 ; lv2:microVersion 0 .");
    const auto outsideUri = juce::URL (elsewhere.getChildFile ("gate.ttl")).toString (false);

    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File&)> make;
    };

    const Case cases[] = {
        { "a data file that is a link", [&] (const juce::File& b) {
              writeBundle (b, namedGate);
              elsewhere.getChildFile ("gate.ttl").createSymbolicLink (b.getChildFile ("gate.ttl"), true);
              return b; } },
        { "a manifest that is a link", [&] (const juce::File& b) {
              b.createDirectory();
              elsewhere.getChildFile ("manifest.ttl").replaceWithText (juce::String (prefixes) + namedGate);
              elsewhere.getChildFile ("manifest.ttl").createSymbolicLink (b.getChildFile ("manifest.ttl"), true);
              // The data file is real and states a minor version, so a followed manifest link
              // would give 2.0; the link alone accounts for the "?".
              b.getChildFile ("gate.ttl").replaceWithText (juce::String (prefixes) + "<urn:test:gate> lv2:minorVersion 2 .");
              return b; } },
        { "a data file below a linked folder", [&] (const juce::File& b) {
              writeBundle (b, "<urn:test:gate> a lv2:Plugin ; rdfs:seeAlso <sub/gate.ttl> .");
              elsewhere.createSymbolicLink (b.getChildFile ("sub"), true);
              return b; } },
        { "a bundle that is a link", [&] (const juce::File& b) {
              // The target would read as 2.0 by its own path; only b, the link to it, is handed to
              // the reader.
              const auto real = writeBundle (home.root().getChildFile ("real.lv2"), namedGate,
                                             "<urn:test:gate> lv2:minorVersion 2 .");
              real.createSymbolicLink (b, true);
              return b; } },
        { "a data file up and out", [&] (const juce::File& b) {
              // From l4.lv2, ".." leads to the test home, where elsewhere/gate.ttl does exist: the
              // "?" is not due to a missing file.
              return writeBundle (b, "<urn:test:gate> a lv2:Plugin ; rdfs:seeAlso <../elsewhere/gate.ttl> ."); } },
        { "a data file by its full address elsewhere", [&] (const juce::File& b) {
              return writeBundle (b, "<urn:test:gate> a lv2:Plugin ; rdfs:seeAlso <" + outsideUri + "> ."); } },
    };

    int n = 0;

    for (const auto& c : cases)
        EXPECT_EQ (readLv2Version (c.make (home.root().getChildFile ("l" + juce::String (n++) + ".lv2"))).text(), "?") << c.what;

    // A data file in a real folder below the bundle is read.
    const auto below = writeBundle (home.root().getChildFile ("below.lv2"), "<urn:test:gate> a lv2:Plugin ; rdfs:seeAlso <sub/gate%20x.ttl> .");
    below.getChildFile ("sub").createDirectory();
    // The manifest says gate%20x.ttl, so the escape must be decoded to a space before the file is
    // looked up.
    below.getChildFile ("sub/gate x.ttl").replaceWithText (juce::String (prefixes) + "<urn:test:gate> lv2:minorVersion 2 ; lv2:microVersion 8 .");
    EXPECT_EQ (readLv2Version (below).text(), "2.8");
}
#endif

TEST (Lv2Detection, AFileTooLargeOrTooDeepIsNotRead)
{
    ScopedTestHome home;

    // Past the size cap, the data file is not read, however well it states a version.
    juce::String padding;
    // A Turtle comment line three bytes longer than the cap, put after the statements: the file
    // stays well formed, so its size is the only reason for the "?".
    padding << "# " << juce::String::repeatedString ("x", (int) lv2caps::turtleFile) << "\n";
    const auto large = writeBundle (home.root().getChildFile ("large.lv2"), namedGate,
                                    "<urn:test:gate> lv2:minorVersion 2 ; lv2:microVersion 0 .\n" + padding);
    EXPECT_EQ (readLv2Version (large).text(), "?");

    // serd descends into each blank node on the stack: nested deeper than the limit allows,
    // the file is not handed to it (this depth overflows a thread's stack inside serd).
    const auto deep = writeBundle (home.root().getChildFile ("deep.lv2"), namedGate,
                                   "<urn:test:gate> lv2:minorVersion 2 ; lv2:microVersion 0 .\n<urn:test:x> <urn:test:p> "
                                       + juce::String::repeatedString ("[ <urn:test:p> ", 200000));
    // The brackets are never closed, but that alone would not give "?": a syntax error after the
    // version leaves the version standing, as the broken case above shows. The depth check has to
    // stop the file before it is parsed.
    EXPECT_EQ (readLv2Version (deep).text(), "?");

    // Within the limit it is read, and the version found.
    const auto nested = writeBundle (home.root().getChildFile ("nested.lv2"), namedGate,
                                     "<urn:test:gate> lv2:minorVersion 2 ; lv2:microVersion 0 .\n<urn:test:x> <urn:test:p> "
                                         + juce::String::repeatedString ("[ <urn:test:p> ", lv2caps::turtleNestingLimit - 1)
                                         + "<urn:test:y>" + juce::String::repeatedString (" ]", lv2caps::turtleNestingLimit - 1)
                                         + " .");
    EXPECT_EQ (readLv2Version (nested).text(), "2.0");
}

TEST (Lv2Detection, ProductsFindTheirLv2BundleBesideTheVst3One)
{
    ScopedTestHome home;
    const auto vst3 = home.root().getChildFile ("vst3");
    vst3.createDirectory();
    const Lv2Folders folders { home.userLv2(), { home.systemLv2() } };
    const auto receiptsFolder = receipts::defaultFolder();
    const juce::String release ("<urn:test:gate> lv2:minorVersion 4 ; lv2:microVersion 8 .");

    // LV2 only, in the user's folder: installed, with the LV2 version.
    writeBundle (home.userLv2().getChildFile ("gate.lv2"), namedGate, release);
    std::vector<Product> products { lv2Plugin ("1.4.8") };
    detectProducts (products, {}, vst3, home.root(), {}, receiptsFolder, &folders);
    auto& p = products[0];
    EXPECT_TRUE (p.installed);
    EXPECT_FALSE (p.vst3.installed);
    EXPECT_TRUE (p.lv2.installed);
    EXPECT_EQ (p.lv2.version, "4.8");
    EXPECT_EQ (p.installedVersion, "4.8");
    EXPECT_EQ (p.lv2.location, home.userLv2().getChildFile ("gate.lv2").getFullPathName());
    EXPECT_FALSE (p.lv2.systemWide);
    EXPECT_FALSE (p.hasUpdate()) << "4.8 is the LV2 numbering of 1.4.8";

    // 1.4.10 becomes 4.10 for the comparison, and 10 is above 8 as a number, though as text 4.10
    // would sort before 4.8.
    p.latestVersion = "1.4.10";
    EXPECT_TRUE (p.hasUpdate());

    // Both: the product's fields are the VST3 bundle's; either format being older is an update.
    vst3.getChildFile ("Gate.vst3/Contents/Resources").createDirectory();
    vst3.getChildFile ("Gate.vst3/Contents/Resources/moduleinfo.json").replaceWithText (R"({ "Version": "1.4.10" })");
    detectProducts (products, {}, vst3, home.root(), {}, receiptsFolder, &folders);
    EXPECT_TRUE (p.vst3.installed);
    EXPECT_EQ (p.installedVersion, "1.4.10");
    EXPECT_EQ (p.lv2.version, "4.8");
    // The VST3 bundle equals the latest 1.4.10, so the update can only come from the LV2 side, 4.8
    // against 4.10.
    EXPECT_TRUE (p.hasUpdate()) << "the LV2 bundle is older";

    // Now the VST3 bundle is ahead of the catalogue and the LV2 one is level with it; being ahead
    // is no update.
    p.latestVersion = "1.4.8";
    EXPECT_FALSE (p.hasUpdate());

    // Only in the machine's folder: found there, read only.
    home.userLv2().getChildFile ("gate.lv2").deleteRecursively();
    // With a VST3 bundle left, the product's fields would be that bundle's, and systemWide would
    // not speak for the LV2 one.
    vst3.getChildFile ("Gate.vst3").deleteRecursively();
    writeBundle (home.systemLv2().getChildFile ("gate.lv2"), namedGate, release);
    detectProducts (products, {}, vst3, home.root(), {}, receiptsFolder, &folders);
    EXPECT_TRUE (p.installed);
    EXPECT_TRUE (p.lv2.systemWide);
    EXPECT_TRUE (p.systemWide);

    // The platform's folders are the same ones the test home points to.
    detectProducts (products, {}, vst3, home.root(), {}, receiptsFolder);
    EXPECT_TRUE (p.lv2.systemWide);
    EXPECT_EQ (p.lv2.location, home.systemLv2().getChildFile ("gate.lv2").getFullPathName());

    // A product without an LV2 bundle never looks there.
    auto vst3Only = lv2Plugin();
    // gate.lv2 still stands in the machine's folder, so finding nothing here shows that the empty
    // name prevents the search.
    vst3Only.lv2Bundle.clear();
    products = { vst3Only };
    detectProducts (products, {}, vst3, home.root(), {}, receiptsFolder, &folders);
    EXPECT_FALSE (products[0].installed);
    EXPECT_FALSE (products[0].lv2.installed);
}

TEST (Lv2Detection, ABundleWithoutAVersionTakesItsReceipts)
{
    ScopedTestHome home;
    const auto bundle = writeBundle (home.userLv2().getChildFile ("gate.lv2"), namedGate, "<urn:test:gate> lv2:symbol \"g\" .");

    receipts::Receipt receipt;
    receipt.slug = lv2ReceiptKey ("gate");
    receipt.bundle = "gate.lv2";
    receipt.path = bundle.getFullPathName();
    // The receipt holds the catalogue's 1.4.8; the reader hands it back in LV2 form, 4.8.
    receipt.version = "1.4.8";
    // Taken once the files are in place; rewriting gate.ttl below leaves this value behind, and
    // the receipt, though still on disk, no longer counts.
    receipt.fingerprint = receipts::fingerprintOf (bundle);
    ASSERT_TRUE (receipts::write (receipts::defaultFolder(), receipt));

    EXPECT_EQ (readInstalledLv2 (bundle, "gate", receipts::defaultFolder()).version, "4.8");

    // Changed since, the bundle no longer matches its receipt.
    bundle.getChildFile ("gate.ttl").replaceWithText (juce::String (prefixes) + "<urn:test:gate> lv2:symbol \"changed\" .");
    EXPECT_EQ (readInstalledLv2 (bundle, "gate", receipts::defaultFolder()).version, "?");
}

TEST (Lv2Detection, TheCatalogueFieldNamesAPlainLv2Folder)
{
    struct Case
    {
        const char* kind;
        const char* lv2;
        const char* expected;
    };

    // A usable name ends in .lv2, has something before that and no path in it, and belongs to a
    // plugin: an app's is dropped even when well formed. What fails gives an empty name.
    const Case cases[] = {
        { "plugin", "gate.lv2", "gate.lv2" },
        { "plugin", "", "" },
        { "plugin", "gate.vst3", "" },
        { "plugin", ".lv2", "" },
        { "plugin", "../gate.lv2", "" },
        { "plugin", "a/gate.lv2", "" },
        { "app", "gate.lv2", "" },
    };

    for (const auto& c : cases)
    {
        // juce::var counts references to the object, so the bare new needs no delete once it is
        // wrapped.
        auto* item = new juce::DynamicObject();
        item->setProperty ("slug", "gate");
        item->setProperty ("kind", c.kind);
        item->setProperty ("bundle", "Gate.vst3");
        item->setProperty ("lv2_bundle", c.lv2);
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("products", juce::Array<juce::var> { juce::var (item) });

        const auto products = catalogue::readProducts (juce::var (answer), true);
        ASSERT_EQ (products.size(), 1u) << c.lv2 << ": the product stays, VST3 only at worst";
        EXPECT_EQ (products[0].lv2Bundle, c.expected) << c.lv2;
    }
}

TEST (Lv2Detection, TheLv2NumberingOfACatalogueVersion)
{
    // The first number is dropped, a missing third one counts as 0 and a suffix is cut: 2.6 gives
    // 6.0, 1.2.0-beta gives 2.0.
    EXPECT_EQ (lv2FormOfVersion ("1.4.8"), "4.8");
    EXPECT_EQ (lv2FormOfVersion ("3.4.10"), "4.10");
    EXPECT_EQ (lv2FormOfVersion ("2.6"), "6.0");
    EXPECT_EQ (lv2FormOfVersion ("1.2.0-beta"), "2.0");
    EXPECT_TRUE (lv2ReleaseIsNewer ("1.4.10", "4.8"));
    EXPECT_FALSE (lv2ReleaseIsNewer ("1.4.8", "4.10"));
    EXPECT_FALSE (lv2ReleaseIsNewer ("1.4.8", "4.8"));
    // An unknown installed version counts as older than a release, while an empty catalogue
    // version offers nothing newer.
    EXPECT_TRUE (lv2ReleaseIsNewer ("1.4.8", "?"));
    EXPECT_FALSE (lv2ReleaseIsNewer ("", "4.8"));
}
