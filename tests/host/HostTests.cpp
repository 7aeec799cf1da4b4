#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/Detection.h"
#include "store/InstallReceipts.h"
#include "store/PackageInstall.h"
#include "store/Sha256.h"
#include "store/Store.h"
#include "store/Text.h"

#include "IntegrationSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <mutex>
#include <thread>

// A real VST3 plug-in of our own (ZelvorProbe.vst3, built with JUCE in 1.0.0 and 1.1.0,
// with no module description, as JUCE before 7.0.6 builds them) installed into a VST3
// folder that a real host, built on JUCE's VST3PluginFormat, scans and loads from.

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    const juce::String bundleName ("ZelvorProbe.vst3");
    const juce::File probe100 (VESSA_PROBE_ZIP_100), probe110 (VESSA_PROBE_ZIP_110);

    /** What one scan of the host saw: the bundles it found and "NAME VERSION PATH" of
        each one it loaded and ran a block through. */
    struct Scan
    {
        juce::StringArray found, loaded, failed;
        juce::String output;
    };

    /** Every path below the folder with the SHA-256 of each file's bytes and its time. */
    juce::StringArray contentsOf (const juce::File& folder)
    {
        juce::StringArray lines;

        for (const auto& path : fixtures::listTree (folder))
        {
            const auto file = folder.getChildFile (path);
            juce::String line (path);

            if (file.existsAsFile())
            {
                juce::MemoryBlock bytes;
                file.loadFileAsData (bytes);
                Sha256 digest;
                digest.update (bytes.getData(), bytes.getSize());
                line << " " << digest.finish() << " " << file.getLastModificationTime().toMilliseconds();
            }

            lines.add (line);
        }

        return lines;
    }

    Scan parseScan (const juce::String& output)
    {
        Scan scan;
        scan.output = output;

        for (auto& line : juce::StringArray::fromLines (output))
        {
            if (line.startsWith ("found "))
                scan.found.add (line.substring (6));
            else if (line.startsWith ("loaded "))
                scan.loaded.add (line.substring (7));
            else if (line.startsWith ("failed "))
                scan.failed.add (line.substring (7));
        }

        return scan;
    }

    Scan scanWithHost (const juce::File& folder)
    {
        juce::ChildProcess host;

        if (! host.start (juce::StringArray { VESSA_TEST_HOST, "scan", folder.getFullPathName() }, juce::ChildProcess::wantStdOut))
            return {};

        auto output = host.readAllProcessOutput();
        host.waitForProcessToFinish (30000);
        return parseScan (output);
    }

    /** The host with every plug-in of the folder loaded, until it is destroyed. */
    class HeldByHost
    {
    public:
        explicit HeldByHost (const juce::File& folder, const juce::String& name = "host")
            : ready (folder.getSiblingFile (name + "-ready")), release (folder.getSiblingFile (name + "-release"))
        {
            ready.deleteFile();
            release.deleteFile();
            started = host.start (juce::StringArray { VESSA_TEST_HOST, "hold", ready.getFullPathName(),
                                                      release.getFullPathName(), folder.getFullPathName() },
                                  juce::ChildProcess::wantStdOut);
            started = started && pumpUntil ([this] { return ready.existsAsFile() || ! host.isRunning(); }, 30000)
                      && ready.existsAsFile();
        }

        ~HeldByHost() { letGo(); }

        bool isHolding() const noexcept { return started; }

        /** Lets go of the plug-ins and waits for the host to end; what it printed. */
        juce::String letGo()
        {
            if (! started)
                return {};

            started = false;
            release.replaceWithText ("go");
            auto output = host.readAllProcessOutput();
            host.waitForProcessToFinish (30000);
            return output;
        }

    private:
        juce::File ready, release;
        juce::ChildProcess host;
        bool started = false;
    };

    class RealHost : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (probe100.existsAsFile()) << probe100.getFullPathName();
            ASSERT_TRUE (probe110.existsAsFile()) << probe110.getFullPathName();
            vst3.createDirectory();
        }

        /** A package file in the downloads folder, as a download leaves it. */
        juce::File packageOf (const juce::File& zip)
        {
            const auto file = sharedDataFolder().getChildFile ("downloads").getChildFile (zip.getFileName());
            file.getParentDirectory().createDirectory();
            zip.copyFileTo (file);
            return file;
        }

        BundleInstall jobFor (const juce::File& zip, const juce::String& version)
        {
            BundleInstall job;
            job.slug = "probe";
            job.name = "Zelvor Probe";
            job.bundle = bundleName;
            job.version = version;
            job.packageFile = packageOf (zip);
            job.vst3Dir = vst3;
            job.backupRoot = sharedDataFolder().getChildFile ("backup");
            job.receiptsFolder = receipts::defaultFolder();
            return job;
        }

        Product probeProduct (const juce::String& latest) const
        {
            Product p;
            p.slug = "probe";
            p.name = "Zelvor Probe";
            p.kind = "plugin";
            p.bundle = bundleName;
            p.package = "zip";
            p.latestVersion = latest;
            return p;
        }

        Product detected (const juce::String& latest) const
        {
            std::vector<Product> products { probeProduct (latest) };
            detectProducts (products, {}, vst3, {}, {}, receipts::defaultFolder());
            return products.front();
        }

        juce::String target() const { return vst3.getChildFile (bundleName).getFullPathName(); }

        ScopedTestHome home;
        juce::File vst3 { home.root().getChildFile ("home/.vst3") };
    };
}

