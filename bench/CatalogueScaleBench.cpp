// How the client copes with a large catalogue: applying the answer, building the shell
// and its grid, the first frame, frames while scrolling and while a job runs, finding
// products, and the resident memory idle on the grid, at 10 to 20,000 products.
//
// Each size runs in a child process of its own (memory one size freed cannot flatter
// the next). The shell is drawn into pictures at the reference size, 1440 x 900, so a
// frame's figure is the drawing itself, without the display's own time.
//
// Then the start to the first painted card, online from the local store service and
// offline from the cached list, against an empty JUCE window's first frame.
//
//   vessa_bench_catalogue [--sizes 10,200,2000,20000] [--rounds 3] [--only grid|startup]
//   vessa_bench_catalogue --one N                  (internal) one size, one line of figures
//   vessa_bench_catalogue --first-card MODE T0     (internal) one start, one line of figures

#include "BenchSupport.h"

#include "store/ActivityLog.h"
#include "store/Catalogue.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreSeams.h"
#include "store/StoreOptions.h"
#include "ui/Look.h"
#include "ui/Shell.h"
#include "app/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

using benchsupport::now;

namespace startup
{
    juce::File writePicture (const juce::File& work);
}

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
            p->setProperty ("banner", "b" + juce::String (i) + ".jpg");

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

        // Every banner already in the cache, as after an earlier start: one picture under
        // every product's name. The addresses lead nowhere (no server is set).
        {
            auto folder = catalogue::bannerFolder();
            folder.createDirectory();
            auto picture = startup::writePicture (work);

            for (int i = 0; i < count; ++i)
            {
                auto file = folder.getChildFile ("produto-" + juce::String (i) + ".png");

                if (link (picture.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
                    picture.copyFileTo (file);
            }
        }

        juce::WaitableEvent release;
        Store::Options options;
        options.saveSettings = false;
        std::atomic<bool> holdJobs { false };
        options.stepHook = [&] (const char*) {
            if (holdJobs)
                release.wait (20000);
        };
        Store store (options);
        store.getSession().setName ("Bench");

        // 0. The answer's bytes read as JSON, as a request does once they have arrived.
        auto text = juce::JSON::toString (answer, true);
        auto body = text.toStdString();
        const auto parse = benchsupport::timeHere ([&] { juce::ignoreUnused (parseAnswerBody (body.data(), body.size())); });

        // 1. The answer taken into the Store: reading, detection, the cache file.
        const auto apply = benchsupport::timeHere ([&] { StoreSeams::applyCatalogueResult (store, answered (answer), ApiResponse()); });

        // What the answer held is the Store's now; the idle memory below is the client's own.
        const auto answerMegabytes = (double) body.size() / 1.0e6;
        answer = juce::var();
        text = {};
        std::string().swap (body);

        // 2. Finding every product by slug, as the cards do on every paint (the names made
        //    beforehand, so only the finding counts).
        juce::StringArray slugs;

        for (int i = 0; i < count; ++i)
            slugs.add ("produto-" + juce::String (i));

        const auto find = benchsupport::timeHere ([&]
        {
            for (auto& slug : slugs)
                store.findProduct (slug);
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

        // The pictures the scrolling asked for are decoded before the job's figures start.
        pumpUntil ([&] { return ! store.bannersPending(); }, 60);

        // 5. While a job runs: the worker held at its start, progress published every 20 ms
        //    (the Store passes on one per 60 ms) for 2 s. Each notification is handled as
        //    the main component does, then what it repaints is drawn: the job's card and the
        //    status strip;
        //    the CPU share covers the message loop with the shell's 50 ms timer.
        holdJobs = true;
        store.enqueue ("produto-1", JobKind::Install);
        pumpUntil ([&] { return store.currentJob().slug == "produto-1"; }, 10);

        std::atomic<bool> ticking { true };
        std::thread progress ([&]
        {
            for (float f = 0; ticking; f += 0.001f)
            {
                StoreSeams::setProgress (store, juce::jmin (1.0f, f), "Baixando");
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

                // What the shell repaints for it: the running job's card and the status strip.
                if (auto* card = shell.getGrid().cardFor (store.currentJob().slug))
                    draw (shell.getLocalArea (card, card->getLocalBounds()));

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

        // 6. Idle on the grid, once the pictures in view are decoded.
        pumpUntil ([] { return false; }, 0.5);
        pumpUntil ([&] { return ! store.bannersPending(); }, 30);
        pumpUntil ([] { return false; }, 0.5);
        const auto resident = residentKilobytes() / 1024.0;

        std::printf ("%d %.1f %.1f %.1f %.2f %.1f %.1f %.1f %.1f %.2f %.1f %.1f %.1f\n", count, answerMegabytes,
                     parse.seconds * 1000.0, apply.seconds * 1000.0, find.seconds * 1000.0, build.seconds * 1000.0, firstFrame,
                     percentile (scrollFrames, 0.5), percentile (scrollFrames, 0.95),
                     percentile (listener.handling, 0.5), percentile (listener.frames, 0.95), jobCpu * 100.0, resident);

        shell = nullptr;
        work.deleteRecursively();
        return 0;
    }
}

//==============================================================================
// Start to the first painted card, in a child process started for each run: the window,
// the main component and the Store as the application makes them, the settings with a
// session read from the scratch home. The time counts from just before the child was
// started; the first frame whose drawing includes a card ends it. An empty JUCE window's
// first frame is measured the same way.
namespace startup
{
    double monotonicMs()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    /** Holds the window's content and notes the first frame that drew what it waits for. */
    struct FrameWatch : public juce::Component
    {
        std::function<bool()> ready;
        std::function<void()> onFirstFrame;
        double firstFrame = 0;

        void paintOverChildren (juce::Graphics&) override
        {
            if (firstFrame == 0 && (ready == nullptr || ready()))
            {
                firstFrame = monotonicMs();
                onFirstFrame();
            }
        }

        void resized() override
        {
            for (auto* child : getChildren())
                child->setBounds (getLocalBounds());
        }
    };

    struct Window : public juce::DocumentWindow
    {
        explicit Window (juce::Component* content)
            : juce::DocumentWindow ("Vessa", juce::Colours::black, juce::DocumentWindow::allButtons, true)
        {
            setUsingNativeTitleBar (true);
            setContentNonOwned (content, false);
            centreWithSize (1440, 900);
            setVisible (true);
        }

        void closeButtonPressed() override {}
    };

    /** One child run, as a JUCE application of its own like the client (X errors are
        handled as the client's are). Prints the milliseconds from start to the first
        frame, from the catalogue's arrival to it (online and offline) and the resident
        memory after two seconds idle on the grid. */
    juce::String childMode;
    double childStartedMs = 0;

    class StartApp : public juce::JUCEApplication,
                     private juce::ChangeListener,
                     private juce::Timer
    {
    public:
        const juce::String getApplicationName() override       { return "Vessa bench"; }
        const juce::String getApplicationVersion() override    { return "1"; }
        bool moreThanOneInstanceAllowed() override              { return true; }

        void initialise (const juce::String&) override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Typeface::clearTypefaceCache();

            if (childMode != "empty")
            {
                engine = std::make_unique<Store>();
                content = std::make_unique<MainComponent> (*engine);
                content->getStore().addChangeListener (this);
                watch.addAndMakeVisible (*content);

                watch.ready = [this]
                {
                    auto* shell = content->getShell();
                    return shell != nullptr && ! shell->getGrid().getCards().isEmpty()
                             && shell->getGrid().getCards()[0]->isVisible();
                };
            }

            watch.onFirstFrame = [this] { juce::MessageManager::callAsync ([this] { firstFrameDrawn(); }); };
            window = std::make_unique<Window> (&watch);
            startTimer (120000);
        }

        void shutdown() override
        {
            if (content != nullptr)
                content->getStore().removeChangeListener (this);

            window = nullptr;
            content = nullptr;
            engine = nullptr;
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        void systemRequestedQuit() override     { quit(); }

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            auto& store = content->getStore();

            if (answered == 0 && ! store.getCatalogueStatus().loading && ! store.getProducts().empty())
                answered = monotonicMs();
        }

        void firstFrameDrawn()
        {
            if (content == nullptr)
            {
                finish();
                return;
            }

            // Idle on the grid while the pictures in view are decoded.
            waitingIdle = true;
            startTimer (2000);
        }

        void timerCallback() override
        {
            stopTimer();

            if (waitingIdle)
                resident = residentKilobytes() / 1024.0;

            finish();
        }

        void finish()
        {
            if (watch.firstFrame > 0)
                std::printf ("%.1f %.1f %.1f\n", watch.firstFrame - childStartedMs,
                             answered > 0 ? watch.firstFrame - answered : 0.0, resident);

            std::fflush (stdout);
            setApplicationReturnValue (watch.firstFrame > 0 ? 0 : 1);
            quit();
        }

        th::Look look;
        FrameWatch watch;
        std::unique_ptr<Store> engine;        // outlives the content that shows it
        std::unique_ptr<MainComponent> content;
        std::unique_ptr<Window> window;
        double answered = 0, resident = 0;
        bool waitingIdle = false;
    };

    juce::JUCEApplicationBase* createStartApp()    { return new StartApp(); }

    int run (int argc, char** argv)
    {
        childMode = argv[2];
        childStartedMs = juce::String (argv[3]).getDoubleValue();
        juce::JUCEApplicationBase::createInstance = &createStartApp;
        return juce::JUCEApplicationBase::main (argc, (const char**) argv);
    }

    /** A store entry for the service's catalogue, with its own banner address. */
    void writeServiceCatalogue (const juce::File& data, int count, const juce::File& picture)
    {
        auto banners = data.getChildFile ("banners");
        banners.deleteRecursively();
        banners.createDirectory();

        juce::MemoryOutputStream out;
        out << "{ \"products\": [";

        for (int i = 0; i < count; ++i)
        {
            const juce::String name ("b" + juce::String (i) + ".jpg");

            // One picture under every name: the files cost a link each, not a copy.
            if (link (picture.getFullPathName().toRawUTF8(), banners.getChildFile (name).getFullPathName().toRawUTF8()) != 0)
                picture.copyFileTo (banners.getChildFile (name));

            out << (i > 0 ? ",\n" : "") << "{ \"slug\": \"produto-" << i << "\", \"name\": \"Produto " << i
                << "\", \"kind\": \"" << (i % 5 != 0 ? "plugin" : "app") << "\", \"category\": \"Categoria " << (i % 8)
                << "\", \"tagline\": \"Um processador de estudio numero " << i << "\", \"description\": \""
                << juce::String::repeatedString ("Texto longo sobre o produto. ", 10) << "\", \"bundle\": \"Produto" << i
                << ".vst3\", \"banner\": \"" << name << "\" }";
        }

        out << "] }";
        data.getChildFile ("catalog.json").replaceWithData (out.getData(), out.getDataSize());
    }

    /** A 1600 x 900 JPEG like a store's banner. */
    juce::File writePicture (const juce::File& work)
    {
        juce::Image image (juce::Image::RGB, 1600, 900, true);

        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colours::purple, 0, 0, juce::Colours::teal, 1600, 900, false));
            g.fillAll();
        }

        juce::Random random (3);

        for (int y = 0; y < 900; y += 3)
            for (int x = 0; x < 1600; x += 3)
                image.setPixelAt (x, y, image.getPixelAt (x, y).brighter (random.nextFloat() * 0.1f));

        auto file = work.getChildFile ("banner.jpg");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.85f);
        jpeg.writeImageToStream (image, stream);
        return file;
    }

    struct Figures
    {
        double fromStart = 0, fromAnswer = 0, resident = 0;
    };

    bool runChild (const juce::String& mode, Figures& figures)
    {
        juce::ChildProcess child;
        const auto started = monotonicMs();

        if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                               "--first-card", mode, juce::String (started, 3) }, juce::ChildProcess::wantStdOut))
            return false;

        juce::StringArray v;
        v.addTokens (child.readAllProcessOutput().trim(), " ", "");
        child.waitForProcessToFinish (-1);

        if (v.size() != 3)
            return false;

        figures = { v[0].getDoubleValue(), v[1].getDoubleValue(), v[2].getDoubleValue() };
        return true;
    }

    Figures medianOf (std::vector<Figures> runs)
    {
        std::sort (runs.begin(), runs.end(), [] (const Figures& a, const Figures& b) { return a.fromStart < b.fromStart; });
        return runs.empty() ? Figures() : runs[runs.size() / 2];
    }

    /** The start-up table: for each size, three runs of each kind, the median shown. */
    int table (const juce::StringArray& sizes, int rounds)
    {
        auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vessa-bench-startup");
        work.deleteRecursively();
        work.createDirectory();
        const auto picture = writePicture (work);

        std::printf ("%8s %11s %9s %12s %12s %13s %13s %9s\n", "products", "empty win", "curl list", "online 1st",
                     "after applied", "offline 1st", "after failure", "online RSS");
        std::printf ("%8s %11s %9s %12s %12s %13s %13s %9s\n", "", "ms", "ms", "card ms", "ms", "card ms", "ms", "MB");

        for (auto& size : sizes)
        {
            auto home = work.getChildFile ("home-" + size);
            benchsupport::useScratchHome (home);
            auto data = work.getChildFile ("data");
            data.deleteRecursively();
            auto service = benchsupport::makeServiceData (work, "{}", "bench.zip", [] (const juce::File& f) { f.replaceWithText ("x"); });
            writeServiceCatalogue (service.folder, size.getIntValue(), picture);

            auto servers = std::make_unique<benchsupport::FileServers>();

            if (! servers->start (work, service.folder, false, VESSA_STORE_SERVICE_PROGRAM))
                return 1;

            // A saved session, so the start is a returning user's.
            {
                Store store;
                store.getSession().setServer (servers->serviceBase);
                store.getSession().setToken (servers->token);
                store.getSession().setEmail ("bench@example.com");

                if (store.getSettings().save().failed())
                    return 1;
            }

            // How long the service takes to serve the list, whoever asks: the client's own
            // share of an online start is what lies beyond it.
            std::vector<benchsupport::Sample> served;

            for (int r = 0; r < rounds; ++r)
                served.push_back (benchsupport::runTimed ({ "curl", "-s", "-o", "/dev/null",
                                                            (servers->serviceBase + "/api/catalog").toStdString() }));

            std::vector<Figures> empty, online, offline;
            Figures f;

            for (int r = 0; r < rounds; ++r)
            {
                if (runChild ("empty", f)) empty.push_back (f);
                if (runChild ("online", f)) online.push_back (f);
            }

            // The same address, no longer answering: the cached list.
            servers = nullptr;

            for (int r = 0; r < rounds; ++r)
            {
                if (runChild ("empty", f)) empty.push_back (f);
                if (runChild ("offline", f)) offline.push_back (f);
            }

            const auto e = medianOf (empty), on = medianOf (online), off = medianOf (offline);
            std::printf ("%8s %11.1f %9.1f %12.1f %12.1f %13.1f %13.1f %9.1f\n", size.toRawUTF8(), e.fromStart,
                         benchsupport::median (served).seconds * 1000.0, on.fromStart, on.fromAnswer, off.fromStart,
                         off.fromAnswer, on.resident);
            std::fflush (stdout);
        }

        work.deleteRecursively();
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc == 4 && juce::String (argv[1]) == "--first-card")
        return startup::run (argc, argv);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = benchsupport::arguments (argc, argv);

    if (args.size() == 2 && args[0] == "--one")
        return runOne (args[1].getIntValue());

    juce::StringArray sizes;
    sizes.addTokens (benchsupport::option (args, "--sizes", "10,200,2000,20000"), ",", "");
    const auto only = benchsupport::option (args, "--only", "");

    if (only != "startup")
    {
        std::printf ("%8s %6s %7s %9s %8s %9s %9s %8s %8s %9s %8s %7s %8s\n", "products", "answer", "parse", "apply", "find all", "build",
                     "1st frame", "scroll50", "scroll95", "progress", "job95", "job CPU", "resident");
        std::printf ("%8s %6s %7s %9s %8s %9s %9s %8s %8s %9s %8s %7s %8s\n", "", "MB", "ms", "ms", "ms", "ms", "ms", "ms", "ms",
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

            if (v.size() != 13)
            {
                std::printf ("%8s failed\n", size.toRawUTF8());
                continue;
            }

            std::printf ("%8s %6s %7s %9s %8s %9s %9s %8s %8s %9s %8s %7s %8s\n", v[0].toRawUTF8(), v[1].toRawUTF8(), v[2].toRawUTF8(),
                         v[3].toRawUTF8(), v[4].toRawUTF8(), v[5].toRawUTF8(), v[6].toRawUTF8(), v[7].toRawUTF8(),
                         v[8].toRawUTF8(), v[9].toRawUTF8(), v[10].toRawUTF8(), v[11].toRawUTF8(), v[12].toRawUTF8());
            std::fflush (stdout);
        }
    }

    if (only != "grid")
    {
        std::printf ("\n");
        return startup::table (sizes, benchsupport::option (args, "--rounds", "3").getIntValue());
    }

    return 0;
}
