// A download cut by a kill at 90 % and continued, against `curl -C -` on the same cut, in one
// run: what the file server sent again, counted on its side (nginx's access log), against
// the bytes that were missing. Both fetch the file from nginx at 100 MB/s, so the kill lands
// close to the mark.
//
//   vessa_bench_resume [--mib 500] [--at 0.9] [--work DIR]

#include "BenchSupport.h"
#include "store/Download.h"
#include "store/Sha256.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreSeams.h"
#include "store/StoreOptions.h"

#include <juce_events/juce_events.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace benchsupport;

namespace
{
    /** The client's download, in a process of its own so that it can be killed. */
    int downloadChild (const juce::String& server, const juce::String& token)
    {
        Store::Options options;
        options.saveSettings = false;
        Store store (options);
        store.getSession().setServer (server);
        store.getSession().setToken (token);
        juce::File destination;
        juce::String version;
        juce::Result result = juce::Result::ok();
        // Joined in the same statement, so the locals captured by reference outlive the thread and
        // `result` is complete before it is read.
        std::thread ([&] { result = StoreSeams::downloadPackage (store, "bench", destination, version); }).join();
        return result.wasOk() ? 0 : 1;
    }

    /** Waits (bounded) until nginx has logged `count` requests. */
    bool waitForLog (const FileServers& servers, int count)
    {
        // At most 1000 polls of 10 ms, about 10 s. The log gets a request's line only once that
        // request has ended, so byte counts read earlier would leave it out.
        for (int waited = 0; waited < 10000; waited += 10)
        {
            // `count` is a running total over the servers' life, not a number of new requests;
            // callers add to a total they read beforehand.
            if (servers.requestsServed() >= count)
                return true;

            juce::Thread::sleep (10);
        }

        return false;
    }

    /** Starts the program, and kills it with SIGKILL once `file` holds `bytes`. */
    bool killWhenAt (const std::vector<std::string>& args, const juce::File& file, juce::int64 bytes)
    {
        const auto pid = spawn (args, "/dev/null");

        if (pid < 0)
            return false;

        // A file that does not exist yet has size 0, so this also waits through the program's
        // start-up.
        while (file.getSize() < bytes)
        {
            int status = 0;

            // With WNOHANG the call returns 0 while the child runs and its pid once it has ended.
            // The child is then already reaped, so returning here keeps the kill below from
            // reaching a pid that is no longer ours.
            if (waitpid (pid, &status, WNOHANG) == pid)
                return false; // ended before the mark: no cut to measure

            juce::Thread::sleep (1);
        }

        kill (pid, SIGKILL);
        // Besides reaping the child, this waits until it is really gone: the file can't grow any
        // more when the caller reads its size.
        waitpid (pid, nullptr, 0);
        return true;
    }

    // One interrupted download: `missing` is the full size less what the killed program left on
    // disk, `sentAgain` the growth of the server's byte count during the second run.
    struct Cut
    {
        juce::int64 missing = 0, sentAgain = 0;
    };

    // A ratio near 1 means that only the missing part was sent. After a cut at 90 %, starting over
    // from nothing would show about 10.
    void row (const char* name, const Cut& c)
    {
        std::printf ("  %-22s missing %10lld bytes   sent again %10lld bytes   %.4fx the missing bytes\n", name,
                     (long long) c.missing, (long long) c.sentAgain, (double) c.sentAgain / (double) c.missing);
    }
}

