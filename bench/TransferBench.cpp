// Package transfer and verification against the usual command-line tools, side by side:
//
//   1. Store::downloadPackage (ticket, transfer, SHA-256, final move) against `curl -o`,
//      both fetching the same file from the same local HTTP server on 127.0.0.1;
//   2. sha256OfFile against `openssl dgst -sha256` and `sha256sum` on that file.
//
// The file server is Debian's nginx (default) or the local store service itself; the
// store service always answers the download ticket. Both servers run as child processes,
// so the CPU time of this process is the client's alone.
//
//   vessa_bench_transfer [--mib N] [--rounds N] [--work DIR] [--server nginx|service] [--only download]

#include "BenchStore.h"
#include "BenchSupport.h"
#include "store/Download.h"
#include "store/Sha256.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreSeams.h"
#include "store/StoreOptions.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace benchsupport;

namespace
{
    /** The package, made once and kept for later runs. */
    void makePackage (const juce::File& file, juce::int64 bytes)
    {
        if (file.existsAsFile() && file.getSize() == bytes)
            return;

        std::printf ("writing a %lld MiB test package...\n", (long long) (bytes >> 20));
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        juce::Random random (2024);
        juce::HeapBlock<char> block (1 << 20);

        for (juce::int64 done = 0; done < bytes; done += (1 << 20))
        {
            const auto n = (size_t) std::min<juce::int64> (1 << 20, bytes - done);
            random.fillBitsRandomly (block.get(), n);
            out.write (block.get(), n);
        }
    }

    void row (const char* name, const Sample& s, double megabytes, const Sample& reference)
    {
        std::printf ("  %-28s %8.3f s %8.0f MB/s %8.3f s CPU   %5.2fx throughput  %5.2fx CPU\n",
                     name, s.seconds, megabytes / s.seconds, s.cpu,
                     reference.seconds / s.seconds, reference.cpu > 0 ? s.cpu / reference.cpu : 0.0);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto args = arguments (argc, argv);
    const auto mib = option (args, "--mib", "1024").getLargeIntValue();
    const int rounds = juce::jmax (1, option (args, "--rounds", "3").getIntValue());
    const juce::File work (option (args, "--work", "/tmp/vessa-bench-transfer"));
    const bool viaNginx = option (args, "--server", "nginx") == "nginx";
    const juce::int64 bytes = mib << 20;
    const double megabytes = (double) bytes / 1e6;

    const auto home = useScratchHome (work);
    const auto data = makeServiceData (work, R"({"products": [{"slug": "bench", "name": "Bench", "kind": "plugin"}]})",
                                       "bench.bin", [bytes] (const juce::File& f) { makePackage (f, bytes); });
    const auto& package = data.package;
    FileServers servers;

    if (! servers.start (work, data.folder, viaNginx, VESSA_STORE_SERVICE_PROGRAM))
        return 1;

    auto store = benchstore::signedIn (servers);

    const auto url = servers.fileBase + "/files/bench/1.0.0/bench.bin";
    auto curlOut = work.getChildFile ("curl.out");

    // Runs the whole download on its own thread, as the worker would. The package and any
    // part file are removed first, so every round moves every byte (a package already there
    // with the right digest would be kept and nothing fetched).
    auto ours = [&]() -> Sample {
        juce::File destination = downloadsFolder().getChildFile ("bench.bin");
        juce::String version;
        destination.deleteFile();
        destination.getSiblingFile ("bench.bin.part").deleteFile();

        const auto before = servers.bytesServed();
        juce::Result result = juce::Result::ok();
        const auto s = timeHere ([&] { std::thread ([&] { result = StoreSeams::downloadPackage (*store, "bench", destination, version); }).join(); });

        if (result.failed())
        {
            std::fprintf (stderr, "download failed: %s\n", result.getErrorMessage().toRawUTF8());
            std::exit (1);
        }

        if (! servers.checkServed (before, bytes, "Store::downloadPackage") || destination.getSize() != bytes)
            std::exit (1);

        return s;
    };

    auto curl = [&]() -> Sample {
        curlOut.deleteFile();
        const auto before = servers.bytesServed();
        const auto s = runTimed ({ "curl", "-s", "-f", "-o", curlOut.getFullPathName().toStdString(), url.toStdString() });

        if (! servers.checkServed (before, bytes, "curl") || curlOut.getSize() != bytes)
            std::exit (1);

        return s;
    };

    std::printf ("%lld MiB from %s on 127.0.0.1, %d rounds (median shown)\n",
                 (long long) mib, viaNginx ? "nginx" : "the store service", rounds);

    // Warm-up: the service digests the package for its first ticket, and the page cache fills.
    ours();
    curl();

    std::vector<Sample> curlSamples, ourSamples;

    for (int i = 0; i < rounds; ++i)
    {
        curlSamples.push_back (curl());
        ourSamples.push_back (ours());
    }

    curlOut.deleteFile();

    // For a profile of the download alone.
    const bool downloadOnly = option (args, "--only", "") == "download";

    // Verification speed on the warm file.
    const auto path = package.getFullPathName().toStdString();
    const auto expected = sha256OfFile (package);
    std::vector<Sample> openssl, sha256sum, mine;

    for (int i = 0; i < (downloadOnly ? 0 : rounds); ++i)
    {
        openssl.push_back (runTimed ({ "openssl", "dgst", "-sha256", path }));
        sha256sum.push_back (runTimed ({ "sha256sum", path }));

        juce::String digest;
        const auto s = timeHere ([&] { digest = sha256OfFile (package); });

        if (digest != expected || digest.isEmpty())
        {
            std::fprintf (stderr, "digest differs\n");
            std::exit (1);
        }

        mine.push_back (s);
    }

    const auto curlMedian = median (curlSamples);
    const auto opensslMedian = downloadOnly ? Sample() : median (openssl);
    const Sample curlThenOpenssl { curlMedian.seconds + opensslMedian.seconds, curlMedian.cpu + opensslMedian.cpu, 0 };

    std::printf ("\ndownload (the client's figure covers ticket, transfer, SHA-256, fsync and rename)\n");
    row ("curl -o", curlMedian, megabytes, curlMedian);
    if (! downloadOnly)
        row ("curl -o, then openssl dgst", curlThenOpenssl, megabytes, curlMedian);

    row ("Store::downloadPackage", median (ourSamples), megabytes, curlMedian);

    if (! downloadOnly)
    {
        std::printf ("\nSHA-256 of the package (warm page cache)\n");
        row ("openssl dgst -sha256", opensslMedian, megabytes, opensslMedian);
        row ("sha256sum", median (sha256sum), megabytes, opensslMedian);
        row ("sha256OfFile", median (mine), megabytes, opensslMedian);
    }

    store = nullptr;
    servers.stop();
    home.deleteRecursively();
    return 0;
}
