// What the screen-reader export costs: a whole walk of the catalogue's accessibility
// tree (every object's children and description, as a screen reader's first look
// takes them) at 10 to 20,000 products, and, on a real accessibility bus, the
// connection at start-up and the CPU the export uses while the window is idle.
//
//   vessa_bench_accessibility [--sizes 10,2000,20000] [--rounds 20] [--idle-seconds 10]
//
// Needs a display. For the bus figures run it inside a session bus of its own, which
// starts the accessibility bus when it is asked for:
//
//   xvfb-run -a dbus-run-session -- build/dev/bench/vessa_bench_accessibility

#include "app/AccessibilityExport.h"
#include "store/Store.h"
#include "store/StoreOptions.h"
#include "ui/Look.h"
#include "ui/Shell.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>
#include <sys/resource.h>

namespace
{
    double milliseconds()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    double cpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec / 1e6
               + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec / 1e6;
    }

    std::vector<Product> products (int count)
    {
        std::vector<Product> list;

        for (int i = 0; i < count; ++i)
        {
            Product p;
            p.slug = "produto-" + juce::String (i);
            p.name = "Produto " + juce::String (i);
            p.kind = i % 4 == 0 ? "app" : "plugin";
            p.category = "Categoria " + juce::String (i % 12);
            p.tagline = "Uma frase sobre o produto";
            p.latestVersion = "1." + juce::String (i % 10) + ".0";
            list.push_back (std::move (p));
        }

        return list;
    }

    struct Walk
    {
        int objects = 0, cards = 0;
    };

    void walk (AccessibilityExport& exported, accessbus::ObjectId id, Walk& counted)
    {
        accessbus::Node node;

        if (id != 0 && ! exported.describe (id, node))
            return;

        ++counted.objects;
        counted.cards += node.role == accessbus::Role::listItem ? 1 : 0;

        for (auto child : exported.childrenOf (id))
            walk (exported, child, counted);
    }

    void pump (double forMs)
    {
        const auto end = milliseconds() + forMs;

        while (milliseconds() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    std::vector<int> sizesFrom (const juce::String& text)
    {
        std::vector<int> sizes;

        for (auto& s : juce::StringArray::fromTokens (text, ",", ""))
            sizes.push_back (s.getIntValue());

        return sizes;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    auto option = [&args] (const char* name, const char* fallback) {
        const auto at = args.indexOf (name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : juce::String (fallback);
    };

    const auto sizes = sizesFrom (option ("--sizes", "10,2000,20000"));
    const auto rounds = juce::jmax (1, option ("--rounds", "20").getIntValue());
    const auto idleSeconds = juce::jmax (1, option ("--idle-seconds", "10").getIntValue());

    // Without a window manager some of the framework's window queries name atoms that do not exist.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    int failures = 0;

    std::printf ("%-9s %8s %6s %12s %12s\n", "products", "objects", "cards", "walk ms med", "walk ms max");

    for (auto size : sizes)
    {
        Store::Options options;
        options.saveSettings = false;
        Store store (options);
        store.setProducts (products (size));
        {
            Shell shell (store);
            shell.setSize (1440, 900);
            shell.addToDesktop (0);
            shell.setVisible (true);
            shell.refresh();
            pump (300);

            auto exported = AccessibilityExport::withoutBus();
            std::vector<double> times;
            Walk counted;

            for (int r = 0; r < rounds; ++r)
            {
                Walk w;
                const auto started = milliseconds();
                walk (*exported, exported->idOf (shell), w);
                times.push_back (milliseconds() - started);
                counted = w;
            }

            std::sort (times.begin(), times.end());

            // Only the cards in and next to the view exist: a walk that found none did not walk.
            if (counted.cards == 0 || counted.objects < 10)
            {
                std::printf ("%-9d the walk found %d objects and %d cards: no figure\n", size, counted.objects, counted.cards);
                ++failures;
            }
            else
            {
                std::printf ("%-9d %8d %6d %12.2f %12.2f\n", size, counted.objects, counted.cards, times[times.size() / 2],
                             times.back());
            }

            shell.removeFromDesktop();
        }
    }

    // On the bus: the connection at start-up, then the CPU of an idle window after a full walk.
    const bool busThere = std::getenv ("DBUS_SESSION_BUS_ADDRESS") != nullptr || std::getenv ("AT_SPI_BUS_ADDRESS") != nullptr;
    Store::Options options;
    options.saveSettings = false;
    Store store (options);
    store.setProducts (products (2000));
    Shell shell (store);
    shell.setSize (1440, 900);
    shell.addToDesktop (0);
    shell.setVisible (true);
    shell.refresh();
    pump (300);

    const auto started = milliseconds();
    auto exported = AccessibilityExport::start();
    const auto connectMs = milliseconds() - started;

    if (exported != nullptr)
    {
        Walk w;
        walk (*exported, 0, w);
        std::printf ("\non the accessibility bus: connected and registered in %.1f ms; the application's tree has %d objects\n",
                     connectMs, w.objects);
    }
    else
    {
        std::printf ("\nno accessibility bus%s: start() took %.3f ms and connected nothing\n",
                     busThere ? " answered" : " in the environment", connectMs);
    }

    const auto cpuBefore = cpuSeconds();
    const auto wallBefore = milliseconds();
    pump (idleSeconds * 1000.0);
    const auto cpu = cpuSeconds() - cpuBefore;
    const auto wall = (milliseconds() - wallBefore) / 1000.0;
    std::printf ("idle for %.1f s: %.3f s of CPU (%.2f %% of one core), %zu objects watched\n", wall, cpu, 100.0 * cpu / wall,
                 exported != nullptr ? exported->seenCount() : (size_t) 0);

    exported = nullptr;
    shell.removeFromDesktop();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return failures == 0 ? 0 : 1;
}