int main (int argc, char** argv)
{
    // Tested before any set-up, because the bench starts its own executable in this form: the
    // child must only download, not prepare data and servers again. Four arguments match the
    // `child` vector below.
    if (argc == 4 && juce::String (argv[1]) == "--download-child")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return downloadChild (argv[2], argv[3]);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = arguments (argc, argv);
    const auto mib = option (args, "--mib", "500").getLargeIntValue();
    const auto at = option (args, "--at", "0.9").getDoubleValue();
    const juce::File work (option (args, "--work", "/tmp/vessa-bench-resume"));
    const juce::int64 bytes = mib << 20;
    // With the defaults, 500 MiB is 524288000 bytes and the mark is 471859200, which leaves at
    // most 52428800 bytes missing.
    const auto mark = (juce::int64) ((double) bytes * at);

    const auto home = useScratchHome (work);
    const auto data = makeServiceData (work, R"({"products": [{"slug": "bench", "name": "Bench", "kind": "plugin"}]})",
                                       "bench.bin", [bytes] (const juce::File& f) {
                                           // A file of the right size is kept as it is; the fixed
                                           // seed below gives the same bytes whenever it has to be
                                           // written again.
                                           if (f.getSize() == bytes)
                                               return;

                                           f.getParentDirectory().createDirectory();
                                           juce::FileOutputStream out (f);
                                           // The stream opens an existing file at its end, so
                                           // without going back and truncating, a package of
                                           // another size would be appended to.
                                           out.setPosition (0);
                                           out.truncate();
                                           juce::Random random (9);
                                           juce::HeapBlock<char> block (1 << 20);

                                           // `bytes` is a whole number of MiB, so full blocks end
                                           // exactly on it and the size test above holds on the
                                           // next run.
                                           for (juce::int64 done = 0; done < bytes; done += 1 << 20)
                                           {
                                               random.fillBitsRandomly (block.get(), 1 << 20);
                                               out.write (block.get(), 1 << 20);
                                           }
                                       });
    FileServers servers;
    servers.paced = true;

    if (! servers.start (work, data.folder, true, VESSA_STORE_SERVICE_PROGRAM))
        return 1;

    const auto expected = sha256OfFile (data.package);
    const auto url = servers.fileBase + "/paced/files/bench/1.0.0/bench.bin";
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::printf ("%lld MiB from nginx at 100 MB/s, killed at %.0f %%, then continued\n", (long long) mib, at * 100.0);

    // curl, killed, then `curl -C -` on what it left.
    Cut theirs;
    {
        const auto out = work.getChildFile ("curl.out");
        out.deleteFile();
        // The total before this half: the killed request brings it to `logged + 1`, the continued
        // one to `logged + 2`.
        const int logged = servers.requestsServed();

        // The killed request must be in the log before `before` is read, or its bytes would be
        // counted as sent again.
        if (! killWhenAt ({ "curl", "-s", "-o", out.getFullPathName().toStdString(), url.toStdString() }, out, mark)
            || ! waitForLog (servers, logged + 1))
            return 1;

        // Measured from the file, not from the mark: the size is polled about every millisecond,
        // so the kill lands somewhat past it.
        theirs.missing = bytes - out.getSize();
        const auto before = servers.bytesServed();
        runTimed ({ "curl", "-s", "-C", "-", "-o", out.getFullPathName().toStdString(), url.toStdString() });

        // The digest proves that the two pieces join up; a small byte count with a wrong file
        // would mean nothing.
        if (! waitForLog (servers, logged + 2) || sha256OfFile (out) != expected)
        {
            std::fprintf (stderr, "curl -C - did not end in the right file; no figure printed\n");
            return 1;
        }

        theirs.sentAgain = servers.bytesServed() - before;
        out.deleteFile();
    }

    // The client, killed with SIGKILL, then started again.
    Cut ours;
    {
        const auto destination = downloadsFolder().getChildFile ("bench.bin");
        const auto part = destination.getSiblingFile ("bench.bin.part");
        // Both must go: a part file left from an earlier run could already be past the mark, and
        // the kill would then come before this run had fetched anything.
        destination.deleteFile();
        part.deleteFile();
        // The same command serves both runs. Nothing tells the second one to continue; it has to
        // find that out from the part file.
        const std::vector<std::string> child { self, "--download-child", servers.serviceBase.toStdString(), servers.token.toStdString() };
        const int logged = servers.requestsServed();

        if (! killWhenAt (child, part, mark) || ! waitForLog (servers, logged + 1))
            return 1;

        ours.missing = bytes - part.getSize();
        const auto before = servers.bytesServed();
        runTimed (child);

        // Checked under the final name, while the cut was measured on the ".bin.part" file, so the
        // second run must also have completed the package.
        if (! waitForLog (servers, logged + 2) || sha256OfFile (destination) != expected)
        {
            std::fprintf (stderr, "the continued download did not end in the right file; no figure printed\n");
            return 1;
        }

        ours.sentAgain = servers.bytesServed() - before;
    }

    row ("curl -C -", theirs);
    row ("Store::downloadPackage", ours);
    servers.stop();
    // Reached only when both halves succeeded; the earlier returns leave the scratch home in
    // place.
    home.deleteRecursively();
    return 0;
}
