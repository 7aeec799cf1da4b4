// What a catalogue refresh moves and costs, against `curl --compressed` fetching the same
// address from the same store service in the same run:
//
//   1. a full refresh as before (no compression) and now (compressed), bytes on the wire;
//   2. an unchanged refresh (a conditional request answered with 304): bytes and client CPU;
//   3. the cache file as it was written before (\u escapes) and now (UTF-8): size and reading;
//   4. with --banners, a start with every banner cached: what the banners moved the first
//      time and the second (loopback counter, so an upper bound on a busy machine).
//
// Byte counts are libcurl's own (headers received + body as sent), the same counters
// curl's --write-out gives, for the client and for curl alike.
//
//   vessa_bench_refresh [--sizes 20000,100000] [--rounds 5] [--work DIR] [--banners]

#include "BenchSupport.h"
#include "store/ActivityLog.h"
#include "store/ApiClient.h"
#include "store/Catalogue.h"
#include "store/CatalogueFiles.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreOptions.h"
#include "base/UntrustedJson.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace benchsupport;

namespace
{
    /** A catalogue of count products of about 630 bytes each, with less repetition than
        a template would have: descriptions drawn from a word list. */
    void writeCatalogue (const juce::File& data, int count, bool banners)
    {
        const char* words[] = { "som", "estudio", "mixagem", "compressor", "analogico", "valvula", "graves", "agudos",
                                "espacial", "reverberacao", "sala", "placa", "mola", "transiente", "saturacao",
                                "harmonicos", "faixa", "dinamica", "limitador", "medidor", "fase", "estereo",
                                "canal", "sinal", "ruido", "porta", "ataque", "liberacao", "modulacao", "filtro" };
        // The fixed seed gives the same descriptions on every run, so byte counts from separate
        // runs can be compared.
        juce::Random random (11);
        juce::MemoryOutputStream out;
        out << "{ \"products\": [";

        for (int i = 0; i < count; ++i)
        {
            juce::String description;

            // A full stop follows every ninth word: w = 8, 17 and so on up to 53. The 55th word is
            // followed by a space, which trim() removes below. nextInt (30) yields 0 to 29, so the
            // bound must match the length of the word list.
            for (int w = 0; w < 55; ++w)
                description << words[random.nextInt (30)] << (w % 9 == 8 ? ". " : " ");

            out << (i > 0 ? ",\n" : "") << "{ \"slug\": \"produto-" << i << "\", \"name\": \"Produto " << i
                << "\", \"kind\": \"" << (i % 5 != 0 ? "plugin" : "app") << "\", \"category\": \"Categoria " << (i % 8)
                << "\", \"tagline\": \"Um processador de estúdio número " << i << "\", \"description\": \""
                << description.trim() << "\", \"bundle\": \"Produto" << i << ".vst3\", \"banner\": \""
                << (banners ? "b" + juce::String (i) + ".jpg" : juce::String()) << "\" }";
        }

        out << "] }";
        data.getChildFile ("catalog.json").replaceWithData (out.getData(), out.getDataSize());
    }

