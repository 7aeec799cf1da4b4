/*
 * Runs the demo data generator as a separate program, starts the store service on the folder it
 * wrote, and checks over HTTP that catalog, tickets and packages agree. The fixture logs in with
 * the generated account and keeps the token; a test then asks for a ticket, downloads the package
 * it names, and unpacks or runs the result. Small parsers at the top read pictures, module
 * descriptions and desktop entries directly, so the checks rest on the bytes served. Several tests
 * run the generator again on the same folder while the service keeps running, and expect the next
 * ticket to show the change.
 */
#include "Catalogue.h"
#include "TestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace storeservice::test
{

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{
    // Passed to each application installer after its path. The uninstallers get the first three,
    // written out at their call.
    const std::string defaultSwitches[] = { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-" };

    // runProgram passes exactly this environment, so HOME decides where the scripts install, and
    // an XDG_DATA_HOME set on the developer's machine can't leak in.
    std::vector<std::string> baseEnvironment (const std::string& home)
    {
        return { "HOME=" + home, "PATH=/usr/bin:/bin" };
    }

    /** Width and height from a JPEG's frame header, or a PNG's IHDR; 0, 0 when neither. */
    std::pair<int, int> pictureSize (const std::string& b)
    {
        // More than 24 bytes guarantees that the last one read, b[23], exists. Both numbers are
        // big-endian, and the uint8_t casts keep bytes above 0x7f from turning negative: 00 00 06
        // 40 gives 6 * 256 + 64 = 1600.
        if (b.size() > 24 && b.compare (0, 8, "\x89PNG\r\n\x1a\n") == 0)
            return { (uint8_t (b[16]) << 24) | (uint8_t (b[17]) << 16) | (uint8_t (b[18]) << 8) | uint8_t (b[19]),
                     (uint8_t (b[20]) << 24) | (uint8_t (b[21]) << 16) | (uint8_t (b[22]) << 8) | uint8_t (b[23]) };

        // A JPEG starts with the two-byte marker FF D8, which has no length field, so the walk
        // below begins at offset 2.
        if (b.size() < 4 || uint8_t (b[0]) != 0xff || uint8_t (b[1]) != 0xd8)
            return { 0, 0 };

        // Steps from segment to segment without looking inside them. The bound keeps b[i + 8], the
        // furthest byte read, within the data.
        for (size_t i = 2; i + 9 < b.size();)
        {
            // Each segment must start with 0xff; anything else means the walk has lost its place,
            // and guessing on could give a false size.
            if (uint8_t (b[i]) != 0xff)
                return { 0, 0 };

            const int marker = uint8_t (b[i + 1]);
            // The length counts its own two bytes but not the two of the marker, hence the 2 added
            // when stepping on: a segment at 2 with length 16 is followed by one at 20.
            const size_t length = (uint8_t (b[i + 2]) << 8) | uint8_t (b[i + 3]);

            // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic coding settings). Marker, length and a precision byte take five bytes,
            // then height comes before width, so the two are swapped for the returned pair. A
            // height of 03 84 is 3 * 256 + 132 = 900.
            if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
                return { (uint8_t (b[i + 7]) << 8) | uint8_t (b[i + 8]), (uint8_t (b[i + 5]) << 8) | uint8_t (b[i + 6]) };

            i += 2 + length;
        }

        return { 0, 0 };
    }

    /** The version as the client reads it: the string after the first "Version" key. */
    std::string moduleInfoVersion (const std::string& text)
    {
        // A missing key gives "?", while a key whose value lacks a quote gives an empty string, so
        // a failed comparison tells the two apart.
        const auto key = text.find ("\"Version\"");

        if (key == std::string::npos)
            return "?";

        // The key with its quotes is 9 characters long, so the search starts just past it and
        // finds the quote that opens the value: "Version": "1.0.0" yields 1.0.0.
        const auto open = text.find ('"', key + 9);
        // When there is no opening quote, npos is passed on as it is; npos + 1 would wrap to 0 and
        // search again from the start of the text.
        const auto close = open == std::string::npos ? open : text.find ('"', open + 1);
        return close == std::string::npos ? std::string() : text.substr (open + 1, close - open - 1);
    }

    /** The uninstall command split the way the client splits a command line (quotes kept together). */
    std::vector<std::string> splitCommand (const std::string& command)
    {
        std::vector<std::string> parts;
        std::string current;
        // The any flag records that a word has begun, even an empty one: "" yields an empty
        // argument, while a run of spaces yields none.
        bool quoted = false, any = false;

        for (char c : command)
        {
            // Quotes switch the mode and are dropped from the word, so "/a b/unins" /X splits into
            // /a b/unins and /X.
            if (c == '"')              { quoted = ! quoted; any = true; }
            else if (c == ' ' && ! quoted)
            {
                if (any) parts.push_back (current);
                current.clear();
                any = false;
            }
            else                       { current += c; any = true; }
        }

        // The last word has no space after it to end it. An unclosed quote also ends here, with
        // the rest of the text as one word.
        if (any)
            parts.push_back (current);

        return parts;
    }

    // Reads key and value pairs, split at the first '=' so that a value may contain more of them.
    // Lines without one, such as the [Desktop Entry] heading, are skipped; groups are not told
    // apart, and a repeated key keeps its last value.
    std::map<std::string, std::string> desktopEntry (const std::string& path)
    {
        std::map<std::string, std::string> values;
        std::istringstream lines (readFile (path));
        std::string line;

        while (std::getline (lines, line))
            if (const auto eq = line.find ('='); eq != std::string::npos)
                values[line.substr (0, eq)] = line.substr (eq + 1);

        return values;
    }

    // Paths relative to dir, in no particular order. Folders are left out, so a tree of empty
    // folders gives an empty list.
    std::vector<std::string> filesUnder (const std::string& dir)
    {
        std::vector<std::string> files;
        std::error_code ec;

        // With the error code, a folder that can't be opened gives the end iterator, and so an
        // empty list instead of an exception.
        for (auto it = fs::recursive_directory_iterator (dir, ec); it != fs::recursive_directory_iterator(); ++it)
            if (! it->is_directory())
                files.push_back (fs::relative (it->path(), dir).string());

        return files;
    }
}

/** The demo folder as make-demo-data.py builds it, served by the service. */
class DemoDataTest : public ServiceTest
{
protected:
    // The generator's folder instead of the sample data; downloads and homes are kept out of it, in dir.
    void SetUp() override
    {
        ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, DEMO_GENERATOR, data.path() }, { "PATH=/usr/bin:/bin" }), 0);
        // A fatal failure inside startService returns from that function alone; the macro makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE (startService());

        // The login comes from the file the generator wrote, so these tests hold no copy of it
        // that could drift.
        const auto account = Json::parse (readFile (data / "demo-account.json"));
        auto r = post ("/api/auth/login", { { "email", account["email"] }, { "password", account["password"] } });
        ASSERT_TRUE (r);
        ASSERT_EQ (r->status, 200) << r->body;
        token = Json::parse (r->body)["token"];
    }

    // Asks the service again on each call, so the answer reflects the folder as served at that
    // moment.
    Json catalog() { return Json::parse (get ("/api/catalog")->body)["products"]; }

    // Null JSON stands for a refused or failed request, which lets tests check that a release is
    // not offered.
    Json ticket (const std::string& slug)
    {
        auto r = get ("/api/download/" + slug, token);
        return r && r->status == 200 ? Json::parse (r->body) : Json();
    }

    /** Downloads a product's package into the folder and returns its path. */
    std::string download (const std::string& slug, const std::string& folder)
    {
        // The ticket must exist: value() throws on null JSON. A failed request for the package
        // itself returns an empty path instead.
        const auto t = ticket (slug);
        const auto url = t.value ("url", std::string());
        // The ticket's URL is absolute while get() takes a path, so the service's base URL is cut
        // off. The token is needed for the ticket and isn't sent here.
        auto r = get (url.substr (server->baseUrl().size()));

        if (! r || r->status != 200)
            return {};

        // Size and digest are checked without stopping, so on a mismatch the file is still written
        // and the caller goes on.
        EXPECT_EQ (int64_t (r->body.size()), t["size"].get<int64_t>()) << slug;
        EXPECT_EQ (sha256 (r->body), t["sha256"]) << slug;

        const auto path = folder + "/" + t["file"].get<std::string>();
        writeFile (path, r->body);
        ::chmod (path.c_str(), 0755);   // as the client does before it runs an installer
        return path;
    }

    TempDir dir;
    std::string token;
};