//==============================================================================
TEST_F (RealHost, AnInstalledProbeIsFoundOnceLoadedAndItsVersionComesFromTheReceipt)
{
    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe100, "1.0.0"))));

    const auto scan = scanWithHost (vst3);
    EXPECT_EQ (scan.found, juce::StringArray (target())) << scan.output;
    EXPECT_EQ (scan.loaded, juce::StringArray ("ZelvorProbe 1.0.0 " + target())) << scan.output;

    // The bundle states no version of its own; the receipt does, so no update is offered.
    ASSERT_FALSE (vst3.getChildFile (bundleName).getChildFile ("Contents/Resources/moduleinfo.json").exists());
    const auto p = detected ("1.0.0");
    EXPECT_TRUE (p.installed);
    EXPECT_EQ (p.installedVersion, "1.0.0");
    EXPECT_FALSE (p.hasUpdate());
    EXPECT_TRUE (detected ("1.1.0").hasUpdate());
}

TEST_F (RealHost, ABundleVessaDidNotInstallOrThatChangedSinceKeepsTheUnknownVersion)
{
    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe100, "1.0.0"))));
    const auto module = vst3.getChildFile (bundleName).getChildFile ("Contents/x86_64-linux/ZelvorProbe.so");
    ASSERT_TRUE (module.existsAsFile());

    // Changed since: a file of the bundle is no longer what the installation left. (Its
    // time alone changing leaves it what it was.)
    module.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    EXPECT_EQ (detected ("1.0.0").installedVersion, "1.0.0");
    module.appendText ("patched");
    EXPECT_EQ (detected ("1.0.0").installedVersion, "?");

    // Someone else's copy of the same bundle, put there by hand: no receipt names it.
    receipts::remove (receipts::defaultFolder(), "probe");
    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe100, "1.0.0"))));
    receipts::remove (receipts::defaultFolder(), "probe");
    EXPECT_EQ (detected ("1.0.0").installedVersion, "?");
    EXPECT_TRUE (detected ("1.0.0").hasUpdate());
}

