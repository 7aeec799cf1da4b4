// "Atualizar 10 produtos": ten plug-ins of 50 MB each updated through the queue, from the
// store service sending package files at 50 MB/s (all connections together, as one link),
// two ways in the same run: one job at a time (each downloads, then installs) and with the
// next downloads running while a job installs. Both against the ten downloads alone.
//
// Every timed pass must move every package byte once (the service's own count; an update's
// delta manifests besides) and leave every bundle at the new version, or no figure is printed.
//
//   vessa_bench_overlap [--products N] [--mb M] [--rate MB_PER_S] [--work DIR]

#include "BundleBench.h"
#include "store/DataFolders.h"
#include "store/Download.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreSeams.h"
#include "store/StoreOptions.h"

#include <juce_events/juce_events.h>

#include <cstdio>

using namespace benchsupport;
using namespace bundlebench;

namespace
{
    constexpr juce::int64 mb = 1048576;

    juce::String slugOf (int i) { return "p" + juce::String (i); }
    juce::String bundleOf (int i) { return "P" + juce::String (i) + ".vst3"; }

    /** A plug-in of about `bytes`: its module description, code that deflates to about half,
        and samples stored as they are. */
    void writeZip (const juce::File& file, int index, const juce::String& version, juce::int64 bytes)
    {
        Noise n ((juce::uint64) (index * 7919 + version.hashCode()));
        const auto root = bundleOf (index).toStdString() + "/Contents/";
        const auto code = (size_t) (bytes / 10);
        const auto samples = (size_t) (bytes - bytes / 20) / 8;

        file.getParentDirectory().createDirectory();
        auto* a = archive_write_new();
        archive_write_set_format_zip (a);
        archive_write_open_filename (a, file.getFullPathName().toRawUTF8());

        auto add = [a] (const std::string& name, const std::string& data, bool deflate)
        {
            if (deflate)
                archive_write_zip_set_compression_deflate (a);
            else
                archive_write_zip_set_compression_store (a);

            auto* entry = archive_entry_new();
            archive_entry_set_pathname (entry, name.c_str());
            archive_entry_set_filetype (entry, AE_IFREG);
            archive_entry_set_perm (entry, 0644);
            archive_entry_set_size (entry, (la_int64_t) data.size());
            archive_entry_set_mtime (entry, 1700000000, 0);
            archive_write_header (a, entry);
            archive_write_data (a, data.data(), data.size());
            archive_entry_free (entry);
        };

        add (root + "Resources/moduleinfo.json",
             "{ \"Name\": \"P" + std::to_string (index) + "\", \"Version\": \"" + version.toStdString() + "\" }", true);
        add (root + "x86_64-linux/P" + std::to_string (index) + ".so", codeLike (n, code), true);

        for (int i = 0; i < 8; ++i)
            add (root + "Resources/Samples/sample-" + std::to_string (i) + ".wav", randomBytes (n, samples), false);

        archive_write_close (a);
        archive_write_free (a);
    }

    /** Publishes this version of every product; the summed size of the packages. */
    juce::int64 publish (const juce::File& data, int products, const juce::String& version, juce::int64 bytes)
    {
        juce::int64 total = 0;

        for (int i = 0; i < products; ++i)
        {
            const auto release = data.getChildFile ("packages/" + slugOf (i) + "/" + version);
            const auto name = slugOf (i) + "-" + version + ".zip";
            const auto package = release.getChildFile (name);
            const auto stamp = release.getChildFile (".made");
            const auto expected = juce::String (bytes);

            if (! package.existsAsFile() || stamp.loadFileAsString() != expected)
            {
                writeZip (package, i, version, bytes);
                stamp.replaceWithText (expected);
            }

            release.getChildFile ("release.json").replaceWithText (R"({"file": ")" + name + R"(", "notes": "", "package": "zip"})");
            total += package.getSize();
        }

        return total;
    }

