/*
 * Builds bundles, desktop entries and receipts in a test home and checks what detection makes of
 * them, from the text readers up to detectProducts and a Store. Plug-ins are found by their bundle
 * folder, applications by an uninstall entry and failing that by their executable, and
 * detectProducts writes the result into the products it is given. A Store does this on a
 * background task, so those tests call setProducts, then detectInstalled, and pump messages until
 * the detecting flag clears before they read the result. The parts about desktop entries and
 * system plug-in folders are left out on Windows.
 */
#include "common/TestSupport.h"
#include "platform/Platform.h"
#if ! JUCE_WINDOWS
 #include "platform/linux/InstalledApplications.h"
#endif
#include "store/Detection.h"
#include "store/InstallReceipts.h"
#include "store/Store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#if ! JUCE_WINDOWS
#include <sys/resource.h>
#include <unistd.h>
#endif

using testing_support::ScopedTestHome;

namespace
{
    // The slug comes from the bundle, so the receipt test can name its receipt "p-Bare.vst3" and
    // have it match this product.
    Product plugin (const juce::String& bundle, const juce::String& latest = "1.0.0")
    {
        Product p;
        p.slug = "p-" + bundle;
        p.kind = "plugin";
        p.bundle = bundle;
        p.latestVersion = latest;
        return p;
    }

    // The latest version is fixed at 1.0.0, so an application found with the unknown version "?"
    // counts as having an update.
    Product application (const juce::String& bundle)
    {
        Product p;
        p.slug = "a-" + bundle;
        p.kind = "app";
        p.bundle = bundle;
        p.latestVersion = "1.0.0";
        return p;
    }

    // Creating the parent folders also creates the bundle itself, so one call is enough to make a
    // plug-in that detection finds.
    void writeModuleInfo (const juce::File& bundle, const juce::String& text)
    {
        auto file = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }

#if ! JUCE_WINDOWS
    // The file name may hold a subfolder, as in "vendor/synth.desktop", which is why the parent is
    // created and not just the folder passed in.
    juce::File writeDesktopEntry (const juce::File& folder, const juce::String& fileName, const juce::String& text)
    {
        auto file = folder.getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    // The name also goes into the uninstall command, so "Rack" yields "/opt/Rack/uninstall
    // --quiet", which the Store test looks for later.
    juce::String entryText (const juce::String& name, const juce::String& version, const juce::String& extra = {})
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nX-DisplayVersion=" + version
               + "\nX-UninstallString=/opt/" + name + "/uninstall --quiet\n" + extra;
    }
#endif
}

TEST (Detection, ModuleInfoVersionIsATextSearch)
{
    ScopedTestHome home;
    auto bundle = home.root().getChildFile ("B.vst3");

    struct Case
    {
        const char* file;
        const char* expected;
    };

    // The two failures differ: "?" means the quoted key was not found, an empty result means the
    // key was there but no quoted text came after it. In the "SDK Version" row the number 3 has no
    // quotes, so the next quoted text is the following key, and that is what comes back.
    const Case cases[] = {
        { R"({ "Name": "Gate", "Version": "1.4.2", "Vendor": "Z" })", "1.4.2" },
        { R"({"Version":"2.0.0-beta"})", "2.0.0-beta" },
        { R"({ "Version" : " 1.2 " })", " 1.2 " },                        // no trimming
        { R"({ "Version": 3, "SDK Version": "3.7.8" })", "SDK Version" }, // the next literal, whatever it is
        { R"({ "Name": "Gate" })", "?" },
        { R"({ "version": "1.0" })", "?" }, // case-sensitive
        { R"({ "Version": 3 })", "" },      // no quote follows
        { R"({ "Version": "1.0)", "1.0" },  // unterminated: to the end
    };

    for (auto& c : cases)
    {
        writeModuleInfo (bundle, c.file);
        EXPECT_EQ (readModuleInfoVersion (bundle), juce::String (c.expected)) << c.file;
    }

    bundle.getChildFile ("Contents/Resources/moduleinfo.json").deleteFile();
    EXPECT_EQ (readModuleInfoVersion (bundle), "?") << "a missing file reads as empty";
}

