// How the client copes with a large catalogue: applying the answer, building the shell
// and its grid, the first frame, frames while scrolling and while a job runs, finding
// products, and the resident memory idle on the grid, at 10 to 20,000 products.
//
// Each size runs in a child process of its own (memory one size freed cannot flatter
// the next). The shell is drawn into pictures at the reference size, 1440 x 900, so a
// frame's figure is the drawing itself, without the display's own time.
//
//   vessa_bench_catalogue [--sizes 10,200,2000,20000]
//   vessa_bench_catalogue --one N        (internal) one size, one line of figures

#include "BenchSupport.h"

#include "store/ActivityLog.h"
#include "store/Store.h"
#include "ui/Shell.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using benchsupport::now;

namespace
{
    long residentKilobytes()
    {
        std::ifstream in ("/proc/self/status");
        std::string line;

        while (std::getline (in, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stol (line.substr (6));

        return -1;
    }

    // About the size of a real store's entry (20,000 of them make some 11 MB of JSON).
    juce::var catalogueAnswer (int count)
    {
        juce::Array<juce::var> list;
        const char* categories[] = { "Dinamica", "Reverb", "Delay", "Sintese", "Modulacao", "Saturacao", "EQ", "Medidores" };
        juce::Random random (1);

        for (int i = 0; i < count; ++i)
        {
            auto* p = new juce::DynamicObject();
            const juce::String slug ("produto-" + juce::String (i));
            const bool plugin = i % 5 != 0;
            p->setProperty ("slug", slug);
            p->setProperty ("name", "Produto " + juce::String (i));
            p->setProperty ("kind", plugin ? "plugin" : "app");
            p->setProperty ("category", plugin ? categories[i % 8] : "");
            p->setProperty ("tagline", "Um processador de estudio numero " + juce::String (i));
            p->setProperty ("description", juce::String::repeatedString ("Texto longo sobre o produto. ", 8 + random.nextInt (6)));
            p->setProperty ("bundle", plugin ? "Produto" + juce::String (i) + ".vst3" : "Produto" + juce::String (i));
            p->setProperty ("install_args", "");
            p->setProperty ("banner", "");

            auto* latest = new juce::DynamicObject();
            latest->setProperty ("version", "1." + juce::String (i % 10) + ".0");
            latest->setProperty ("notes", "Correcoes.");
            latest->setProperty ("package", plugin ? "zip" : "installer");
            latest->setProperty ("size", 12345678);
            p->setProperty ("latest", juce::var (latest));
            list.add (juce::var (p));
        }

        auto* root = new juce::DynamicObject();
        root->setProperty ("products", list);
        return juce::var (root);
    }

    ApiResponse answered (const juce::var& json)
    {
        ApiResponse r;
        r.status = 200;
        r.json = json;
        return r;
    }

    bool pumpUntil (const std::function<bool()>& condition, double seconds)
    {
        const auto end = now() + seconds;

        while (! condition() && now() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        return condition();
    }

    double percentile (std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;

        std::sort (v.begin(), v.end());
        return v[(size_t) std::min ((double) v.size() - 1, p * (double) (v.size() - 1) + 0.5)];
    }

    /** One size: every figure in milliseconds (memory in MB), on one line. */
    int runOne (int count)
    {
        auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vessa-bench-catalogue");
        work.deleteRecursively();
        benchsupport::useScratchHome (work);

        auto answer = catalogueAnswer (count);

        Store store;
        store.saveEnabled = false;
        store.setName ("Bench");

        // 1. The answer taken into the Store: reading, detection, the cache file.
        const auto apply = benchsupport::timeHere ([&] { store.applyCatalogueResult (answered (answer), ApiResponse()); });

        // 2. Finding every product by slug, as the cards do on every paint.
        const auto find = benchsupport::timeHere ([&]
        {
            for (int i = 0; i < count; ++i)
                store.findProduct ("produto-" + juce::String (i));
        });

        // 3. The shell and its grid at the reference size, and its first frame drawn whole.
        std::unique_ptr<Shell> shell;
        const auto build = benchsupport::timeHere ([&]
        {
            shell = std::make_unique<Shell> (store);
            shell->setSize (1440, 900);
        });

        auto draw = [&] (juce::Rectangle<int> area)
        {
            const auto t0 = now();
            auto image = shell->createComponentSnapshot (area, true, 1.0f);
            juce::ignoreUnused (image);
            return (now() - t0) * 1000.0;
        };

        const auto firstFrame = draw (shell->getLocalBounds());

        // 4. Scrolling: steps of 90 px, each followed by drawing the scroll view's area.
        auto& viewport = shell->getViewport();
        std::vector<double> scrollFrames;
        const auto maxY = juce::jmax (0, viewport.getViewedComponent()->getHeight() - viewport.getViewHeight());

        for (int step = 0; step < 60 && maxY > 0; ++step)
        {
            const auto t0 = now();
            viewport.setViewPosition (0, juce::jmin (maxY, (step + 1) * 90));
            draw (viewport.getBounds());
            scrollFrames.push_back ((now() - t0) * 1000.0);
        }

        viewport.setViewPosition (0, 0);

        // 5. While a job runs: the worker held at its start, progress published every 20 ms
        //    (the Store passes on one per 60 ms) for 2 s. Each notification is handled as
        //    the main component does, then the scroll view and the status strip are drawn;
        //    the CPU share covers the message loop with the shell's 50 ms timer.
        juce::WaitableEvent release;
        store.onWorkerStep = [&] (const char*) { release.wait (20000); };
        store.enqueue ("produto-1", JobKind::Install);
        pumpUntil ([&] { return store.currentJob().slug == "produto-1"; }, 10);

        std::atomic<bool> ticking { true };
        std::thread progress ([&]
        {
            for (float f = 0; ticking; f += 0.001f)
            {
                store.setProgress (juce::jmin (1.0f, f), "Baixando");
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });

        struct Listener : public juce::ChangeListener
        {
            Store& store;
            Shell& shell;
            std::function<double (juce::Rectangle<int>)> draw;
            std::vector<double> handling, frames;

            Listener (Store& s, Shell& sh) : store (s), shell (sh) {}

            void changeListenerCallback (juce::ChangeBroadcaster*) override
            {
                const auto t0 = now();
               #ifdef VESSA_BENCH_WHOLE_REFRESH
                shell.refresh();
               #else
                const auto changes = store.takeChanges();
                shell.storeChanged (changes != 0 ? changes : (juce::uint32) Store::listChanged);
               #endif
                handling.push_back ((now() - t0) * 1000.0);
                draw (shell.getViewport().getBounds());
                draw (shell.getStatusArea());
                frames.push_back ((now() - t0) * 1000.0);
            }
        } listener (store, *shell);

        listener.draw = draw;
        store.addChangeListener (&listener);
        const auto cpu0 = benchsupport::selfCpu();
        const auto jobStart = now();
        pumpUntil ([] { return false; }, 2.0);
        const auto jobCpu = (benchsupport::selfCpu() - cpu0) / (now() - jobStart);
        store.removeChangeListener (&listener);
        ticking = false;
        progress.join();
        release.signal();
        pumpUntil ([&] { return ! store.isBusy(); }, 20);

        // 6. Idle on the grid.
        pumpUntil ([] { return false; }, 0.5);
        const auto resident = residentKilobytes() / 1024.0;

        std::printf ("%d %.1f %.2f %.1f %.1f %.1f %.1f %.1f %.1f %.2f %.1f\n", count,
                     apply.seconds * 1000.0, find.seconds * 1000.0, build.seconds * 1000.0, firstFrame * 1000.0,
                     percentile (scrollFrames, 0.5), percentile (scrollFrames, 0.95),
                     percentile (listener.handling, 0.5), percentile (listener.frames, 0.95), jobCpu * 100.0, resident);

        shell = nullptr;
        work.deleteRecursively();
        return 0;
    }

}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = benchsupport::arguments (argc, argv);

    if (args.size() == 2 && args[0] == "--one")
        return runOne (args[1].getIntValue());

    juce::StringArray sizes;
    sizes.addTokens (benchsupport::option (args, "--sizes", "10,200,2000,20000"), ",", "");

    std::printf ("%8s %9s %8s %9s %9s %8s %8s %9s %8s %7s %8s\n", "products", "apply", "find all", "build",
                 "1st frame", "scroll50", "scroll95", "progress", "job95", "job CPU", "resident");
    std::printf ("%8s %9s %8s %9s %9s %8s %8s %9s %8s %7s %8s\n", "", "ms", "ms", "ms", "ms", "ms", "ms",
                 "ms", "ms", "%", "MB");

    for (auto& size : sizes)
    {
        juce::ChildProcess child;

        if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                               "--one", size }, juce::ChildProcess::wantStdOut))
            return 1;

        juce::StringArray v;
        v.addTokens (child.readAllProcessOutput().trim(), " ", "");
        child.waitForProcessToFinish (-1);

        if (v.size() != 11)
        {
            std::printf ("%8s failed\n", size.toRawUTF8());
            continue;
        }

        std::printf ("%8s %9s %8s %9s %9s %8s %8s %9s %8s %7s %8s\n", v[0].toRawUTF8(), v[1].toRawUTF8(), v[2].toRawUTF8(),
                     v[3].toRawUTF8(), v[4].toRawUTF8(), v[5].toRawUTF8(), v[6].toRawUTF8(), v[7].toRawUTF8(),
                     v[8].toRawUTF8(), v[9].toRawUTF8(), v[10].toRawUTF8());
        std::fflush (stdout);
    }

    return 0;
}