    /** Runs the message loop until the Store has nothing left to do. */
    void waitUntilIdle (Store& store)
    {
        while (! StoreSeams::isIdle (store))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    /** Every bundle at this version. */
    bool bundlesAt (const juce::File& vst3, int products, const juce::String& version)
    {
        for (int i = 0; i < products; ++i)
        {
            const auto info = vst3.getChildFile (bundleOf (i) + "/Contents/Resources/moduleinfo.json").loadFileAsString();

            if (! info.contains ("\"Version\": \"" + version + "\""))
            {
                std::fprintf (stderr, "%s is not at %s\n", bundleOf (i).toRawUTF8(), version.toRawUTF8());
                return false;
            }
        }

        return true;
    }

    void clearDownloads()
    {
        for (const auto& f : downloadsFolder().findChildFiles (juce::File::findFiles, false, "*"))
            f.deleteFile();

        sync();
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto args = arguments (argc, argv);
    const int products = juce::jlimit (1, 100, option (args, "--products", "10").getIntValue());
    const auto bytes = (juce::int64) juce::jmax (1, option (args, "--mb", "50").getIntValue()) * mb;
    const auto rate = (juce::int64) juce::jmax (1, option (args, "--rate", "50").getIntValue()) * mb;
    const juce::File work (option (args, "--work", "/tmp/vessa-bench-overlap"));

    const auto home = useScratchHome (work);
    const auto data = work.getChildFile ("data");
    data.getChildFile ("accounts.sqlite").deleteFile();
    data.createDirectory();

    juce::String catalogue = R"({"products": [)";

    for (int i = 0; i < products; ++i)
        catalogue << (i > 0 ? ", " : "") << R"({"slug": ")" << slugOf (i) << R"(", "name": "P)" << i
                  << R"(", "kind": "plugin", "bundle": ")" << bundleOf (i) << "\"}";

    data.getChildFile ("catalog.json").replaceWithText (catalogue + "]}");

    // Only the first version published at the start: the service names the newest one in its
    // tickets. The packages of the later ones stay from an earlier run, unpublished.
    for (int i = 0; i < products; ++i)
        for (auto* later : { "2.0.0", "3.0.0" })
            data.getChildFile ("packages/" + slugOf (i) + "/" + later + "/release.json").deleteFile();
    std::printf ("writing %d packages of %d MB for each of 3 versions (kept for the next run)...\n", products, (int) (bytes / mb));
    publish (data, products, "1.0.0", bytes);

    FileServers servers;
    servers.filesRate = rate;

    if (! servers.start (work, data, false, VESSA_STORE_SERVICE_PROGRAM))
        return 1;

    const auto vst3 = work.getChildFile ("vst3");
    dropFolder (vst3);

    juce::StringArray failures;

    // A client of each kind, as a start of it makes one: its products installed at `installed`
    // (none when empty), `latest` published.
    auto makeStore = [&] (bool ahead, const juce::String& installed, const juce::String& latest) {
        Store::Options options;
        options.saveSettings = false;
        options.downloadsAhead = ahead;
        auto made = std::make_unique<Store> (options);
        made->getSession().setServer (servers.serviceBase);
        made->getSession().setToken (servers.token);
        made->getSettings().setVst3Dir (vst3);
        made->watchJobs ([&failures] (const JobOutcome& o) {
            if (o.failure)
                failures.add (o.slug + ": " + engine::describe (o.failure));
        });

        std::vector<Product> list;

        for (int i = 0; i < products; ++i)
        {
            Product p;
            p.slug = slugOf (i);
            p.name = "P" + juce::String (i);
            p.kind = "plugin";
            p.bundle = bundleOf (i);
            p.package = "zip";
            p.latestVersion = latest;
            p.installed = installed.isNotEmpty();
            p.installedVersion = installed;
            list.push_back (p);
        }

        made->setProducts (list);
        return made;
    };

    auto store = makeStore (true, {}, "1.0.0");
    const auto list = store->getProducts();

    // The installed versions the updates start from (not timed).
    for (auto& p : list)
        store->enqueue (p.slug, JobKind::Install);

    waitUntilIdle (*store);

    if (! failures.isEmpty() || ! bundlesAt (vst3, products, "1.0.0"))
    {
        std::fprintf (stderr, "the first installs failed: %s\n", failures.joinIntoString ("; ").toRawUTF8());
        return 1;
    }

    // One timed pass: every package byte sent once, or no figure. An update also asks for each
    // product's delta manifest (counted with the packages by the service; all entries changed,
    // so the whole package follows): a few KiB a product at most, what the pass sent beyond.
    std::vector<juce::int64> sentPerPass;

    auto checked = [&] (juce::int64 before, juce::int64 expected, const char* what) {
        const auto sent = servers.serviceFileBytes() - before;
        const auto beyond = sent - expected;

        if (beyond < 0 || beyond > 65536 * (juce::int64) products || ! failures.isEmpty())
        {
            std::fprintf (stderr, "%s: the service sent %lld bytes of packages, %lld expected; %s\n", what, (long long) sent,
                          (long long) expected, failures.joinIntoString ("; ").toRawUTF8());
            std::exit (1);
        }

        sentPerPass.push_back (sent);
    };

    // The ten downloads alone, one after another, as the sum the queue is measured against.
    const auto second = publish (data, products, "2.0.0", bytes);
    clearDownloads();
    auto before = servers.serviceFileBytes();
    const auto alone = timeHere ([&] {
        for (auto& p : list)
        {
            juce::File destination;
            juce::String version;

            if (auto r = StoreSeams::downloadPackage (*store, p.slug, destination, version, nullptr, [] (float, const juce::String&) {});
                r.failed() || version != "2.0.0")
                failures.add (p.slug + ": " + r.getErrorMessage() + " " + version);
        }
    });
    checked (before, second, "downloads alone");

    // "Atualizar N produtos", each way: to 2.0.0 one job at a time, to 3.0.0 with downloads ahead.
    auto update = [&] (const juce::String& from, const juce::String& version, bool ahead, juce::int64 expected,
                       const char* what) {
        clearDownloads();
        store = nullptr;
        store = makeStore (ahead, from, version);
        const auto sentBefore = servers.serviceFileBytes();
        const auto s = timeHere ([&] {
            store->updateAll();
            waitUntilIdle (*store);
        });
        checked (sentBefore, expected, what);

        if (! bundlesAt (vst3, products, version))
            std::exit (1);

        return s;
    };

    const auto serial = update ("1.0.0", "2.0.0", false, second, "one job at a time");
    const auto third = publish (data, products, "3.0.0", bytes);
    const auto overlapped = update ("2.0.0", "3.0.0", true, third, "downloads beside installs");

    std::printf ("\n\"Atualizar %d produtos\" of %d MB each, package files at %d MB/s (loopback, store service)\n", products,
                 (int) (bytes / mb), (int) (rate / mb));
    std::printf ("  %-38s %7.2f s  (%.1f MB/s)\n", "the downloads alone, one after another", alone.seconds,
                 (double) second / mb / alone.seconds);
    std::printf ("  %-38s %7.2f s  %.3f x the downloads alone\n", "queue, one job at a time", serial.seconds,
                 serial.seconds / alone.seconds);
    std::printf ("  %-38s %7.2f s  %.3f x the downloads alone (goal <= 1.15)\n", "queue, downloads beside installs",
                 overlapped.seconds, overlapped.seconds / alone.seconds);
    std::printf ("  bytes sent per pass: %lld / %lld / %lld (packages %lld / %lld / %lld, the rest manifests);"
                 " bundles at 2.0.0, then 3.0.0\n",
                 (long long) sentPerPass[0], (long long) sentPerPass[1], (long long) sentPerPass[2], (long long) second,
                 (long long) second, (long long) third);

    store = nullptr;
    return 0;
}
