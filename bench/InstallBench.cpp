// The whole installation of a 300 MB plug-in package of about 1500 files from a local
// HTTP server: Store::installProduct (ticket, transfer, SHA-256, unpacking, move into the
// VST3 folder) against the shell pipeline `curl -o f && sha256sum f && bsdtar -xf f`.
//
// The file comes from Debian's nginx (default) or from the local store service itself;
// the store service always answers the download ticket. Both run as child processes.
//
//   vessa_bench_install [--rounds N] [--work DIR] [--server nginx|service] [--steps]

#include "BundleBench.h"
#include "BenchStore.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreSeams.h"
#include "store/StoreOptions.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <thread>

using namespace benchsupport;
using namespace bundlebench;

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto args = arguments (argc, argv);
    const int rounds = juce::jmax (1, option (args, "--rounds", "5").getIntValue());
    const juce::File work (option (args, "--work", "/tmp/vessa-bench-install"));
    const bool viaNginx = option (args, "--server", "nginx") == "nginx";

    const auto home = useScratchHome (work);
    const auto files = makeBundle();
    const auto data = makeServiceData (work, R"({"products": [{"slug": "bench", "name": "Bench", "kind": "plugin", "bundle": "Bench.vst3"}]})",
                                       "bench.zip", [&files] (const juce::File& f) { writePackage (f, files); });
    const auto& package = data.package;
    FileServers servers;

    if (! servers.start (work, data.folder, viaNginx, VESSA_STORE_SERVICE_PROGRAM))
        return 1;

    const auto vst3 = work.getChildFile ("vst3");
    const auto pipelineOut = work.getChildFile ("pipeline");
    const auto pipelineFile = work.getChildFile ("pipeline.zip");

    // Where the time goes: the download ends where the package installation starts.
    std::vector<std::pair<std::string, double>> marks;
    Store::Options options;

    if (args.contains ("--steps"))
        options.stepHook = [&marks] (const char* step) { marks.emplace_back (step, now()); };

    auto store = benchstore::signedIn (servers, options, vst3);
    store->getSettings().setKeepBackup (false);
    const auto product = benchstore::benchPlugin();

    // A first installation each time: nothing installed, nothing downloaded yet.
    auto ours = [&]() -> Sample {
        dropFolder (vst3);
        marks.clear();
        const auto before = servers.bytesServed();
        juce::Result result = juce::Result::ok();
        const auto s = timeHere ([&] { std::thread ([&] { result = StoreSeams::installProduct (*store, product); }).join(); });

        if (result.failed())
        {
            std::fprintf (stderr, "install failed: %s\n", result.getErrorMessage().toRawUTF8());
            std::exit (1);
        }

        if (! servers.checkServed (before, package.getSize(), "Store::installProduct"))
            std::exit (1);

        for (size_t i = 0; i < marks.size(); ++i)
            std::printf ("    %-24s at %6.3f s\n", marks[i].first.c_str(), marks[i].second - s.started);

        return s;
    };

    const auto url = servers.fileBase + "/files/bench/1.0.0/bench.zip";
    const auto script = "curl -s -f -o '" + pipelineFile.getFullPathName() + "' '" + url + "' && sha256sum '"
                        + pipelineFile.getFullPathName() + "' && bsdtar -xf '" + pipelineFile.getFullPathName()
                        + "' -C '" + pipelineOut.getFullPathName() + "'";

    auto pipeline = [&]() -> Sample {
        dropFolder (pipelineOut);
        pipelineFile.deleteFile();
        pipelineOut.createDirectory();
        const auto before = servers.bytesServed();
        const auto s = runTimed ({ "/bin/sh", "-c", script.toStdString() });

        if (! servers.checkServed (before, package.getSize(), "the pipeline"))
            std::exit (1);

        return s;
    };

    const double megabytes = (double) totalSize (files) / 1e6;
    std::printf ("%d files, %.0f MB unpacked, %.0f MB package from %s on 127.0.0.1; %d rounds, median shown\n",
                 (int) files.size(), megabytes, (double) package.getSize() / 1e6,
                 viaNginx ? "nginx" : "the store service", rounds);

    // Warm-up: the service digests the package for its first ticket; both trees must match.
    pipeline();
    ours();

    if (census (vst3.getChildFile ("Bench.vst3")) != census (pipelineOut.getChildFile ("Bench.vst3")))
    {
        std::fprintf (stderr, "the installed trees differ\n");
        return 1;
    }

    std::vector<Sample> shell, mine;

    for (int r = 0; r < rounds; ++r)
    {
        shell.push_back (pipeline());
        mine.push_back (ours());
    }

    const auto a = median (shell), b = median (mine);
    std::printf ("\n  %-40s %8s %9s\n", "", "wall", "CPU");
    std::printf ("  %-40s %7.3fs %8.3fs\n", "curl -o f && sha256sum f && bsdtar -xf f", a.seconds, a.cpu);
    std::printf ("  %-40s %7.3fs %8.3fs\n", "Store::installProduct", b.seconds, b.cpu);
    std::printf ("\n  installProduct / pipeline: %.2f of the time\n", b.seconds / a.seconds);

    store = nullptr;
    servers.stop();
    dropFolder (vst3);
    dropFolder (pipelineOut);
    pipelineFile.deleteFile();
    home.deleteRecursively();
    return 0;
}