// One pass over the catalog checks each product and gathers totals, which are compared after the
// loop. Products without a release leave the loop body after the banner check, installers after
// the script check, and plug-ins go on to be unpacked.
TEST_F (DemoDataTest, EveryProductIsServedWithItsPackageAndBanner)
{
    const auto products = catalog();
    std::set<std::string> slugs, pluginCategories;
    int unpublishedApps = 0, lv2Products = 0;

    for (const auto& p : products)
    {
        lv2Products += p.contains ("lv2_bundle") ? 1 : 0;

        const std::string slug = p["slug"];
        slugs.insert (slug);

        // Only a product that isn't a plug-in can count as an unpublished application. Categories
        // go into a set, so the later minimum of two means two different ones.
        if (p["kind"] == "plugin")
            pluginCategories.insert (p["category"].get<std::string>());
        else if (! p.contains ("latest"))
            ++unpublishedApps;

        // A real picture of the banner size, well over the client's 1000-byte floor.
        const std::string bannerUrl = p["banner"];
        ASSERT_FALSE (bannerUrl.empty()) << slug;
        const auto picture = get (bannerUrl.substr (server->baseUrl().size()));
        ASSERT_TRUE (picture);
        EXPECT_GT (picture->body.size(), 1000u) << slug;
        EXPECT_EQ (pictureSize (picture->body), std::make_pair (1600, 900)) << slug;

        if (! p.contains ("latest"))
        {
            // A product without a release is listed with its banner, yet asking for its ticket
            // gives 404 even with a valid token.
            EXPECT_EQ (get ("/api/download/" + slug, token)->status, 404);
            continue;
        }

        // Catalog and ticket are separate answers of the service and must describe the same
        // release.
        const auto t = ticket (slug);
        EXPECT_EQ (t["version"], p["latest"]["version"]) << slug;
        EXPECT_EQ (t["size"], p["latest"]["size"]) << slug;

        const auto package = download (slug, dir / "downloads");
        ASSERT_FALSE (package.empty()) << slug;

        if (p["kind"] != "plugin")
        {
            EXPECT_EQ (p["latest"]["package"], "installer") << slug;
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the file begins with this line.
            EXPECT_EQ (readFile (package).rfind ("#!/bin/sh\n", 0), 0u) << slug;
            continue;
        }

        // A zipped VST3 bundle at the top level, whose module description names the published version.
        EXPECT_EQ (p["latest"]["package"], "zip") << slug;
        // A folder for each product keeps the file count below from mixing packages.
        const auto unpacked = dir / ("unpacked/" + slug);
        ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, "-m", "zipfile", "-e", package, unpacked }, { "PATH=/usr/bin:/bin" }), 0);

        const std::string bundle = p["bundle"];
        ASSERT_EQ (bundle.substr (bundle.size() - 5), ".vst3");
        // A product with an LV2 bundle has it beside: manifest, data and binary.
        const bool withLv2 = p.contains ("lv2_bundle");
        // Folders aren't counted: the VST3 bundle has moduleinfo.json and the .so, and the LV2
        // bundle adds three files.
        EXPECT_EQ (filesUnder (unpacked).size(), withLv2 ? 5u : 2u) << slug;

        if (withLv2)
        {
            const std::string lv2 = p["lv2_bundle"];
            EXPECT_TRUE (fileExists (unpacked + "/" + lv2 + "/manifest.ttl")) << slug;
            const auto& version = p["latest"]["version"].get<std::string>();
            // Drops the major number: for 1.2.3 this leaves 2.3, from which minor 2 and micro 3
            // are taken below. The " ;" in the searched text stops a 1 from matching a 10.
            const auto minorAndMicro = version.substr (version.find ('.') + 1);
            // This local hides the fixture's data folder until the end of the block.
            const auto data = readFile (unpacked + "/" + lv2 + "/" + bundle.substr (0, bundle.size() - 5) + ".ttl");
            EXPECT_NE (data.find ("lv2:minorVersion " + minorAndMicro.substr (0, minorAndMicro.find ('.')) + " ;"), std::string::npos) << slug;
            EXPECT_NE (data.find ("lv2:microVersion " + minorAndMicro.substr (minorAndMicro.find ('.') + 1) + " ;"), std::string::npos) << slug;
        }
        EXPECT_EQ (moduleInfoVersion (readFile (unpacked + "/" + bundle + "/Contents/Resources/moduleinfo.json")),
                   p["latest"]["version"].get<std::string>()) << slug;
        EXPECT_TRUE (fileExists (unpacked + "/" + bundle + "/Contents/x86_64-linux/" + bundle.substr (0, bundle.size() - 5) + ".so"));
    }

    EXPECT_TRUE (slugs.count ("zelvor-gate"));
    EXPECT_TRUE (slugs.count ("zelvor-rack"));
    EXPECT_GE (pluginCategories.size(), 2u);
    EXPECT_GE (lv2Products, 2) << "at least two products carry an LV2 bundle";
    EXPECT_EQ (unpublishedApps, 1);

    // The client's own release has its own endpoint, asked without a token. The Windows setup test
    // expects the same number in a file name.
    const auto latest = Json::parse (get ("/api/app/latest")->body);
    EXPECT_EQ (latest["latest"]["version"], "1.1.0");
}