// A host that keeps a cache of its scan by modification time: Debian's Ardour and its
// VST3 scanner, where installed (the test is skipped elsewhere). The zip's own times
// would make the updated module older than the cache entry, and the scan be skipped.
TEST_F (RealHost, ArdoursScannerLooksAtAnUpdateInsteadOfItsCache)
{
    juce::File scanner;

    for (const auto& folder : juce::File ("/usr/lib").findChildFiles (juce::File::findDirectories, false, "ardour*"))
        if (folder.getChildFile ("ardour-vst3-scanner").existsAsFile())
            scanner = folder.getChildFile ("ardour-vst3-scanner");

    if (scanner == juce::File())
        GTEST_SKIP() << "Ardour's VST3 scanner is not installed";

    // Its libraries live beside it; the cache goes to the test home's XDG_CACHE_HOME.
    setenv ("LD_LIBRARY_PATH", scanner.getParentDirectory().getFullPathName().toRawUTF8(), 1);

    auto scan = [&] {
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (juce::StringArray { scanner.getFullPathName(), "-v", target() },
                                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        return output;
    };

    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe100, "1.0.0"))));
    auto output = scan();
    EXPECT_TRUE (output.contains ("version=\"1.0.0\"")) << output;

    // The cache entry dates from before the update, and is newer than anything the
    // 1.1.0 package carries. The scanner compares whole seconds, so its time is put
    // back two instead of waiting for the clock to pass it.
    const auto cacheTime = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2);
    const auto entries = home.cacheHome().findChildFiles (juce::File::findFiles, true, "*.v3i");
    ASSERT_FALSE (entries.isEmpty()) << "the scanner kept no cache entry in " << home.cacheHome().getFullPathName();

    for (const auto& entry : entries)
        ASSERT_TRUE (entry.setLastModificationTime (cacheTime));

    juce::ZipFile package (probe110);

    for (int i = 0; i < package.getNumEntries(); ++i)
        ASSERT_LT (package.getEntry (i)->fileTime, cacheTime) << package.getEntry (i)->filename;

    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe110, "1.1.0"))));
    output = scan();
    unsetenv ("LD_LIBRARY_PATH");

    EXPECT_FALSE (output.contains ("Skipping scan")) << output;
    EXPECT_TRUE (output.contains ("version=\"1.1.0\"")) << output;
}

TEST_F (RealHost, AtEveryStepOfAnInstallOrUpdateTheHostFindsOneCompleteBundleAtMost)
{
    for (const bool exchange : { true, false })
    {
        SCOPED_TRACE (exchange ? "one atomic swap" : "two renames");
        vst3.deleteRecursively();
        vst3.createDirectory();
        receipts::remove (receipts::defaultFolder(), "probe");

        for (const auto& [zip, version] : { std::make_pair (probe100, "1.0.0"), std::make_pair (probe110, "1.1.0") })
        {
            auto job = jobFor (zip, version);
            job.allowExchange = exchange;
            juce::StringArray steps;

            job.step = [&] (const char* step) {
                const auto scan = scanWithHost (vst3);
                steps.add (step);

                EXPECT_LE (scan.found.size(), 1) << step << "\n"
                                                 << scan.output;
                EXPECT_TRUE (scan.failed.isEmpty()) << step << "\n"
                                                    << scan.output;

                for (auto& found : scan.found)
                    EXPECT_EQ (found, target()) << step;

                for (auto& loaded : scan.loaded)
                    EXPECT_TRUE (loaded == "ZelvorProbe 1.0.0 " + target() || loaded == "ZelvorProbe 1.1.0 " + target())
                        << step << ": " << loaded;
            };

            ASSERT_TRUE (fixtures::succeeded (installBundle (job)));
            EXPECT_TRUE (steps.contains ("package:unpack") && steps.contains ("package:check")) << steps.joinIntoString (" ");
        }

        EXPECT_EQ (scanWithHost (vst3).loaded, juce::StringArray ("ZelvorProbe 1.1.0 " + target()));
    }
}