TEST (Detection, ModuleInfoIsReadOnlyAsFarAsItsHead)
{
    ScopedTestHome home;
    auto bundle = home.root().getChildFile ("B.vst3");
    auto file = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    file.getParentDirectory().createDirectory();

    // A sparse file stands in for a file of any size: the first 64 KiB hold the version,
    // then 3 GiB of nothing; a reader that wanted more than the head would hold gigabytes.
    // (A FIFO, which once stood in for it, is refused whole as no file at all.)
#if ! JUCE_WINDOWS
    std::string head = "{ \"Version\": \"2.5.0\", \"Name\": \"";
    // Fills the head to exactly the limit, inside a Name string that never closes. The version
    // lies at the very start, so the head alone is enough to find it.
    head.resize ((size_t) moduleInfoReadLimit, 'x');
    ASSERT_TRUE (file.replaceWithData (head.data(), head.size()));
    // Growing a file with truncate leaves a hole that reads as zeros, so the 3 GiB take up next to
    // no disk space.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), 3LL << 30), 0);

    struct rusage before {}, after {};
    getrusage (RUSAGE_SELF, &before);
    const auto version = readModuleInfoVersion (bundle);
    getrusage (RUSAGE_SELF, &after);

    EXPECT_EQ (version, "2.5.0");
    // ru_maxrss is the peak resident size, in kilobytes on Linux, so the bound is 100 MiB. As a
    // peak it never falls, and a large buffer still shows here even when it was freed before the
    // second getrusage call.
    EXPECT_LT (after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "read past the first 64 KiB";
#endif

    // A character cut by the limit is dropped, not read as Windows-1252 with the rest.
    file.deleteFile();
    auto text = juce::String::fromUTF8 ("{ \"Version\": \"1.0-\xc3\xa9\", \"Name\": \"");
    // Padding counts characters, but the accented letter in the version takes two bytes, so limit
    // - 2 characters are limit - 1 bytes. The next accented letter then starts on the last byte
    // inside the limit and ends on the first byte beyond it. The tail adds four bytes of letters
    // and three of punctuation, which gives the limit + 6 checked below.
    text = text.paddedRight ('x', moduleInfoReadLimit - 2) + juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9\" }");
    ASSERT_TRUE (file.replaceWithText (text));
    ASSERT_EQ (file.getSize(), moduleInfoReadLimit + 6);
    // The whole letter in the version shows that the cut one at the end did not change how the
    // rest was decoded. Read as Windows-1252, its two bytes would come out as two characters.
    EXPECT_EQ (readModuleInfoVersion (bundle), juce::String::fromUTF8 ("1.0-\xc3\xa9"));
}

TEST (Detection, PluginsByTheirBundleFolder)
{
    ScopedTestHome home;
    auto vst3 = home.root().getChildFile ("vst3");

    writeModuleInfo (vst3.getChildFile ("Gate.vst3"), R"({ "Version": "1.4.2" })");
    vst3.getChildFile ("Bare.vst3").createDirectory();
    vst3.getChildFile ("File.vst3").replaceWithText ("not a bundle");
    home.root().getChildFile ("Outside.vst3").createDirectory();

    // Gate.vst3 is listed twice with different latest versions, so one bundle on disk must serve
    // both products: 1.4.2 is up to date and 1.5 is an update.
    std::vector<Product> products { plugin ("Gate.vst3", "1.4.2"), plugin ("Bare.vst3", "0.0.1"), plugin ("File.vst3"),
                                    plugin ("Missing.vst3"), plugin ("Gate.vst3", "1.5") };

    detectProducts (products, {}, vst3, home.root());

    EXPECT_TRUE (products[0].installed);
    EXPECT_EQ (products[0].installedVersion, "1.4.2");
    EXPECT_EQ (products[0].installLocation, vst3.getChildFile ("Gate.vst3").getFullPathName());
    EXPECT_TRUE (products[0].uninstallCommand.isEmpty());
    EXPECT_FALSE (products[0].hasUpdate());

    // No module description: installed, version unknown, so any non-zero release is an update.
    EXPECT_TRUE (products[1].installed);
    EXPECT_EQ (products[1].installedVersion, "?");
    EXPECT_TRUE (products[1].hasUpdate());

    EXPECT_FALSE (products[2].installed) << "a bundle that is a file is not installed";
    EXPECT_FALSE (products[3].installed);
    EXPECT_TRUE (products[4].hasUpdate());

    // A later run starts from scratch: the bundle went away.
    vst3.getChildFile ("Gate.vst3").deleteRecursively();
    detectProducts (products, {}, vst3, home.root());
    EXPECT_FALSE (products[0].installed);
    // The same vector went in again with the version and path of the first run still set, so
    // detection has to clear these fields and not merely skip a product it cannot find.
    EXPECT_TRUE (products[0].installedVersion.isEmpty());
    EXPECT_TRUE (products[0].installLocation.isEmpty());
}

