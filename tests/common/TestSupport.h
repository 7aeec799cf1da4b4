#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "store/Product.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreOptions.h"
#include "store/StoreSeams.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
    /** Sets or (with no value) removes an environment variable of this process, for
        getenv and, on Windows, for the system's own lookups too. */
    void setEnvironment (const char* name, const std::optional<std::string>& value);

    /** The variable's value, or none when it is not set. */
    std::optional<std::string> environment (const char* name);

    /** True in a Windows build that runs under Wine, which differs from Windows in
        a few places the tests look at; each test that asks says where. */
    bool runsUnderWine();

    /** Points HOME, the XDG folders and the machine-wide VST3 folder list (on
        Windows: the known folders' variables) at a fresh temporary folder for one
        test, so settings, the key file, the log, the caches and the system's
        plug-ins never touch the real ones. */
    class ScopedTestHome
    {
    public:
        ScopedTestHome();
        ~ScopedTestHome();

        juce::File root() const         { return folder; }
        juce::File dataHome() const     { return folder.getChildFile ("data"); }
       #if JUCE_WINDOWS
        juce::File cacheHome() const    { return dataHome(); }   // the caches sit in the machine-wide folder
       #else
        juce::File cacheHome() const    { return folder.getChildFile ("cache"); }
       #endif

        /** The one machine-wide VST3 folder the client sees (VESSA_VST3_SISTEMA). */
        juce::File systemVst3() const   { return folder.getChildFile ("system-vst3"); }

        /** The user's LV2 folder (platform::defaultLv2Folder) and the one machine-wide LV2
            folder the client sees (VESSA_LV2_SISTEMA; Windows: Common Files\LV2). */
       #if JUCE_WINDOWS
        juce::File userLv2() const      { return folder.getChildFile ("config/LV2"); }
        juce::File systemLv2() const    { return folder.getChildFile ("common/LV2"); }
       #else
        juce::File userLv2() const      { return folder.getChildFile ("home/.lv2"); }
        juce::File systemLv2() const    { return folder.getChildFile ("system-lv2"); }
       #endif

    private:
        juce::File folder;
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    };

    /** A published plug-in named "Produto <slug>", bundle "<slug>.vst3". */
    Product makePlugin (const char* slug, const char* latestVersion = "1.0.0");

    /** Runs the message loop until the condition holds; false when the deadline, which
        only bounds a hang, passed first. */
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 60000);

    /** Runs the message loop until the Store is idle (Store::isIdle) and its change
        messages are delivered. The deadline only bounds a hang; false when it passed. */
    bool waitUntilIdle (Store& store, int deadlineMs = 60000);

    /** Runs the message loop until every message posted before this call has been
        delivered (a marker posted last has run; the queue is first in, first out). */
    bool deliverQueuedMessages (int deadlineMs = 60000);

    /** Runs the message loop until no Store message waits any more (one of a Store
        that is gone included). False when the deadline passed. */
    bool waitForPendingMessages (int deadlineMs = 60000);

    /** Shows the Store's catalogue with its status changed by change (StoreSeams::showCatalogueStatus). */
    void showCatalogue (Store& store, const std::function<void (Store::CatalogueStatus&)>& change);

    /** Replaces the Store's list with a copy that change edited. */
    void editProducts (Store& store, const std::function<void (std::vector<Product>&)>& change);

    /** Options for a Store that never writes settings.json. */
    Store::Options withoutSaving();

    /** A Store's step hook that a test may point elsewhere while the Store lives: the
        Store is made with options() (or withHook), and set() changes what its worker
        calls from then on. Declare it before the Store. */
    class StepHooks
    {
    public:
        StepHooks();

        /** withoutSaving(), with this hook. */
        Store::Options options() const;
        /** The options given, with this hook. */
        Store::Options withHook (Store::Options options) const;

        /** What the worker calls at each step from now on; nullptr: nothing. */
        void set (std::function<void (const char* step)> hook);

    private:
        struct Shared;
        std::shared_ptr<Shared> shared;
    };

    /** Holds a Store's worker at the start of every job until released, so the queue
        states can be looked at while a job runs. The Store is made with the hooks'
        options; declare this after the Store: going, it lets every job through and runs
        the message loop until the worker is idle. */
    class HeldWorker
    {
    public:
        enum class Mode
        {
            releaseOnce,        // one release() lets every later job through as well
            releaseEachJob      // each release() lets one job through
        };

        /** atStart, if given, runs on the worker at each job's start, before started is signalled. */
        HeldWorker (Store&, StepHooks&, Mode = Mode::releaseOnce, std::function<void()> atStart = {});
        ~HeldWorker();

        void release()              { releaseEvent.signal(); }

        /** Signalled each time a job reaches the hold. */
        juce::WaitableEvent started;

    private:
        Store& store;
        StepHooks& hooks;
        juce::WaitableEvent releaseEvent;
        std::atomic<bool> finishing { false };

        JUCE_DECLARE_NON_COPYABLE (HeldWorker)
    };

    /** A port on 127.0.0.1 that nothing listens on (bound once, then released). */
    int closedLocalPort();
}
