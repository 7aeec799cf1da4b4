// A partial update against the whole download and against zsync, on a paced link.
//
// A 3,000-file bundle of about 300 MB is installed at 1.0.0; 2.0.0 changes one 4 MB file
// (and the version in its module description). The store service program sends package
// files at --mbit (default 100 Mbit/s) and counts what it sent. In one run:
//   - Store::installProduct of 2.0.0 over the installed 1.0.0 (the partial update: manifest,
//     ranges, the rest copied from the installed bundle, installation);
//   - the whole 2.0.0 package downloaded (Store::downloadPackage, as a full update starts);
//   - Debian's zsync on the same two zips: a .zsync control file made with zsyncmake, then
//     zsync with the 1.0.0 zip as its seed, fetching from the service over HTTP.
// Each figure is printed only when the work was done: the bundle is 2.0.0 file for file,
// the downloaded and the zsync-made zips have the package's SHA-256, and the service sent
// what each side says it moved.
//
//   vessa_bench_delta [--work DIR] [--mbit N] [--steps]     (zsync: tools/install-deps.sh zsync)

#include "BundleBench.h"
#include "BenchStore.h"
#include "store/DataFolders.h"
#include "store/Download.h"
#include "store/InstallReceipts.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Sha256.h"
#include "store/Store.h"
#include "store/StoreSeams.h"
#include "store/StoreOptions.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <thread>

using namespace benchsupport;
using namespace bundlebench;

namespace
{
    /** About 300 MB in 3,000 files; the plug-in binary is the 4 MB file an update changes. */
    std::vector<BundleFile> makeVersion (const char* version, juce::uint64 binarySeed)
    {
        std::vector<BundleFile> files;
        Noise n (2025);
        const std::string root = "Bench.vst3/Contents/";

        files.push_back ({ root + "Resources/moduleinfo.json", std::string ("{ \"Name\": \"Bench\", \"Version\": \"") + version + "\" }" });

        for (int i = 0; i < 1200; ++i)
            files.push_back ({ root + "Resources/Samples/kit-" + std::to_string (i / 100) + "/sample-" + std::to_string (i) + ".wav",
                               audioLike (n, 150u << 10, 0.001 + i * 0.0002) });

        for (int i = 0; i < 250; ++i)
            files.push_back ({ root + "Resources/Images/picture-" + std::to_string (i) + ".png", randomBytes (n, 400u << 10) });

        for (int i = 0; i < 1548; ++i)
            files.push_back ({ root + "Resources/Presets/bank-" + std::to_string (i / 64) + "/preset-" + std::to_string (i) + ".xml",
                               presetText (n, i) });

        Noise code (binarySeed);
        files.push_back ({ root + "x86_64-linux/Bench.so", codeLike (code, 4u << 20), 0755 });
        return files;
    }

    /** What the service has sent of packages and manifests. It counts a chunk once written,
        which can be after the client has it, so the count is read until it stays put. */
    juce::int64 servedSoFar (const FileServers& servers)
    {
        auto read = [&servers] {
            const auto answer = requestJson (servers.serviceBase + "/_test/served", {}, {});
            return answer.status == 200 ? wholeNumberOr (answer.json["file_bytes"], -1) : (juce::int64) -1;
        };

        auto count = read();

        for (int i = 0; i < 100; ++i)
        {
            juce::Thread::sleep (20);
            const auto again = read();

            if (again == count)
                break;

            count = again;
        }

        return count;
    }

    /** Every file of the bundle as the version lists it, byte for byte. */
    bool holds (const juce::File& bundle, const std::vector<BundleFile>& files)
    {
        for (const auto& f : files)
        {
            juce::MemoryBlock bytes;
            const auto file = bundle.getParentDirectory().getChildFile (f.name);

            if (! file.loadFileAsData (bytes) || bytes.getSize() != f.data.size()
                || std::memcmp (bytes.getData(), f.data.data(), f.data.size()) != 0)
            {
                std::fprintf (stderr, "the bundle differs at %s\n", f.name.c_str());
                return false;
            }
        }

        return census (bundle).first == (int) files.size();
    }