// Installs each published application into an empty home, checks what its desktop entry says, then
// runs the uninstaller that the entry names and expects no file to remain.
TEST_F (DemoDataTest, ApplicationInstallersInstallAndTheirUninstallersRemove)
{
    // The desktop entry must follow XDG_DATA_HOME when it is set and go to ~/.local/share
    // otherwise; the program goes to ~/.local/opt both times.
    for (const bool xdgDataHome : { false, true })
    {
        for (const auto& p : catalog())
        {
            if (p["kind"] == "plugin" || ! p.contains ("latest"))
                continue;

            const std::string slug = p["slug"], bundle = p["bundle"], version = p["latest"]["version"];
            SCOPED_TRACE (slug + (xdgDataHome ? " with XDG_DATA_HOME" : ""));

            // A new home for each product and pass, with downloads kept outside it, so the file
            // lists below hold just what this installer wrote.
            const auto home = dir / ("home-" + slug + (xdgDataHome ? "-xdg" : ""));
            fs::create_directories (home);
            auto env = baseEnvironment (home);
            const auto dataHome = xdgDataHome ? home + "/xdg-data" : home + "/.local/share";

            if (xdgDataHome)
                env.push_back ("XDG_DATA_HOME=" + dataHome);

            const auto installer = download (slug, dir / "downloads");
            std::vector<std::string> argv { installer };
            argv.insert (argv.end(), std::begin (defaultSwitches), std::end (defaultSwitches));
            ASSERT_EQ (runProgram (argv, env), 0);

            const auto program = home + "/.local/opt/" + bundle + "/" + bundle;
            struct stat st {};
            ASSERT_EQ (::stat (program.c_str(), &st), 0) << program;
            EXPECT_TRUE (st.st_mode & S_IXUSR);

            const auto entries = filesUnder (dataHome + "/applications");
            // Must stop the test on failure, since entries[0] is read next.
            ASSERT_EQ (entries.size(), 1u);
            EXPECT_EQ (entries[0].substr (entries[0].size() - 8), ".desktop");

            auto entry = desktopEntry (dataHome + "/applications/" + entries[0]);
            EXPECT_EQ (entry["Name"], bundle);
            EXPECT_EQ (entry["X-DisplayVersion"], version);
            EXPECT_EQ (entry["X-InstallLocation"], home + "/.local/opt/" + bundle);

            const auto uninstall = splitCommand (entry["X-UninstallString"]);
            // The command has to be one argument, the uninstaller's path, quoted if it holds
            // spaces. The switches are added by the caller.
            ASSERT_EQ (uninstall.size(), 1u) << entry["X-UninstallString"];
            EXPECT_EQ (fs::path (uninstall[0]).filename().string().rfind ("unins", 0), 0u);
            ASSERT_TRUE (fileExists (uninstall[0]));

            // Run with the environment of the install, so that a custom data folder is found
            // again.
            ASSERT_EQ (runProgram ({ uninstall[0], "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART" }, env), 0);
            EXPECT_FALSE (fileExists (home + "/.local/opt/" + bundle));
            // Empty folders don't appear in this list, so they may stay behind.
            EXPECT_TRUE (filesUnder (home).empty()) << "everything installed is gone, desktop entry included";
        }
    }
}