TEST (Detection, ApplicationsByTheFirstMatchingEntry)
{
    ScopedTestHome home;

    // The order of the entries is part of the test. A name matches when it equals the bundle or
    // goes on with a space after it, and the first match wins even if a later one is exact.
    const std::vector<UninstallEntry> entries {
        { "BundleX", "9.9", "/x/uninstall", "/x" },
        { "Bundle 1.2.3", "1.2.3", "/b/uninstall", "/opt/b" },
        { "Bundle", "5.0", "/later/uninstall", "/later" },
        { "Synth", "", "/s/uninstall", "" },
        { "bundle lower", "1.0", "/l", "/l" },
    };

    std::vector<Product> products { application ("Bundle"), application ("Synth"), application ("Synthesizer"),
                                    application ("Bund"), application ("BundleX") };

    detectProducts (products, entries, {}, home.root().getChildFile ("opt"));

    // "Bundle 1.2.3" matches and comes before the exact "Bundle"; "BundleX" never does.
    EXPECT_TRUE (products[0].installed);
    EXPECT_EQ (products[0].installedVersion, "1.2.3");
    EXPECT_EQ (products[0].uninstallCommand, "/b/uninstall");
    EXPECT_EQ (products[0].installLocation, "/opt/b");

    EXPECT_TRUE (products[1].installed);
    EXPECT_EQ (products[1].installedVersion, "?") << "an empty display version";
    EXPECT_TRUE (products[1].installLocation.isEmpty());

    EXPECT_FALSE (products[2].installed) << "Synth does not match Synthesizer";
    EXPECT_FALSE (products[3].installed) << "Bund is a prefix but not followed by a space";
    // The entry that "Bundle" had to pass over is an exact match for this product, so it was
    // skipped for its name and not for being unusable.
    EXPECT_TRUE (products[4].installed);
    EXPECT_EQ (products[4].installedVersion, "9.9");
}

TEST (Detection, ApplicationsFolderFallback)
{
    ScopedTestHome home;
    auto opt = home.root().getChildFile ("opt");
    opt.getChildFile ("Rack").createDirectory();
    opt.getChildFile ("Rack").getChildFile (platform::applicationExecutableName ("Rack")).replaceWithText ("#!/bin/sh\n");
    // Puts a folder under the very name the executable would have, so a check for mere existence
    // would wrongly report this application as installed.
    opt.getChildFile ("Dir").getChildFile (platform::applicationExecutableName ("Dir")).createDirectory();

    std::vector<Product> products { application ("Rack"), application ("Dir"), application ("None") };
    // The list holds an unrelated entry and is not empty, so the fallback must start when no entry
    // matches the product, not only when there are no entries.
    detectProducts (products, { { "Other", "1.0", "/o", "/o" } }, {}, opt);

    EXPECT_TRUE (products[0].installed);
    EXPECT_EQ (products[0].installedVersion, "?");
    EXPECT_TRUE (products[0].uninstallCommand.isEmpty()) << "found by its executable: no uninstall command";
    EXPECT_EQ (products[0].installLocation, opt.getChildFile ("Rack").getFullPathName());

    EXPECT_FALSE (products[1].installed) << "a folder where the executable should be";
    EXPECT_FALSE (products[2].installed);

    // An entry wins over the executable.
    detectProducts (products, { { "Rack 2", "2.0", "/r/u", "/r" } }, {}, opt);
    // The executable from the first run is still on disk. "Rack 2" matches by the rule of the
    // space, and its version replaces the "?" found before.
    EXPECT_EQ (products[0].installedVersion, "2.0");
    EXPECT_EQ (products[0].uninstallCommand, "/r/u");
}

TEST (Detection, HostileBundlesNeverBecomePaths)
{
    ScopedTestHome home;
    auto vst3 = home.root().getChildFile ("vst3");
    vst3.createDirectory();
    // These folders and the file exist so that a path which climbs out has something to find.
    // Joined to the vst3 folder, "../escaped" would be a real folder, ".." the root of the test
    // home and an empty bundle the vst3 folder itself.
    home.root().getChildFile ("escaped").createDirectory();
    home.root().getChildFile ("opt").createDirectory();
    home.root().getChildFile ("x").replaceWithText ("x");

    std::vector<Product> products { plugin ("../escaped"), plugin (".."), plugin (""), application ("../x"), application ("") };
    // The entry's name is a single space. An empty bundle is a prefix of it and is followed by a
    // space, so the name rule alone would match, and empty bundles have to be refused before it.
    detectProducts (products, { { " ", "1", "/u", "/" } }, vst3, home.root().getChildFile ("opt"));

    for (auto& p : products)
        EXPECT_FALSE (p.installed) << p.bundle;
}