    /** Runs a program to its end within ten minutes; its wall time, or -1 when it failed (the
        servers are stopped by the caller then, which runTimed's exit would skip). */
    double runFor (const juce::StringArray& args)
    {
        juce::ChildProcess child;
        const auto start = now();

        if (! child.start (args, 0))
            return -1;

        if (! child.waitForProcessToFinish (600000))
        {
            child.kill();
            return -1;
        }

        return child.getExitCode() == 0 ? now() - start : -1;
    }

    bool runs (const char* program)
    {
        return juce::File ("/usr/bin").getChildFile (program).existsAsFile();
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto args = arguments (argc, argv);
    const juce::File work (option (args, "--work", "/tmp/vessa-bench-delta"));
    const auto mbit = juce::jmax (1, option (args, "--mbit", "100").getIntValue());
    const juce::int64 bytesPerSecond = (juce::int64) mbit * 1000 * 1000 / 8;

    const auto home = useScratchHome (work);
    const auto v1 = makeVersion ("1.0.0", 1);
    const auto v2 = makeVersion ("2.0.0", 2);
    const auto data = makeServiceData (work, R"({"products": [{"slug": "bench", "name": "Bench", "kind": "plugin", "bundle": "Bench.vst3"}]})",
                                       "Bench-1.0.0.zip", [&v1] (const juce::File& f) { writePackage (f, v1); });
    const auto oldZip = data.package;
    const auto newFolder = data.folder.getChildFile ("packages/bench/2.0.0");
    const auto newZip = newFolder.getChildFile ("Bench-2.0.0.zip");
    writePackage (newZip, v2);
    newFolder.getChildFile ("release.json").replaceWithText (R"({"file": "Bench-2.0.0.zip", "package": "zip"})");
    const auto newDigest = sha256OfFile (newZip);

    FileServers servers;
    servers.serviceArguments = { "--test-controls", "--pace-bytes-per-second", std::to_string (bytesPerSecond) };

    if (! servers.start (work, data.folder, false, VESSA_STORE_SERVICE_PROGRAM))
        return 1;

    const auto vst3 = work.getChildFile ("vst3");
    dropFolder (vst3);
    receipts::remove (receipts::defaultFolder(), "bench");

    // Where the partial update's time goes: the attempt ends where the package installation starts.
    std::vector<std::pair<std::string, double>> marks;
    Store::Options options;
    options.stepHook = [&marks] (const char* step) { marks.emplace_back (step, now()); };
    auto store = benchstore::signedIn (servers, options, vst3);
    store->getSettings().setKeepBackup (false);
    auto product = benchstore::benchPlugin();

    // 1.0.0 installed from a copy of its package, as a full installation leaves it (receipt included).
    const auto copy = work.getChildFile ("Bench-1.0.0-copy.zip");

    if (! oldZip.copyFileTo (copy))
        return 1;

    if (auto installed = StoreSeams::installPackage (*store, product, copy, "1.0.0", sha256OfFile (oldZip)); installed.failed())
    {
        std::fprintf (stderr, "1.0.0 did not install: %s\n", installed.getErrorMessage().toRawUTF8());
        return 1;
    }

    std::printf ("%d files, %.0f MB unpacked; packages of %.1f MB (1.0.0) and %.1f MB (2.0.0); link paced at %d Mbit/s\n",
                 (int) v2.size(), (double) totalSize (v2) / 1e6, (double) oldZip.getSize() / 1e6,
                 (double) newZip.getSize() / 1e6, mbit);

    // The partial update. The service digests and describes 2.0.0 for its first ticket; that
    // is the publish, not the update, so a ticket is asked for once before the clock starts.
    (void) requestJson (servers.serviceBase + "/api/download/bench", {}, servers.token);
    product.installed = true;
    product.installedVersion = "1.0.0";
    product.latestVersion = "2.0.0";
    const auto beforeDelta = servedSoFar (servers);
    marks.clear();
    juce::Result deltaResult = juce::Result::ok();
    const auto delta = timeHere ([&] { std::thread ([&] { deltaResult = StoreSeams::installProduct (*store, product); }).join(); });
    const auto deltaBytes = servedSoFar (servers) - beforeDelta;
    const auto log = sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();

    if (deltaResult.failed() || ! log.contains (juce::CharPointer_UTF8 ("bench: atualiza\xc3\xa7\xc3\xa3o parcial"))
        || ! holds (vst3.getChildFile ("Bench.vst3"), v2) || beforeDelta < 0 || deltaBytes <= 0)
    {
        std::fprintf (stderr, "the partial update did not happen: %s\n%s\n", deltaResult.getErrorMessage().toRawUTF8(),
                      log.getLastCharacters (600).toRawUTF8());
        return 1;
    }

    if (args.contains ("--steps"))
        for (const auto& [step, at] : marks)
            std::printf ("    %-24s at %6.3f s\n", step.c_str(), at - delta.started);

    // The whole 2.0.0 package, as a full update downloads it.
    downloadsFolder().deleteRecursively();
    juce::File downloaded;
    juce::String version, digest;
    const auto beforeFull = servedSoFar (servers);
    juce::Result fullResult = juce::Result::ok();
    const auto full = timeHere ([&] {
        std::thread ([&] { fullResult = StoreSeams::downloadPackage (*store, "bench", downloaded, version, &digest, [] (float, const juce::String&) {}); }).join();
    });
    const auto fullBytes = servedSoFar (servers) - beforeFull;

    if (fullResult.failed() || sha256OfFile (downloaded) != newDigest || fullBytes != newZip.getSize())
    {
        std::fprintf (stderr, "the whole download did not move the package: %s (%lld bytes sent)\n",
                      fullResult.getErrorMessage().toRawUTF8(), (long long) fullBytes);
        return 1;
    }

    std::printf ("\n  %-44s %14s %9s %8s\n", "", "bytes sent", "of full", "wall");
    std::printf ("  %-44s %14lld %8.2f%% %7.2fs\n", "whole package (Store::downloadPackage)", (long long) fullBytes, 100.0,
                 full.seconds);
    std::printf ("  %-44s %14lld %8.2f%% %7.2fs\n", "partial update (installProduct, installed)", (long long) deltaBytes,
                 100.0 * (double) deltaBytes / (double) fullBytes, delta.seconds);

    // zsync on the same two zips: its control file made locally, its ranges fetched from the service.
    if (! runs ("zsync") || ! runs ("zsyncmake"))
    {
        std::printf ("  zsync: not installed (tools/install-deps.sh zsync); no figure\n");
    }
    else
    {
        const auto control = work.getChildFile ("Bench-2.0.0.zip.zsync");
        const auto output = work.getChildFile ("zsync-out.zip");
        const auto seed = work.getChildFile ("seed-1.0.0.zip");
        control.deleteFile();
        output.deleteFile();
        (void) oldZip.copyFileTo (seed);
        const auto url = servers.fileBase + "/files/bench/2.0.0/Bench-2.0.0.zip";
        const auto made = runFor ({ "/usr/bin/zsyncmake", "-u", url, "-o", control.getFullPathName(), newZip.getFullPathName() });

        const auto beforeZsync = servedSoFar (servers);
        const auto zsyncSeconds = made < 0 ? -1.0
                                           : runFor ({ "/usr/bin/zsync", "-q", "-i", seed.getFullPathName(), "-o",
                                                       output.getFullPathName(), control.getFullPathName() });
        const auto zsyncBytes = servedSoFar (servers) - beforeZsync;

        if (zsyncSeconds < 0 || sha256OfFile (output) != newDigest || zsyncBytes <= 0)
        {
            std::fprintf (stderr, "zsync did not make the package (%lld bytes sent)\n", (long long) zsyncBytes);
            return 1;
        }

        const auto withControl = zsyncBytes + control.getSize();
        std::printf ("  %-44s %14lld %8.2f%% %7.2fs\n", "zsync ranges (seed: the 1.0.0 zip)", (long long) zsyncBytes,
                     100.0 * (double) zsyncBytes / (double) fullBytes, zsyncSeconds);
        std::printf ("  %-44s %14lld %8.2f%%\n", "zsync ranges + its .zsync control file", (long long) withControl,
                     100.0 * (double) withControl / (double) fullBytes);
        std::printf ("\n  partial update / zsync (with its control file): %.2f of the bytes\n",
                     (double) deltaBytes / (double) withControl);
        seed.deleteFile();
        output.deleteFile();
    }

    std::printf ("  partial update: %.2f%% of the package (goal: at most 5%%), %.2f of the whole download's time (goal: below 1)\n",
                 100.0 * (double) deltaBytes / (double) fullBytes, delta.seconds / full.seconds);

    store = nullptr;
    servers.stop();
    dropFolder (vst3);
    home.deleteRecursively();
    return 0;
}