// A plug-in that activates itself on its first load by writing a licence file into its
// own bundle: the bundle is still the one Vessa installed, so no update is offered, and
// an update takes the licence into the new bundle (the previous one in the backup keeps it too).
TEST_F (RealHost, ALicenceThePlugInWritesIntoItsBundleOffersNoUpdateAndGoesIntoTheNextVersion)
{
    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe100, "1.0.0"))));
    const auto licence = juce::File (target()).getChildFile ("Contents/Resources/licence.key");

    testing_support::setEnvironment ("ZELVOR_PROBE_LICENCE", std::string ("ativado-1234"));
    const auto scan = scanWithHost (vst3);
    testing_support::setEnvironment ("ZELVOR_PROBE_LICENCE", std::nullopt);
    ASSERT_EQ (scan.loaded, juce::StringArray ("ZelvorProbe 1.0.0 " + target())) << scan.output;
    ASSERT_EQ (licence.loadFileAsString(), "ativado-1234") << "the probe wrote no licence";

    const auto p = detected ("1.0.0");
    EXPECT_EQ (p.installedVersion, "1.0.0");
    EXPECT_FALSE (p.hasUpdate());
    EXPECT_TRUE (detected ("1.1.0").hasUpdate());

    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe110, "1.1.0"))));
    EXPECT_EQ (licence.loadFileAsString(), "ativado-1234");
    EXPECT_EQ (scanWithHost (vst3).loaded, juce::StringArray ("ZelvorProbe 1.1.0 " + target()));
    EXPECT_EQ (detected ("1.1.0").installedVersion, "1.1.0");

    const auto backup = sharedDataFolder().getChildFile ("backup/probe");
    EXPECT_EQ (backup.getChildFile (bundleName).getChildFile ("Contents/Resources/licence.key").loadFileAsString(), "ativado-1234");
    EXPECT_EQ (backup.getNumberOfChildFiles (juce::File::findDirectories), 1) << "a second copy was kept as not Vessa's";

    const auto log = sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
    EXPECT_TRUE (log.contains (utf8 ("instalar probe: mantidos da versão anterior: Contents/Resources/licence.key"))) << log;
    EXPECT_FALSE (log.contains (utf8 ("não foi instalado pelo Vessa"))) << log;
}

//==============================================================================
/** The Store against the local store service, which publishes the probe's 1.1.0. */
class RealHostThroughTheStore : public RealHost
{
protected:
    void SetUp() override
    {
        RealHost::SetUp();
        const auto data = home.root().getChildFile ("service");
        data.createDirectory();
        data.getChildFile ("catalog.json").replaceWithText (R"({"products": [
            {"slug": "probe", "name": "Zelvor Probe", "kind": "plugin", "bundle": "ZelvorProbe.vst3"}]})");
        ASSERT_TRUE (probe110.copyFileTo (integration::publishRelease (data, "probe", "1.1.0", "ZelvorProbe-1.1.0.zip")));

        service = std::make_unique<integration::LocalService> (data);
        ASSERT_TRUE (service->server().isRunning());
        const auto token = service->registerAccount ("Ana", "ana@example.com", "correct horse");
        ASSERT_TRUE (token.isNotEmpty());

        store = std::make_unique<Store>();
        store->getSession().setServer (service->base());
        store->getSession().setToken (token);
        store->getSettings().setVst3Dir (vst3);
        store->setErrorHandler ([this] (const juce::String&, const juce::String& message) { errors.add (message); });
        testing_support::editProducts (*store, [this] (std::vector<Product>& products) { products.push_back (probeProduct ("1.1.0")); });
    }

    void TearDown() override
    {
        store = nullptr;
        service = nullptr;
    }

    juce::String log() const { return sharedDataFolder().getChildFile ("vessa.log").loadFileAsString(); }

    /** Queues the job and runs the message loop until its log line and its detection are in. */
    bool run (JobKind kind)
    {
        const auto lines = juce::StringArray::fromLines (log()).size();
        store->enqueue ("probe", kind);
        return pumpUntil ([&] { return juce::StringArray::fromLines (log()).size() > lines && ! store->isBusy()
                                       && ! store->isQueued ("probe"); }, 60000)
               && testing_support::waitUntilIdle (*store);
    }

    int downloads() const { return service->requestsStartingWith ("/files/probe/"); }

    std::unique_ptr<integration::LocalService> service;
    std::unique_ptr<Store> store;
    juce::StringArray errors;
};