#if ! JUCE_WINDOWS
// Linux lists its applications in desktop entries; Windows in the uninstall
// registry (UninstallRegistryTests.cpp).
TEST (Detection, DesktopEntryParsing)
{
    struct Case
    {
        const char* text;
        platform::DesktopEntry expected;
    };

    // One byte over the limit and exactly at it, so an error of one in either direction fails.
    const juce::String longValue = juce::String::repeatedString ("v", 4097);
    const juce::String fitting = juce::String::repeatedString ("v", 4096);

    // The expected values are the name, version, uninstall command and location, in that order.
    // Path only stands in for the location when X-InstallLocation is absent, the first of two
    // equal keys counts, and keys outside the [Desktop Entry] group are ignored wherever that
    // group stands. The uninstall string keeps its quotes, as splitting it is a later step.
    const Case cases[] = {
        { "[Desktop Entry]\nName=Rack\nX-DisplayVersion=1.2\nX-UninstallString=\"/opt/Rack/un ins\" --q\nX-InstallLocation=/opt/Rack\nPath=/elsewhere\n",
          { "Rack", "1.2", "\"/opt/Rack/un ins\" --q", "/opt/Rack" } },
        { "[Desktop Entry]\r\nName = Rack\r\nPath=/opt/Rack\r\n", { "Rack", "", "", "/opt/Rack" } },
        { "# comment\n[Desktop Entry]\nName[pt_BR]=Estante\nName=Rack\n", { "Rack", "", "", "" } },
        { "[Desktop Entry]\nName=First\nName=Second\n", { "First", "", "", "" } },
        { "[Desktop Action x]\nName=Action\n[Desktop Entry]\nName=Rack\n", { "Rack", "", "", "" } },
        { "[Desktop Entry]\nName=Rack\n[Desktop Action x]\nName=Action\nPath=/p\n", { "Rack", "", "", "" } },
        { "Name=Outside\n[Desktop Entry]\nX-DisplayVersion=1\n", { "", "1", "", "" } },
        { "[Desktop Entry]\nName=A\\sB\\\\C\n", { "A B\\C", "", "", "" } },
        { "[Other]\nName=Rack\n", { "", "", "", "" } },
        { "", { "", "", "", "" } },
    };

    for (auto& c : cases)
    {
        auto e = platform::parseDesktopEntry (c.text);
        EXPECT_EQ (e.displayName, c.expected.displayName) << c.text;
        EXPECT_EQ (e.displayVersion, c.expected.displayVersion) << c.text;
        EXPECT_EQ (e.uninstallString, c.expected.uninstallString) << c.text;
        EXPECT_EQ (e.installLocation, c.expected.installLocation) << c.text;
    }

    auto big = platform::parseDesktopEntry ("[Desktop Entry]\nName=Rack\nX-DisplayVersion=" + longValue + "\nX-UninstallString=" + fitting + "\n");
    EXPECT_TRUE (big.displayVersion.isEmpty()) << "longer than 4096 bytes reads as empty";
    // A value that is too long empties only its own field; the one after it in the same entry is
    // still read.
    EXPECT_EQ (big.uninstallString, fitting);
}