TEST_F (DemoDataTest, PublishingTheUpdateAndTheClientInstaller)
{
    // The version has to be noted before the generator runs again, as the update replaces what the
    // ticket names.
    std::string before;

    for (const auto& p : catalog())
        if (p["slug"] == "zelvor-gate")
            before = p["latest"]["version"];

    // The service isn't restarted: the next ticket must already name the newer version.
    ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, DEMO_GENERATOR, "--publish-update", data.path() }, { "PATH=/usr/bin:/bin" }), 0);

    const auto t = ticket ("zelvor-gate");
    EXPECT_EQ (Catalogue::compareVersions (t["version"], before), 1) << t.dump();
    EXPECT_FALSE (download ("zelvor-gate", dir / "downloads").empty());

    // The client's installer only notes its arguments; it installs nothing.
    const auto home = dir / "home-client";
    fs::create_directories (home);
    const auto installer = download ("vessa", dir / "downloads");
    ASSERT_EQ (runProgram ({ installer, "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" }, baseEnvironment (home)), 0);

    const auto files = filesUnder (home);
    // The log's name isn't fixed here; it is simply the one file in the home. Each argument stands
    // in its own brackets, so a joined, split or reordered one would show.
    ASSERT_EQ (files.size(), 1u);
    const auto log = readFile (home + "/" + files[0]);
    EXPECT_NE (log.find ("[/SILENT] [/SUPPRESSMSGBOXES] [/NORESTART] [/CLOSEAPPLICATIONS]"), std::string::npos) << log;
}

