// Restoring the previous version of a 100 MB plug-in bundle of 3,000 files
// (backups::restoreBundle: the swap of the backup and the installed bundle, the receipts)
// against reinstalling that same version from its package on the local disk
// (installBundle: unpacking, the disk flush, the swap, the backup), in the same run.
//
// Each round alternates the two versions, so every restore has a backup to swap in.
// After each timed step every file of the bundle is checked against the version it must
// be (its count, bytes and SHA-256); a round that does not hold prints no figure.
//
//   vessa_bench_restore [--rounds N] [--work DIR]

#include "BundleBench.h"
#include "store/BackupRestore.h"
#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
#include "store/PackageInstall.h"
#include "store/Sha256.h"

#include <map>

using namespace benchsupport;
using namespace bundlebench;

namespace
{
    /** About 100 MB in exactly 3,000 files below "Bench.vst3/"; each version its own bytes. */
    std::vector<BundleFile> makeVersion (int version)
    {
        std::vector<BundleFile> files;
        Noise n ((juce::uint64) (7000 + version));
        const std::string root = "Bench.vst3/Contents/";

        files.push_back ({ root + "Resources/moduleinfo.json",
                           "{ \"Name\": \"Bench\", \"Version\": \"" + std::to_string (version) + ".0.0\" }" });
        files.push_back ({ root + "x86_64-linux/Bench.so", codeLike (n, 10u << 20), 0755 });

        for (int i = 0; i < 1500; ++i)
            files.push_back ({ root + "Resources/Samples/kit-" + std::to_string (i / 100) + "/sample-" + std::to_string (i) + ".wav",
                               audioLike (n, 40u << 10, 0.001 + i * 0.0003) });

        for (int i = 0; i < 1498; ++i)
            files.push_back ({ root + "Resources/Images/bank-" + std::to_string (i / 100) + "/picture-" + std::to_string (i) + ".png",
                               randomBytes (n, 20u << 10) });

        return files;
    }

    /** Each file's SHA-256 by its path below the bundle. */
    std::map<juce::String, juce::String> digestsOf (const std::vector<BundleFile>& files)
    {
        std::map<juce::String, juce::String> digests;

        for (const auto& f : files)
        {
            Sha256 digest;
            digest.update (f.data.data(), f.data.size());
            digests[juce::String (f.name).fromFirstOccurrenceOf ("Bench.vst3/", false, false)] = digest.finish();
        }

        return digests;
    }

    bool holds (const juce::File& bundle, const std::map<juce::String, juce::String>& expected)
    {
        const auto files = receipts::packageFilesOf (bundle);

        if (! files || files->size() != expected.size())
            return false;

        for (const auto& f : *files)
            if (const auto found = expected.find (f.path); found == expected.end() || found->second != f.sha256)
                return false;

        return true;
    }
}

int main (int argc, char** argv)
{
    const auto args = arguments (argc, argv);
    const int rounds = juce::jmax (1, option (args, "--rounds", "5").getIntValue());
    const juce::File work (option (args, "--work", "/tmp/vessa-bench-restore"));

    useScratchHome (work);
    const auto vst3 = work.getChildFile ("vst3");
    const auto backupRoot = sharedDataFolder().getChildFile ("backup");
    dropFolder (vst3);
    dropFolder (backupRoot);
    receipts::remove (receipts::defaultFolder(), "bench");

    std::map<int, std::map<juce::String, juce::String>> expected;
    std::map<int, juce::File> packages;
    juce::int64 bytes = 0;

    for (int version : { 1, 2 })
    {
        const auto files = makeVersion (version);
        expected[version] = digestsOf (files);
        packages[version] = work.getChildFile ("bench-" + juce::String (version) + ".zip");
        writePackage (packages[version], files);
        bytes = totalSize (files);
    }

    std::printf ("%d files, %.0f MB a version; %d rounds, median shown\n", (int) expected[1].size(), (double) bytes / 1e6, rounds);

    auto install = [&] (int version) {
        // The installation deletes its package once done: it gets a copy.
        const auto copy = work.getChildFile ("install.zip");
        copy.deleteFile();
        packages[version].copyFileTo (copy);

        BundleInstall job;
        job.slug = "bench";
        job.name = "Bench";
        job.bundle = "Bench.vst3";
        job.version = juce::String (version) + ".0.0";
        job.packageFile = copy;
        job.vst3Dir = vst3;
        job.backupRoot = backupRoot;
        sync();
        return timeHere ([&] { (void) installBundle (job); });
    };

    auto restore = [&] {
        backups::BundleRestore job;
        job.slug = "bench";
        job.name = "Bench";
        job.bundle = "Bench.vst3";
        job.vst3Dir = vst3;
        job.backupRoot = backupRoot;
        job.receiptsFolder = receipts::defaultFolder();
        sync();
        engine::Outcome outcome;
        const auto sample = timeHere ([&] { outcome = backups::restoreBundle (job); });
        return outcome.wasOk() ? sample : Sample { -1.0, 0.0, 0.0 };
    };

    const auto target = vst3.getChildFile ("Bench.vst3");
    const auto backup = backupRoot.getChildFile ("bench/Bench.vst3");

    // 1 then 2 installed: 2 in place, 1 kept.
    install (1);
    install (2);

    if (! holds (target, expected[2]) || ! holds (backup, expected[1]))
    {
        std::printf ("the two installations did not leave 2 installed and 1 kept: no figures\n");
        return 1;
    }

    std::vector<Sample> restores, reinstalls;
    int installed = 2;

    for (int round = 0; round < rounds; ++round)
    {
        const auto restored = restore();
        const int previous = installed;
        installed = 3 - installed;

        if (restored.seconds < 0 || ! holds (target, expected[installed]) || ! holds (backup, expected[previous]))
        {
            std::printf ("round %d: the restore did not leave %d installed, file for file, and %d kept: no figures\n",
                         round + 1, installed, previous);
            return 1;
        }

        restores.push_back (restored);

        // The same version again, from its package: what a reinstall does once the download is there.
        const auto reinstalled = install (installed);

        if (! holds (target, expected[installed]) || ! holds (backup, expected[installed]))
        {
            std::printf ("round %d: the reinstall did not leave %d installed, file for file: no figures\n", round + 1, installed);
            return 1;
        }

        reinstalls.push_back (reinstalled);

        // The backup holds the same version now; the next round needs the other one kept.
        install (3 - installed);
        installed = 3 - installed;
    }

    const auto r = median (restores), i = median (reinstalls);
    std::printf ("restore of the previous version:     %7.3f s wall, %6.3f s CPU\n", r.seconds, r.cpu);
    std::printf ("reinstall from the local package:    %7.3f s wall, %6.3f s CPU\n", i.seconds, i.cpu);
    std::printf ("restore is %.0fx faster; %s 2 s\n", i.seconds / juce::jmax (r.seconds, 1e-6), r.seconds < 2.0 ? "under" : "NOT under");
    return r.seconds < 2.0 ? 0 : 1;
}