TEST (Detection, DesktopEntriesByIdUserFolderFirst)
{
    ScopedTestHome home;
    auto user = home.dataHome().getChildFile ("applications");
    auto first = home.root().getChildFile ("share-a");
    auto second = home.root().getChildFile ("share-b");
    // Sets the search order after the user's folder: share-a, then share-b. The last item is not
    // an absolute path and must add no folder.
    setenv ("XDG_DATA_DIRS", (first.getFullPathName() + ":" + second.getFullPathName() + ":relative").toRawUTF8(), 1);
    auto a = first.getChildFile ("applications"), b = second.getChildFile ("applications");

    // The user's own entry hides a system one of the same ID (the app it just installed, at a newer version).
    writeDesktopEntry (user, "zelvor-rack.desktop", entryText ("Rack", "2.1.0"));
    writeDesktopEntry (a, "zelvor-rack.desktop", entryText ("Rack", "1.0.0"));
    // Hidden=true deletes the ID for every later folder.
    writeDesktopEntry (user, "gate.desktop", "[Desktop Entry]\nName=Gate\nHidden=true\n");
    writeDesktopEntry (a, "gate.desktop", entryText ("Gate", "1.0"));
    // This entry and the one below share the ID sub-hidden-later.desktop, since a subfolder's
    // slash becomes a dash. Hidden=true reaches only later folders, so the earlier entry stays
    // listed.
    writeDesktopEntry (a, "sub/hidden-later.desktop", entryText ("Late", "1.0"));
    writeDesktopEntry (b, "sub-hidden-later.desktop", "[Desktop Entry]\nName=Late\nHidden=true\n");
    // A subfolder's entry: its ID is vendor-synth.desktop, which the next folder's file of that name cannot take.
    writeDesktopEntry (a, "vendor/synth.desktop", entryText ("Synth", "3.0"));
    writeDesktopEntry (b, "vendor-synth.desktop", entryText ("Synth", "2.0"));
    // An entry with an empty Name is left out but still holds its ID.
    writeDesktopEntry (a, "d.desktop", "[Desktop Entry]\nName=\nX-DisplayVersion=7\n");
    writeDesktopEntry (b, "d.desktop", entryText ("Delay", "7"));
    // Only names that end in .desktop count. If this backup were read, a Rack 9.9 would turn up in
    // the list.
    writeDesktopEntry (a, "c.desktop.bak", entryText ("Rack", "9.9"));
    writeDesktopEntry (a, "amp.desktop", entryText ("Amp", "1.0"));
    writeDesktopEntry (a, "shown.desktop", "[Desktop Entry]\nName=Shown\nHidden=false\n");
    // A second Rack under an ID of its own hides nothing and is listed as well. Which of the two a
    // product gets is settled by their order.
    writeDesktopEntry (b, "b.desktop", entryText ("Rack", "0.9"));
    writeDesktopEntry (home.root().getChildFile ("relative/applications"), "r.desktop", entryText ("Relative", "1"));

    // A link back up the tree is not followed round again (once it would never end).
    ASSERT_TRUE (a.createSymbolicLink (a.getChildFile ("vendor/back"), false));

    juce::StringArray found;

    for (auto& e : platform::scanDesktopEntries())
        found.add (e.displayName + " " + e.displayVersion);

    // The user's folder comes first, then share-a with its entries in the order of their IDs (amp,
    // shown, sub, vendor), then share-b. Shown has no version, which leaves the double space
    // before the bar.
    EXPECT_EQ (found.joinIntoString (" | "), "Rack 2.1.0 | Amp 1.0 | Shown  | Late 1.0 | Synth 3.0 | Rack 0.9");

    // Through the Store: within that order the first entry whose name matches wins.
    Store store;
    store.setProducts ({ application ("Rack"), application ("Gate") });
    store.detectInstalled();
    // The products may be read only once the flag has cleared, as the result is taken in while
    // messages are pumped. A timeout ends the test here.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! store.getCatalogueStatus().detecting; }));
    EXPECT_TRUE (store.getProducts()[0].installed);
    EXPECT_EQ (store.getProducts()[0].installedVersion, "2.1.0");
    EXPECT_EQ (store.getProducts()[0].uninstallCommand, "/opt/Rack/uninstall --quiet");
    EXPECT_FALSE (store.getProducts()[1].installed) << "a hidden entry is no installation";
}

TEST (Detection, DesktopEntryFoldersWithoutTheVariables)
{
    ScopedTestHome home;
    unsetenv ("XDG_DATA_DIRS");

    // Without the variable the two system folders are the defaults of the XDG base directory
    // specification, and the user's folder still comes before them.
    EXPECT_EQ (platform::desktopEntryFolders(),
               juce::Array<juce::File> ({ home.dataHome().getChildFile ("applications"),
                                          juce::File ("/usr/local/share/applications"),
                                          juce::File ("/usr/share/applications") }));
}

TEST (Detection, UninstallStringsSplitWithExecQuoting)
{
    struct Case
    {
        const char* value;
        // An empty list stands for a refused value, since the expected return value is worked out
        // from it below. An unclosed quote therefore yields no words at all, not even the "prog"
        // before it.
        std::vector<std::string> expected;
    };

    // The value after the string escapes; a backslash inside quotes escapes only " ` $ and itself.
    const Case cases[] = {
        { "/opt/Rack/uninstall --quiet", { "/opt/Rack/uninstall", "--quiet" } },
        { "  \"/opt/Sonic Lab/remove\"\t--all  ", { "/opt/Sonic Lab/remove", "--all" } },
        { "\"/home/q\\\"home/uninstall\" x", { "/home/q\"home/uninstall", "x" } },
        { "prog \"a\\\\b\" \"\\$HOME\" \"\\`x\\`\"", { "prog", "a\\b", "$HOME", "`x`" } },
        { "prog \"a\\nb\"", { "prog", "a\\nb" } }, // other escapes stay as written
        { "prog C:\\dir 'two words'", { "prog", "C:\\dir", "'two", "words'" } },
        { "prog \"\" x", { "prog", "", "x" } },
        { "prog a\"b c\"d", { "prog", "ab cd" } },
        { "prog \"open to the end", {} },
        { "", {} },
        { " \t ", {} },
    };

    for (auto& c : cases)
    {
        juce::StringArray split;
        // Quotes may open in the middle of a word: a"b c"d is the one argument "ab cd". A pair of
        // quotes with nothing inside is still an argument, while single quotes mean nothing and
        // leave 'two words' as two.
        const bool ok = platform::splitDesktopExec (juce::String::fromUTF8 (c.value), split);
        std::vector<std::string> got;

        for (auto& a : split)
            got.push_back (a.toStdString());

        EXPECT_EQ (got, c.expected) << c.value;
        EXPECT_EQ (ok, ! c.expected.empty()) << c.value;
    }
}

