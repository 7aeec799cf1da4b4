// Unpacking a 300 MB plug-in package of about 1500 files: zipextract::extract (the
// client's safe unpacker) on 1 to 8 threads against `bsdtar -xf`, into the same file system.
//
//   vessa_bench_extract [--rounds N] [--work DIR]

#include "BundleBench.h"
#include "store/ZipExtract.h"

#include <thread>

using namespace benchsupport;
using namespace bundlebench;

// Both unpackers write into the same folder, which is dropped before each run, so their trees
// never mix. One run of each comes first with its time discarded, and the two trees are compared
// through census; a mismatch returns 1 before any figure is printed. The measured rounds follow,
// and the medians are set against bsdtar's.
int main (int argc, char** argv)
{
    const auto args = arguments (argc, argv);
    // Zero, a negative number or text without digits becomes 1, so each median has at least one
    // sample.
    const int rounds = juce::jmax (1, option (args, "--rounds", "5").getIntValue());
    const juce::File work (option (args, "--work", "/tmp/vessa-bench-extract"));
    const auto package = work.getChildFile ("bench.zip");
    const auto out = work.getChildFile ("out");

    const auto files = makeBundle();
    writePackage (package, files);

    // Throughput counts unpacked bytes in units of 10^6: 300,000,000 bytes in 2 s is 150 MB/s.
    const double megabytes = (double) totalSize (files) / 1e6;
    std::printf ("%d files, %.0f MB unpacked, %.0f MB package; %d rounds, median shown; %u CPUs\n",
                 (int) files.size(), megabytes, (double) package.getSize() / 1e6, rounds, std::thread::hardware_concurrency());

    auto bsdtar = [&]
    {
        dropFolder (out);
        // bsdtar's -C needs an existing folder; making it here keeps that outside the timed run.
        out.createDirectory();
        return runTimed ({ "bsdtar", "-xf", package.getFullPathName().toStdString(), "-C", out.getFullPathName().toStdString() });
    };

    auto ours = [&] (int threads)
    {
        dropFolder (out);
        zipextract::Outcome outcome;
        const auto s = timeHere ([&] { outcome = zipextract::extract (package, out, threads); });

        if (! outcome.wasOk())
        {
            std::fprintf (stderr, "extract failed: %s\n", outcome.error.toRawUTF8());
            std::exit (1);
        }

        return s;
    };

    // Both must have written the same files.
    bsdtar();
    // Taken before ours() runs, because that drops this tree.
    const auto reference = census (out);
    ours (0);

    // The file count also catches two trees that match but are equally incomplete.
    if (census (out) != reference || reference.first != (int) files.size())
    {
        std::fprintf (stderr, "the unpacked trees differ\n");
        return 1;
    }

    std::vector<Sample> tar;
    std::vector<std::pair<int, std::vector<Sample>>> mine { { 1, {} }, { 2, {} }, { 4, {} }, { 8, {} }, { 0, {} } };

    for (int r = 0; r < rounds; ++r)
    {
        // Taking turns within a round spreads slow drifts in machine load over all contenders.
        tar.push_back (bsdtar());

        for (auto& [threads, samples] : mine)
            samples.push_back (ours (threads));
    }

    const auto tarMedian = median (tar);
    std::printf ("\n  %-26s %8s %9s %9s %12s\n", "", "wall", "MB/s", "CPU", "vs bsdtar");
    std::printf ("  %-26s %7.3fs %9.0f %8.3fs %11.2fx\n", "bsdtar -xf", tarMedian.seconds,
                 megabytes / tarMedian.seconds, tarMedian.cpu, 1.0);

    for (auto& [threads, samples] : mine)
    {
        const auto m = median (samples);
        const auto label = threads == 0 ? juce::String ("zipextract (auto)")
                                        : "zipextract, " + juce::String (threads) + " thread" + (threads > 1 ? "s" : "");
        // The last column is a speed-up: 2 s for bsdtar against 0.5 s here prints 4.00x.
        std::printf ("  %-26s %7.3fs %9.0f %8.3fs %11.2fx\n", label.toRawUTF8(), m.seconds,
                     megabytes / m.seconds, m.cpu, tarMedian.seconds / m.seconds);
    }

    dropFolder (out);
    return 0;
}