TEST_F (RealHostThroughTheStore, AnUpdateWhileAHostHoldsTheProbeIsRefusedBeforeItsDownloadAndGoesThroughOnceItLetsGo)
{
    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe100, "1.0.0"))));
    store->detectInstalled();
    ASSERT_TRUE (pumpUntil ([&] { return ! store->getCatalogueStatus().detecting; }));
    ASSERT_TRUE (store->getProducts().front().hasUpdate());
    const auto before = contentsOf (vst3);

    {
        HeldByHost host (vst3);
        ASSERT_TRUE (host.isHolding());

        ASSERT_TRUE (run (JobKind::Install));
        EXPECT_EQ (errors, juce::StringArray (inUseMessage ("Zelvor Probe")));
        EXPECT_EQ (downloads(), 0) << "the package was fetched for a foregone refusal";
        EXPECT_EQ (contentsOf (vst3), before) << "the installed bundle is not byte for byte what it was";

        // The log names who holds it; the message does not.
        EXPECT_TRUE (log().contains ("instalar probe: " + target() + " aberto por vessa_test_host (pid ")) << log();

        const auto output = host.letGo();
        EXPECT_TRUE (output.contains ("loaded ZelvorProbe 1.0.0 " + target())) << output;
    }

    errors.clear();
    ASSERT_TRUE (run (JobKind::Install));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_EQ (downloads(), 1);
    EXPECT_EQ (scanWithHost (vst3).loaded, juce::StringArray ("ZelvorProbe 1.1.0 " + target()));

    // The store's version now stands for the bundle on disk, so nothing more is offered.
    EXPECT_EQ (store->getProducts().front().installedVersion, "1.1.0");
    EXPECT_FALSE (store->getProducts().front().hasUpdate());
    EXPECT_EQ (store->countUpdates(), 0);

    // The previous version was Vessa's own: it went to the one-generation backup.
    EXPECT_TRUE (sharedDataFolder().getChildFile ("backup/probe").getChildFile (bundleName).isDirectory());
}

TEST_F (RealHostThroughTheStore, RemovalTakesTheProbeAndItsReceiptAwayAndIsRefusedWhileTheHostHoldsIt)
{
    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe100, "1.0.0"))));
    store->detectInstalled();
    ASSERT_TRUE (pumpUntil ([&] { return ! store->getCatalogueStatus().detecting; }));

    {
        HeldByHost host (vst3);
        ASSERT_TRUE (host.isHolding());
        ASSERT_TRUE (run (JobKind::Remove));
        EXPECT_EQ (errors, juce::StringArray (inUseMessage ("Zelvor Probe")));
        EXPECT_TRUE (juce::File (target()).isDirectory());
        EXPECT_TRUE (log().contains ("remover probe: " + target() + " aberto por vessa_test_host (pid ")) << log();
    }

    errors.clear();
    ASSERT_TRUE (run (JobKind::Remove));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_FALSE (juce::File (target()).exists());
    EXPECT_FALSE (receipts::read (receipts::defaultFolder(), "probe").has_value());
    EXPECT_TRUE (scanWithHost (vst3).found.isEmpty());
    EXPECT_FALSE (store->getProducts().front().installed);

    // Nothing of a bundle that was Vessa's own is kept on removal.
    EXPECT_FALSE (sharedDataFolder().getChildFile ("backup/probe").exists());
}

//==============================================================================
namespace
{
    /** The probe's 1.1.0 package with a large file added to its bundle (stored, so it is
        written as fast as it is read), at the top or under a top folder. */
    juce::File largeProbePackage (const juce::File& folder, const std::string& topFolder)
    {
        std::vector<fixtures::ZipEntry> entries;
        juce::ZipFile zip (probe110);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* e = zip.getEntry (i);
            const auto name = topFolder + e->filename.toStdString();

            if (name.back() == '/')
            {
                entries.push_back (fixtures::ZipEntry::folder (name));
                continue;
            }

            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            juce::MemoryBlock bytes;
            in->readIntoMemoryBlock (bytes);
            entries.push_back (fixtures::ZipEntry::file (name, {}, 0755));
            entries.back().data.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        }