#endif

TEST (Detection, StoreUsesTheApplicationsFolderAndTheVst3Setting)
{
    ScopedTestHome home;
    // Rack gets an executable but no uninstall entry, so the Store can find it only through the
    // fallback, without a version.
    auto exe = platform::applicationsFolder().getChildFile ("Rack").getChildFile (platform::applicationExecutableName ("Rack"));
    exe.getParentDirectory().createDirectory();
    exe.replaceWithText ("#!/bin/sh\n");

    auto vst3 = home.root().getChildFile ("plugins");
    writeModuleInfo (vst3.getChildFile ("Gate.vst3"), R"({ "Version": "1.0.0" })");

    Store store;
    // The folder has to be set before detectInstalled, or the search would not look where
    // Gate.vst3 was written.
    store.getSettings().setVst3Dir (vst3);
    store.setProducts ({ application ("Rack"), plugin ("Gate.vst3", "1.1.0") });
    store.detectInstalled();
    EXPECT_FALSE (store.getProducts()[0].installed) << "found on a background task, taken in by the message loop";
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! store.getCatalogueStatus().detecting; }));

    EXPECT_TRUE (store.getProducts()[0].installed);
    EXPECT_EQ (store.getProducts()[0].installedVersion, "?");
    EXPECT_EQ (store.getProducts()[0].installLocation, exe.getParentDirectory().getFullPathName());
    EXPECT_TRUE (store.getProducts()[1].installed);
    // Rack counts because its version is unknown, Gate because 1.0.0 is below 1.1.0.
    EXPECT_EQ (store.countUpdates(), 2);
}

// Where SDKs put the module description, and what the SDK's own tool writes (JSON5:
// comments and trailing commas, the class entries with their own "Version" further down).
TEST (Detection, ModuleInfoInBothPlacesAndInTheSdksOwnShape)
{
    ScopedTestHome home;
    auto bundle = home.root().getChildFile ("B.vst3");
    const auto resources = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    const auto older = bundle.getChildFile ("Contents/moduleinfo.json");

    // The trailing commas and the comment would make a strict JSON parser refuse this text. The
    // text search reaches the top "Version" with 1.1.0 before the one of the class entry with
    // 9.9.9, so the order of the two keys matters.
    const juce::String sdkShaped = R"({
  // written by moduleinfotool
  "Name": "ZelvorProbe",
  "Version": "1.1.0",
  "Factory Info": {
    "Vendor": "Zelvor Labs",
    "URL": "",
    "E-Mail": "",
    "Flags": {
      "Unicode": true,
      "Classes Discardable": false,
      "Component Non Discardable": false,
    },
  },
  "Compatibility": [
  ],
  "Classes": [
    {
      "CID": "ABCDEF019182FAEB5A656C765A707262",
      "Category": "Audio Module Class",
      "Name": "ZelvorProbe",
      "Vendor": "Zelvor Labs",
      "Version": "9.9.9",
      "SDKVersion": "VST 3.7.7",
      "Sub Categories": [
        "Fx",
      ],
      "Class Flags": 0,
      "Cardinality": 2147483647,
      "Snapshots": [
      ],
    },
  ],
}
)";

    struct Case
    {
        const char* label;
        juce::String inResources, inContents;
        const char* expected;
    };

    // The older place is tried when the file in Resources is missing and also when it is there
    // without the key. With a version in both, Resources wins: 2.0, not 1.0.
    const Case cases[] = {
        { "the SDK's shape", sdkShaped, {}, "1.1.0" },
        { "only the older place", {}, R"({ "Version": "1.0.3" })", "1.0.3" },
        { "Resources first", R"({ "Version": "2.0" })", R"({ "Version": "1.0" })", "2.0" },
        { "no key in Resources: the older place", R"({ "Name": "B" })", R"({ "Version": "1.0" })", "1.0" },
        { "neither", {}, {}, "?" },
    };

    for (auto& c : cases)
    {
        // Both files go before each row, or one left by the row before could supply the version.
        resources.deleteFile();
        older.deleteFile();
        // Creating Resources also creates Contents, so the older place can be written even in rows
        // that put nothing in Resources.
        resources.getParentDirectory().createDirectory();

        // An empty text in the table means that the file is absent, not that it is an empty file.
        if (c.inResources.isNotEmpty())
            resources.replaceWithText (c.inResources);

        if (c.inContents.isNotEmpty())
            older.replaceWithText (c.inContents);

        EXPECT_EQ (readModuleInfoVersion (bundle), juce::String (c.expected)) << c.label;
    }
}