TEST_F (DemoDataTest, PublishingTheClientsDebianPackage)
{
    // Before: a packaged client would find nothing to update to.
    EXPECT_TRUE (ticket ("vessa-deb").is_null());

    const auto deb = dir / "vessa_1.0.1_amd64.deb";
    // Just the opening of an ar archive, the container of a .deb. That is enough, as the test
    // compares bytes and installs nothing.
    writeFile (deb, "!<arch>\ndebian-binary   ");
    ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, DEMO_GENERATOR, "--publish-client-deb", deb, data.path() },
                           { "PATH=/usr/bin:/bin" }), 0);

    // The announced client version, under the package's own name and bytes.
    const auto t = ticket ("vessa-deb");
    // The version is compared with the client's other release and not with the 1.0.1 in the file
    // name, which is kept as given.
    EXPECT_EQ (t.value ("version", std::string()), ticket ("vessa").value ("version", std::string())) << t.dump();
    EXPECT_EQ (t.value ("file", std::string()), "vessa_1.0.1_amd64.deb");
    const auto path = download ("vessa-deb", dir / "downloads");
    ASSERT_FALSE (path.empty());
    EXPECT_EQ (readFile (path), readFile (deb));
}

// For a Windows client the client's own release is the Windows setup that was built,
// and without one there is none: the Linux script could not run there.
TEST_F (DemoDataTest, AWindowsClientIsOfferedTheWindowsSetupOrNothing)
{
    const auto installer = dir / "vessa-demo-installer.exe";
    const auto setup = dir / "vessa-setup-1.0.1.exe";
    // Different contents, so that the byte comparison below can tell which of the two files is
    // served.
    writeFile (installer, "MZ demo installer");
    writeFile (setup, "MZ the client's setup");

    ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, DEMO_GENERATOR, "--windows-installer", installer, "--windows-setup", setup,
                             data.path() }, { "PATH=/usr/bin:/bin" }), 0);
    const auto t = ticket ("vessa");
    // Unlike the Debian package, the setup is offered under a new name: 1.0.1 went in and 1.1.0
    // comes out.
    EXPECT_EQ (t.value ("file", std::string()), "vessa-setup-1.1.0.exe") << t.dump();
    const auto path = download ("vessa", dir / "downloads");
    ASSERT_FALSE (path.empty());
    EXPECT_EQ (readFile (path), readFile (setup));

    // Runs on the folder that already held the setup, so a release left over from the first run
    // would show up as a ticket.
    ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, DEMO_GENERATOR, "--windows-installer", installer, data.path() },
                           { "PATH=/usr/bin:/bin" }), 0);
    EXPECT_TRUE (ticket ("vessa").is_null()) << ticket ("vessa").dump();
}