        auto padding = fixtures::ZipEntry::file (topFolder + bundleName.toStdString() + "/Contents/Resources/samples.bin",
                                                 std::string (192 * 1024 * 1024, 's'));
        padding.stored = true;
        entries.push_back (std::move (padding));

        const auto file = folder.getChildFile (topFolder.empty() ? "ZelvorProbe-1.1.0.zip" : "ZelvorProbe-1.1.0-folder.zip");
        fixtures::writeZip (file, entries);
        return file;
    }

    /** While it lives: every 5 ms a look at every name below the VST3 folder, and host
        scans one after another; what either saw that a host must never see. */
    class Watchers
    {
    public:
        Watchers (const juce::File& folder, const juce::String& bundlePath)
        {
            looking = std::thread ([this, folder] {
                while (! done)
                {
                    for (const auto& path : fixtures::listTree (folder))
                        if (juce::String (path).endsWithIgnoreCase (".vst3") && path != bundleName.toStdString())
                            note ("seen " + juce::String (path));

                    ++looks;
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });

            scanning = std::thread ([this, folder, bundlePath] {
                while (! done)
                {
                    const auto scan = scanWithHost (folder);

                    for (const auto& found : scan.found)
                        if (found != bundlePath)
                            note ("found " + found);

                    for (const auto& failed : scan.failed)
                        note ("failed " + failed);

                    ++scans;
                }
            });
        }

        ~Watchers() { stop(); }

        juce::StringArray stop()
        {
            done = true;

            for (auto* t : { &looking, &scanning })
                if (t->joinable())
                    t->join();

            const std::lock_guard<std::mutex> guard (lock);
            return faults;
        }

        std::atomic<int> looks { 0 }, scans { 0 };

    private:
        void note (const juce::String& what)
        {
            const std::lock_guard<std::mutex> guard (lock);
            faults.addIfNotAlreadyThere (what);
        }

        std::atomic<bool> done { false };
        std::mutex lock;
        juce::StringArray faults;
        std::thread looking, scanning;
    };
}

TEST_F (RealHostThroughTheStore, ALargePackageInstallsWithNothingAHostCouldTakeForAPlugInOnTheWay)
{
    const auto releaseFile = home.root().getChildFile ("service/packages/probe/1.1.0/ZelvorProbe-1.1.0.zip");
    ASSERT_TRUE (releaseFile.existsAsFile());

    // Under a top folder: refused from the package's directory, before anything is unpacked.
    ASSERT_TRUE (largeProbePackage (home.root(), "ZVendor 1.1/").moveFileTo (releaseFile));
    {
        Watchers watchers (vst3, target());
        ASSERT_TRUE (run (JobKind::Install));
        ASSERT_TRUE (pumpUntil ([&] { return watchers.looks > 0 && watchers.scans > 0; }, 60000));
        EXPECT_EQ (watchers.stop().joinIntoString ("\n").toStdString(), "");
    }

    EXPECT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].contains (utf8 ("dentro da pasta \"ZVendor 1.1/\", e não no nível de cima"))) << errors[0];
    EXPECT_TRUE (fixtures::listTree (vst3).empty());

    // At the top: while it is unpacked, checked and swapped in, hosts see nothing until it is whole.
    errors.clear();
    ASSERT_TRUE (largeProbePackage (home.root(), "").moveFileTo (releaseFile));
    {
        Watchers watchers (vst3, target());
        ASSERT_TRUE (run (JobKind::Install));
        ASSERT_TRUE (pumpUntil ([&] { return watchers.scans > 0; }, 60000));
        EXPECT_EQ (watchers.stop().joinIntoString ("\n").toStdString(), "");
        EXPECT_GT (watchers.looks, 10);
    }

    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_EQ (juce::File (target()).getChildFile ("Contents/Resources/samples.bin").getSize(), 192 * 1024 * 1024);
    EXPECT_EQ (scanWithHost (vst3).loaded, juce::StringArray ("ZelvorProbe 1.1.0 " + target()));
}