// A bundle without a module description takes the version of the receipt that Vessa
// wrote when it installed it, but only while the receipt still describes it.
TEST (Detection, ReceiptSuppliesTheVersionOnlyForTheBundleItDescribes)
{
    ScopedTestHome home;
    auto vst3 = home.root().getChildFile ("vst3");
    const auto receiptsFolder = receipts::defaultFolder();
    const auto bundle = vst3.getChildFile ("Bare.vst3");
    const auto module = bundle.getChildFile ("Contents/x86_64-linux/Bare.so");
    module.getParentDirectory().createDirectory();
    module.replaceWithText ("code");

    // The path is a parameter, but the fingerprint and the file list are taken from the real
    // bundle as it is at the time of the call. A receipt for another path thus differs in its path
    // alone, and a receipt must be written after the files it is to describe. An ASSERT in here
    // leaves only the lambda, not the test.
    auto writeReceipt = [&] (const juce::File& path, const juce::String& version) {
        receipts::Receipt r;
        r.slug = "p-Bare.vst3";
        r.bundle = "Bare.vst3";
        r.path = path.getFullPathName();
        r.version = version;
        r.sha256 = juce::String::repeatedString ("ab", 32);
        r.installedAt = juce::Time::getCurrentTime();
        r.fingerprint = receipts::fingerprintOf (bundle);
        r.files = receipts::packageFilesOf (bundle).value_or (std::vector<receipts::PackageFile> {});
        ASSERT_TRUE (receipts::write (receiptsFolder, r));
    };

    // Starts from a new Product each time, so no version can carry over from an earlier call. The
    // latest version is 1.1.0, the same as in the receipts.
    auto detected = [&] {
        std::vector<Product> products { plugin ("Bare.vst3", "1.1.0") };
        detectProducts (products, {}, vst3, home.root(), {}, receiptsFolder);
        return products.front();
    };

    EXPECT_EQ (detected().installedVersion, "?") << "no receipt";

    writeReceipt (bundle, "1.1.0");
    EXPECT_EQ (detected().installedVersion, "1.1.0");
    EXPECT_FALSE (detected().hasUpdate());
    EXPECT_EQ (receipts::read (receiptsFolder, "p-Bare.vst3")->sha256, juce::String::repeatedString ("ab", 32));

    // A module description of its own still wins.
    writeModuleInfo (bundle, R"({ "Version": "1.0.9" })");
    // The receipt is written again after the module description was added, so it matches the
    // bundle as it now is. That 1.0.9 is reported is then a matter of precedence and not of an
    // outdated receipt.
    writeReceipt (bundle, "1.1.0");
    EXPECT_EQ (detected().installedVersion, "1.0.9");
    // Takes the description away again, since with one in place no row below would depend on the
    // receipt.
    bundle.getChildFile ("Contents/Resources").deleteRecursively();

    struct Change
    {
        const char* label;
        std::function<void()> apply;
        const char* expected;
    };

    // Files the plug-in adds to its own bundle (a licence, presets) and a module that was
    // only touched leave the package's files as they were installed.
    const Change changes[] = {
        { "a file rewritten", [&] { module.replaceWithText ("other code"); }, "?" },
        { "a file removed", [&] { module.deleteFile(); }, "?" },
        { "a file touched", [&] { module.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)); }, "1.1.0" },
        { "a file added", [&] { bundle.getChildFile ("Contents/extra.txt").replaceWithText ("x"); }, "1.1.0" },
        { "a receipt for another path", [&] { writeReceipt (home.root().getChildFile ("elsewhere/Bare.vst3"), "1.1.0"); }, "?" },
        { "a broken receipt", [&] { receiptsFolder.getChildFile ("p-Bare.vst3.json").replaceWithText ("{\"slug\": "); }, "?" },
    };

    for (auto& c : changes)
    {
        // Undoes whatever the row before did: the module is written again even if it was deleted,
        // the added file goes, and a good receipt replaces a broken or misplaced one. The receipt
        // comes last because it records the files.
        module.replaceWithText ("code");
        bundle.getChildFile ("Contents/extra.txt").deleteFile();
        writeReceipt (bundle, "1.1.0");
        // Shows that the receipt was accepted before the change, so a "?" afterwards comes from
        // the change itself.
        ASSERT_EQ (detected().installedVersion, "1.1.0") << c.label;

        c.apply();
        EXPECT_EQ (detected().installedVersion, c.expected) << c.label;
        // An unknown version makes 1.1.0 an update, while a version of 1.1.0 from the receipt
        // leaves nothing to offer.
        EXPECT_EQ (detected().hasUpdate(), juce::String (c.expected) == "?") << c.label;
    }
}