// Given a Windows module, each plug-in's bundle holds a copy of it that names its
// class, and so does an update published later.
TEST_F (DemoDataTest, PluginsCarryTheWindowsModuleGivenAndSoDoTheirUpdates)
{
    const auto module = dir / "vessa-demo-plugin.dll";
    writeFile (module, "MZ demo module");
    ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, DEMO_GENERATOR, "--windows-plugin", module, data.path() },
                           { "PATH=/usr/bin:/bin" }), 0);

    // The first pass checks the package as built, the second the one published by an update. The
    // update command isn't given the module again, yet its package must contain it.
    for (const char* step : { "build", "update" })
    {
        if (std::string (step) == "update")
        {
            ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, DEMO_GENERATOR, "--publish-update", data.path() },
                                   { "PATH=/usr/bin:/bin" }), 0);
        }

        // Separate folders, so the second pass can't read files unpacked by the first.
        const auto unpacked = dir / (std::string ("unpacked-") + step);
        ASSERT_EQ (runProgram ({ SYSTEM_PYTHON, "-m", "zipfile", "-e", download ("zelvor-gate", dir / "downloads"), unpacked },
                               { "PATH=/usr/bin:/bin" }), 0);
        const auto copy = readFile (unpacked + "/ZelvorGate.vst3/Contents/x86_64-win/ZelvorGate.vst3");
        const auto info = readFile (unpacked + "/ZelvorGate.vst3/Contents/Resources/moduleinfo.json");
        // The class id is read from the package's own description and then looked for in the
        // module, which ties the two files together.
        const std::string cid = Json::parse (info)["Classes"][0]["CID"];
        // The module's original bytes must still come first; the name and class id lines may
        // follow anywhere in the copy.
        EXPECT_EQ (copy.rfind ("MZ demo module", 0), 0u) << step;
        EXPECT_NE (copy.find ("nome=Zelvor Gate\ncid=" + cid + "\n"), std::string::npos) << step << ": " << copy;
    }
}

} // namespace storeservice::test