    /** A 1600 x 900 JPEG like a store's banner, linked under every product's name. */
    void writeBanners (const juce::File& data, int count)
    {
        juce::Image image (juce::Image::RGB, 1600, 900, true);

        {
            // The graphics context lives only in this block, so the gradient is finished before
            // the loop below reads pixels back.
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colours::purple, 0, 0, juce::Colours::teal, 1600, 900, false));
            g.fillAll();
        }

        juce::Random random (3);

        // Brightens every third pixel of every third row by a random amount up to 0.1. A bare
        // gradient would compress to far less than a real picture and make the banner traffic look
        // too small.
        for (int y = 0; y < 900; y += 3)
            for (int x = 0; x < 1600; x += 3)
                image.setPixelAt (x, y, image.getPixelAt (x, y).brighter (random.nextFloat() * 0.1f));

        auto folder = data.getChildFile ("banners");
        // Clears what an earlier size or run left: extra names would stay behind, and link() fails
        // on a name that already exists.
        folder.deleteRecursively();
        folder.createDirectory();
        auto picture = data.getChildFile ("banner.jpg");
        // juce::FileOutputStream appends to an existing file, so the old picture has to go first.
        picture.deleteFile();

        {
            // The stream closes with this block, which flushes the JPEG to disk before it is
            // linked or copied.
            juce::FileOutputStream stream (picture);
            juce::JPEGImageFormat jpeg;
            jpeg.setQuality (0.85f);
            jpeg.writeImageToStream (image, stream);
        }

        for (int i = 0; i < count; ++i)
        {
            const auto name = folder.getChildFile ("b" + juce::String (i) + ".jpg");

            // Hard links let thousands of names share one picture's disk space. Where linking
            // fails, for instance on a file system without hard links, each name gets a copy.
            if (link (picture.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()) != 0)
                picture.copyFileTo (name);
        }
    }

    // What one run of curl reported and cost. The bytes are headers plus body.
    struct CurlFigure
    {
        juce::int64 bytes = 0;
        // Stays 0 when no HTTP answer came, since curl then writes 000.
        int status = 0;
        Sample sample;
    };

    // Runs curl once with the body thrown away, so its output is just the three --write-out
    // numbers, which are read back from a file in work. An output of "210 48000 200" becomes 48210
    // bytes and status 200. With an etag the request is conditional, and an unchanged catalogue is
    // answered with 304.
    CurlFigure curlFetch (const juce::String& url, const juce::File& work, bool compressed, const juce::String& etag = {})
    {
        const auto written = work.getChildFile ("curl-figures.txt");
        std::vector<std::string> args { "curl", "-s", "-o", "/dev/null", "-w", "%{size_header} %{size_download} %{http_code}" };

        if (compressed)
            args.push_back ("--compressed");

        if (etag.isNotEmpty())
        {
            args.push_back ("-H");
            args.push_back (("If-None-Match: " + etag).toStdString());
        }

        args.push_back (url.toStdString());
        CurlFigure f;
        f.sample = runTimed (args, written.getFullPathName().toRawUTF8());
        juce::StringArray v;
        v.addTokens (written.loadFileAsString(), " ", "");
        f.bytes = v[0].getLargeIntValue() + v[1].getLargeIntValue();
        f.status = v[2].getIntValue();
        return f;
    }

    // Ends the whole process, so the sizes still to come are not run either. Callers rely on it
    // not returning.
    [[noreturn]] void refuse (const char* what)
    {
        std::fprintf (stderr, "%s: not the transfer it should have been; no figure printed\n", what);
        std::exit (1);
    }

    // Runs the message loop in slices of 5 ms and tests the condition between them, so work posted
    // to this thread can complete. The last test decides the result, so a condition met during the
    // final slice still counts.
    bool pumpUntil (const std::function<bool()>& condition, double seconds)
    {
        const auto end = now() + seconds;

        while (! condition() && now() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return condition();
    }

    // The kernel's running total for the whole machine, packet headers and requests included, so
    // only the difference between two readings means anything.
    juce::int64 loopbackBytes()
    {
        return juce::File ("/sys/class/net/lo/statistics/tx_bytes").loadFileAsString().trim().getLargeIntValue();
    }

    // Measures one catalogue size from start to finish. Returns 1 when the servers do not start; a
    // transfer or a read that went wrong ends the process through refuse instead.
    int runSize (int count, int rounds, const juce::File& work, bool banners)
    {
        const auto home = useScratchHome (work);
        auto service = makeServiceData (work, "{}", "bench.zip", [] (const juce::File& f) { f.replaceWithText ("x"); });
        writeCatalogue (service.folder, count, banners);

        if (banners)
            writeBanners (service.folder, count);

        FileServers servers;

        if (! servers.start (work, service.folder, false, VESSA_STORE_SERVICE_PROGRAM))
            return 1;

        const auto url = servers.serviceBase + "/api/catalog";
        const auto vst3 = work.getChildFile ("vst3");

        // 1. Full refreshes: before (no compression offered) and now, and curl both ways.
        const auto plainCurl = curlFetch (url, work, false);
        const auto compressedCurl = curlFetch (url, work, true);
        const auto before = requestJson (url, {}, {}, {}, -1, maximumCatalogueBytes);
        // This local hides benchsupport::now, which is why the clock is called by its full name
        // further down.
        const auto now = requestJsonIfChanged (url, {}, {}, maximumCatalogueBytes);

        // The second part needs the validators: without an ETag curl's request would be
        // unconditional and answered with 200.
        if (before.json["products"].size() != count || now.json["products"].size() != count || now.validators.isEmpty()
            || plainCurl.status != 200 || compressedCurl.status != 200)
            refuse ("full refresh");

        // 2. Unchanged refreshes: the request and everything the refresh then does with a 304
        // (the detection every refresh runs aside). Rounds alternate with curl.
        std::vector<Sample> ours, theirs;
        juce::int64 ourBytes = 0, theirBytes = 0;

        // The times are collected for a median, while the byte counts keep the last round's value.
        for (int r = 0; r < rounds; ++r)
        {
            const auto c = curlFetch (url, work, true, now.validators.etag);

            if (c.status != 304)
                refuse ("curl's unchanged refresh");

            theirs.push_back (c.sample);
            theirBytes = c.bytes;

            ApiResponse answer;
            CatalogueResult result;
            // The answer and the result are declared outside the timed lambda, so checking and
            // freeing them is not part of the figure.
            ours.push_back (timeHere ([&] {
                answer = requestJsonIfChanged (url, now.validators, {}, maximumCatalogueBytes);
                result = engine::Catalogue::prepareResult (answer, {}, false, vst3);
            }));

            // A 304 must come through as unchanged, with neither a list nor an error; anything
            // else would time a different path.
            if (! answer.notModified || ! result.notModified || result.hasList || result.error.isNotEmpty())
                refuse ("unchanged refresh");

            ourBytes = answer.wireBytes;
        }

        // 3. The cache file, written and read the old way and the new.
        const auto oldText = withCrLf (juce::JSON::toString (now.json, false, 15));
        const auto newText = catalogue::cacheText (now.json);
        auto oldFile = work.getChildFile ("cache-old.json"), newFile = work.getChildFile ("cache-new.json");
        oldFile.replaceWithText (oldText);
        newFile.replaceWithText (newText);
        std::vector<Sample> oldReads, newReads;

        for (int r = 0; r < rounds; ++r)
        {
            // Declared outside the lambdas so that freeing the parsed trees is not timed.
            juce::var oldJson, newJson;
            oldReads.push_back (timeHere ([&] { oldJson = parseUntrustedJson (oldFile.loadFileAsString()); }));
            newReads.push_back (timeHere ([&] { newJson = catalogue::readCacheFile (newFile, catalogue::maximumCacheBytes); }));

            if (oldJson["products"].size() != count || newJson["products"].size() != count)
                refuse ("cache read");
        }

        const auto kb = [] (juce::int64 b) { return (double) b / 1024.0; };
        std::printf ("\n%d products\n", count);
        std::printf ("  full refresh, before (plain)        %10.1f KiB   curl            %10.1f KiB\n", kb (before.wireBytes),
                     kb (plainCurl.bytes));
        std::printf ("  full refresh, now (compressed)      %10.1f KiB   curl --compressed %8.1f KiB   %.1fx smaller than before\n",
                     kb (now.wireBytes), kb (compressedCurl.bytes), (double) before.wireBytes / (double) now.wireBytes);
        std::printf ("  unchanged refresh (304)             %10.0f B     curl --compressed %8.0f B\n", (double) ourBytes,
                     (double) theirBytes);
        std::printf ("  unchanged refresh, client           %10.2f ms wall %6.2f ms CPU   curl %6.2f ms wall %6.2f ms CPU\n",
                     median (ours).seconds * 1000.0, median (ours).cpu * 1000.0, median (theirs).seconds * 1000.0,
                     median (theirs).cpu * 1000.0);
        std::printf ("  cache file, before (\\u escapes)     %10.1f KiB   read %7.1f ms\n", kb (oldFile.getSize()),
                     median (oldReads).seconds * 1000.0);
        std::printf ("  cache file, now (UTF-8)             %10.1f KiB   read %7.1f ms\n", kb (newFile.getSize()),
                     median (newReads).seconds * 1000.0);

        // 4. Two starts with the banners: the first fills the cache, the second finds it current.
        if (banners)
        {
            // Each pass makes its own Store and destroys it at the end, so the second start can
            // reuse only what the first left on disk.
            for (int start = 0; start < 2; ++start)
            {
                // Read before the Store exists, so the catalogue request is counted along with the
                // banners.
                const auto lo = loopbackBytes();
                const auto t0 = benchsupport::now();
                Store::Options options;
                options.saveSettings = false;
                options.bannerDeadlineMs = 30000;
                // One hour, the same as the wait below, so that a large catalogue has time to
                // fetch every picture.
                options.bannerBudgetMs = 3600 * 1000;
                auto store = std::make_unique<Store> (options);
                store->getSession().setServer (servers.serviceBase);
                store->refreshCatalogue();

                if (! pumpUntil ([&] { return ! store->getCatalogueStatus().loading && ! store->bannersPending(); }, 3600))
                    refuse ("banner start");

                const auto moved = loopbackBytes() - lo;
                const auto pictures = catalogue::bannerFolder().getNumberOfChildFiles (juce::File::findFiles, "*.png");

                // Banners are cached as PNG files, one for each product. A missing one would make
                // the traffic look smaller than a complete start's.
                if (pictures != count)
                    refuse ("banner start: not every picture cached");

                std::printf ("  start %d with banners               %10.1f MiB on loopback (upper bound), %.1f s\n", start + 1,
                             (double) moved / 1048576.0, benchsupport::now() - t0);
            }
        }

        servers.stop();
        home.deleteRecursively();
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Must outlive every Store, since pumpUntil runs the message loop this sets up.
    juce::ScopedJuceInitialiser_GUI juce;

    const auto args = arguments (argc, argv);
    // At least one round, because the medians need a sample; "0" or text that is not a number
    // becomes 1.
    const int rounds = juce::jmax (1, option (args, "--rounds", "5").getIntValue());
    const juce::File work (option (args, "--work", "/tmp/vessa-bench-refresh"));
    juce::StringArray sizes;
    sizes.addTokens (option (args, "--sizes", "20000"), ",", "");
    work.createDirectory();

    // The sizes run one after another in this process, and the first that returns an error ends
    // the run with exit code 1.
    for (auto& size : sizes)
        if (runSize (size.getIntValue(), rounds, work, args.contains ("--banners")) != 0)
            return 1;

    return 0;
}