// Hosts also search the machine-wide folders; a bundle there is installed and shows
// where it is, and a copy in the user's folder comes first, as it does for hosts.
// Linux's system VST3 folders; on Windows Common Files\VST3 is itself the default folder.
#if ! JUCE_WINDOWS
TEST (Detection, PluginsInTheSystemsFoldersAfterTheUsersOwn)
{
    ScopedTestHome home;
    auto vst3 = home.root().getChildFile ("vst3");
    // The two folders are passed in this order below, and the first that holds the bundle wins:
    // Gate is in both and must be reported as 1.2.0 from the local one.
    auto local = home.root().getChildFile ("usr-local-lib-vst3"), system = home.root().getChildFile ("usr-lib-vst3");
    vst3.createDirectory();

    writeModuleInfo (local.getChildFile ("Gate.vst3"), R"({ "Version": "1.2.0" })");
    writeModuleInfo (system.getChildFile ("Gate.vst3"), R"({ "Version": "1.0.0" })");
    writeModuleInfo (system.getChildFile ("Verb.vst3"), R"({ "Version": "3.0.0" })");
    writeModuleInfo (system.getChildFile ("Both.vst3"), R"({ "Version": "1.0.0" })");
    // The copy in the user's folder hides the system one, so this product must not be marked
    // systemWide.
    writeModuleInfo (vst3.getChildFile ("Both.vst3"), R"({ "Version": "2.0.0" })");
    system.getChildFile ("File.vst3").replaceWithText ("not a bundle");

    std::vector<Product> products { plugin ("Gate.vst3", "1.3.0"), plugin ("Verb.vst3", "3.0.0"),
                                    plugin ("Both.vst3", "2.0.0"), plugin ("File.vst3"), plugin ("None.vst3") };
    detectProducts (products, {}, vst3, home.root(), { local, system });

    struct Expected
    {
        bool installed, systemWide;
        const char* version;
        // For a product that is not installed this is an empty File, whose path is an empty
        // string, just like the location that detection leaves.
        juce::File location;
    };

    const Expected expected[] = {
        { true, true, "1.2.0", local.getChildFile ("Gate.vst3") },
        { true, true, "3.0.0", system.getChildFile ("Verb.vst3") },
        { true, false, "2.0.0", vst3.getChildFile ("Both.vst3") },
        { false, false, "", {} },
        { false, false, "", {} },
    };

    for (size_t i = 0; i < products.size(); ++i)
    {
        EXPECT_EQ (products[i].installed, expected[i].installed) << products[i].bundle;
        EXPECT_EQ (products[i].systemWide, expected[i].systemWide) << products[i].bundle;
        EXPECT_EQ (products[i].installedVersion, expected[i].version) << products[i].bundle;
        EXPECT_EQ (products[i].installLocation, expected[i].location.getFullPathName()) << products[i].bundle;
    }

    EXPECT_TRUE (products[0].hasUpdate()) << "a newer release is offered, into the user's folder";

    // The Store takes the list from the environment; the test home points it at one folder.
    Store store;
    // The user's folder holds no Verb.vst3, so the Store can find it only in the system folder
    // written on the next line.
    store.getSettings().setVst3Dir (vst3);
    writeModuleInfo (home.systemVst3().getChildFile ("Verb.vst3"), R"({ "Version": "3.0.0" })");
    store.setProducts ({ plugin ("Verb.vst3", "3.0.0") });
    store.detectInstalled();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! store.getCatalogueStatus().detecting; }));
    EXPECT_TRUE (store.getProducts()[0].systemWide);
    EXPECT_EQ (store.getProducts()[0].installLocation, home.systemVst3().getChildFile ("Verb.vst3").getFullPathName());

    // This replaces the folder that the test home had set, so it has to come after the Store part.
    // The two absolute folders keep their order when the relative one between them is dropped.
    setenv ("VESSA_VST3_SISTEMA", (local.getFullPathName() + ":relative/vst3:" + system.getFullPathName()).toRawUTF8(), 1);
    EXPECT_EQ (platform::systemVst3Folders(), (juce::Array<juce::File> { local, system })) << "relative folders are left out";
    // With the variable gone the list falls back to the fixed system folders, the local one first,
    // so the order matches the one used above.
    unsetenv ("VESSA_VST3_SISTEMA");
    EXPECT_EQ (platform::systemVst3Folders(), (juce::Array<juce::File> { juce::File ("/usr/local/lib/vst3"), juce::File ("/usr/lib/vst3") }));
}
#endif