TEST_F (RealHostThroughTheStore, EveryHostHoldingTheProbeIsNamedInTheLogAndBelowTheWindowsMessage)
{
    ASSERT_TRUE (fixtures::succeeded (installBundle (jobFor (probe100, "1.0.0"))));
    store->detectInstalled();
    ASSERT_TRUE (pumpUntil ([&] { return ! store->getCatalogueStatus().detecting; }));

    juce::StringArray shown;
    store->setJobMessageHandler ([&] (const juce::String& title, const juce::String& message, const juce::String& detail) {
        shown.add (title + " | " + message + " | " + detail);
    });

    HeldByHost first (vst3, "first"), second (vst3, "second");
    ASSERT_TRUE (first.isHolding() && second.isHolding());
    ASSERT_TRUE (run (JobKind::Remove));

    // The message stays as it is; the line below it names both, each by its own process id.
    ASSERT_EQ (shown.size(), 1) << shown.joinIntoString ("\n");
    const std::regex both ("Não foi possível remover Zelvor Probe \\| " + inUseMessage ("Zelvor Probe").toStdString()
                           + " \\| Aberto por: vessa_test_host \\(pid (\\d+)\\), vessa_test_host \\(pid (\\d+)\\)");
    std::smatch pids;
    const auto line = shown[0].toStdString();
    ASSERT_TRUE (std::regex_match (line, pids, both)) << line;
    EXPECT_NE (pids[1], pids[2]);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");

    EXPECT_TRUE (log().contains ("remover probe: " + target() + " aberto por vessa_test_host (pid " + juce::String (pids[1].str())
                                 + "), vessa_test_host (pid " + juce::String (pids[2].str()) + ")"))
        << log();
    EXPECT_TRUE (juce::File (target()).isDirectory());
}

// A package of 1.1.0 whose bundle holds three links that stay inside it, each pointing
// back up (Contents/l0, l1, l2 -> ..): a walk that followed them would visit 3^40 paths.
// Through the store the update ends at once, and the host still loads the probe.
TEST_F (RealHostThroughTheStore, ABundleWithLinksBackUpInstallsAtOnceAndTheHostLoadsIt)
{
    const auto unpacked = home.root().getChildFile ("probe-1.1.0");
    ASSERT_TRUE (juce::ZipFile (probe110).uncompressTo (unpacked).wasOk());

    std::vector<fixtures::ZipEntry> entries;

    for (const auto& path : fixtures::listTree (unpacked))
    {
        const auto file = unpacked.getChildFile (path);

        if (file.isDirectory())
        {
            entries.push_back (fixtures::ZipEntry::folder (std::string (path) + "/"));
        }
        else
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            const auto contents = bytes.getSize() == 0 ? std::string()
                                                       : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
            entries.push_back (fixtures::ZipEntry::file (path, contents,
                                                         juce::String (path).endsWith (".so") ? 0755 : 0644));
        }
    }

    for (const auto* name : { "l0", "l1", "l2" })
        entries.push_back (fixtures::ZipEntry::link ("ZelvorProbe.vst3/Contents/" + std::string (name), ".."));

    const auto data = home.root().getChildFile ("service");
    const auto looped = home.root().getChildFile ("looped.zip");
    fixtures::writeZip (looped, entries);
    ASSERT_TRUE (looped.copyFileTo (integration::publishRelease (data, "probe", "1.1.0", "ZelvorProbe-1.1.0.zip")));

    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (run (JobKind::Install));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u) << "the install walked the links";
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_TRUE (juce::File (target()).getChildFile ("Contents/l0").isSymbolicLink());
    EXPECT_EQ (scanWithHost (vst3).loaded, juce::StringArray ("ZelvorProbe 1.1.0 " + target()));

    // Detection, which asks the receipt for the version of a bundle without a module description.
    EXPECT_EQ (detected ("1.1.0").installedVersion, "1.1.0");
}
