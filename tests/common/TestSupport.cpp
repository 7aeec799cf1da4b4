/*
 * Gives tests a private environment, a way to run the message loop until something is true, and
 * control over a Store's worker thread. ScopedTestHome has to exist before the code that reads the
 * redirected variables runs, and restores them when it goes. The waiting helpers all rest on
 * pumpUntil, each with its own condition. StepHooks passes a replaceable callback from the test's
 * thread to the worker, and HeldWorker uses it to stop the worker at a job's start, so the order
 * of declaration is StepHooks, Store, HeldWorker.
 */
#include "common/TestSupport.h"
#include "store/Store.h"

#include <cstdlib>
#include <optional>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace testing_support
{
    void setEnvironment (const char* name, const std::optional<std::string>& value)
    {
       #if JUCE_WINDOWS
        // The C runtime keeps its own copy of the environment; the platform layer
        // reads the system's, so both are set.
        const auto wideName = juce::String (name).toWideCharPointer();
        SetEnvironmentVariableW (wideName, value ? juce::String::fromUTF8 (value->c_str()).toWideCharPointer() : nullptr);
        // An empty value makes _putenv_s remove the variable, so for the C runtime no value and an
        // empty one end alike.
        _putenv_s (name, value ? value->c_str() : "");
       #else
        // The 1 lets setenv replace a value that is already there. Restoring needs that, as the
        // variable still holds the test's path then.
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
       #endif
    }

    std::optional<std::string> environment (const char* name)
    {
        auto* value = std::getenv (name);
        // Copied, since a later change of the environment may invalidate getenv's pointer. A
        // variable set to nothing gives an empty string, not none.
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    bool runsUnderWine()
    {
       #if JUCE_WINDOWS
        // Wine's ntdll exports its version; Windows' has no such function.
        auto ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
       #else
        return false;
       #endif
    }

   #if JUCE_WINDOWS
    // What the constructor saves and the destructor restores. A variable that the constructor sets
    // must be listed here too, or its test path stays behind for the next test in this process.
    static const char* const redirected[] = { "APPDATA", "ProgramData", "LOCALAPPDATA", "ProgramFiles",
                                              "CommonProgramFiles" };
   #else
    static const char* const redirected[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                              "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR", "VESSA_VST3_SISTEMA",
                                              "VESSA_LV2_SISTEMA" };
   #endif

    ScopedTestHome::ScopedTestHome()
    {
        // Tests run in parallel processes, so the name must not be a guess another process could make too.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vessa-test-" + juce::Uuid().toString());
        folder.createDirectory();

        // Saved before the first set() below; after it, environment() would return the test's own
        // paths.
        for (auto* name : redirected)
            saved.emplace_back (name, environment (name));

        auto set = [this] (const char* name, const char* child)
        {
            auto path = folder.getChildFile (child);
            path.createDirectory();
            setEnvironment (name, path.getFullPathName().toStdString());
        };

       #if JUCE_WINDOWS
        // The same children as on Linux, so tests can name them alike.
        set ("APPDATA", "config");
        set ("ProgramData", "data");
        set ("LOCALAPPDATA", "state");
        set ("ProgramFiles", "home");
        set ("CommonProgramFiles", "common");
       #else
        set ("HOME", "home");
        set ("XDG_CONFIG_HOME", "config");
        set ("XDG_DATA_HOME", "data");
        set ("XDG_STATE_HOME", "state");
        set ("XDG_CACHE_HOME", "cache");
        // This variable normally lists several folders; with one test folder in it, no
        // machine-wide folder is left to search.
        set ("XDG_DATA_DIRS", "system");
        set ("XDG_RUNTIME_DIR", "runtime");
        set ("VESSA_VST3_SISTEMA", "system-vst3");
        set ("VESSA_LV2_SISTEMA", "system-lv2");
       #endif
    }

    ScopedTestHome::~ScopedTestHome()
    {
        // A variable saved as none is removed again, not set to an empty string.
        for (auto& [name, value] : saved)
            setEnvironment (name.c_str(), value);

        folder.deleteRecursively();
    }

    Product makePlugin (const char* slug, const char* latestVersion)
    {
        Product p;
        p.slug = slug;
        p.name = juce::String ("Produto ") + slug;
        p.kind = "plugin";
        p.bundle = juce::String (slug) + ".vst3";
        p.latestVersion = latestVersion;
        return p;
    }

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // The condition comes before the clock, so one that already holds returns true without
        // running the loop, even with a timeout of 0.
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            // Runs the loop in slices of 5 ms, looking at the condition between them. This must be
            // the message thread.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    bool waitUntilIdle (Store& store, int deadlineMs)
    {
        if (! pumpUntil ([&] { return StoreSeams::isIdle (store); }, deadlineMs))
            return false;

        // The worker can be idle while its last change message is still queued, so this comes
        // after the wait.
        store.dispatchPendingMessages();
        return true;
    }

    bool deliverQueuedMessages (int deadlineMs)
    {
        // Shared with the marker, which may still run after a timeout has ended this call; a local
        // flag would be gone by then.
        auto reached = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([reached] { *reached = true; });
        return pumpUntil ([&] { return reached->load(); }, deadlineMs);
    }

    bool waitForPendingMessages (int deadlineMs)
    {
        return pumpUntil ([] { return StoreSeams::pendingMessageCount() == 0; }, deadlineMs);
    }

    void showCatalogue (Store& store, const std::function<void (Store::CatalogueStatus&)>& change)
    {
        auto status = store.getCatalogueStatus();
        // The status starts as the current one, so fields that the callback leaves alone keep
        // their values.
        change (status);
        StoreSeams::showCatalogueStatus (store, status);
    }

    void editProducts (Store& store, const std::function<void (std::vector<Product>&)>& change)
    {
        auto products = store.getProducts();
        change (products);
        store.setProducts (std::move (products));
    }

    Store::Options withoutSaving()
    {
        Store::Options options;
        options.saveSettings = false;
        return options;
    }

    // Owned by the StepHooks and by each hook function made from it, so a worker may still call
    // the hook after the StepHooks is gone. The lock guards the hook, which one thread sets and
    // another reads.
    struct StepHooks::Shared
    {
        juce::CriticalSection lock;
        std::function<void (const char*)> hook;
    };

    StepHooks::StepHooks() : shared (std::make_shared<Shared>())
    {
    }

    Store::Options StepHooks::options() const
    {
        return withHook (withoutSaving());
    }

    // Replaces a stepHook already in the given options. The function captures the shared state,
    // not this.
    Store::Options StepHooks::withHook (Store::Options options) const
    {
        // The copy runs outside the lock: a held step must not block set().
        options.stepHook = [target = shared] (const char* step)
        {
            // Because a copy is called, a step that has already taken the old hook still runs it
            // after set() returns.
            std::function<void (const char*)> hook;
            {
                const juce::ScopedLock sl (target->lock);
                hook = target->hook;
            }

            if (hook != nullptr)
                hook (step);
        };
        return options;
    }

    void StepHooks::set (std::function<void (const char* step)> hook)
    {
        const juce::ScopedLock sl (shared->lock);
        shared->hook = std::move (hook);
    }

    // The event is manual-reset in releaseOnce and resets itself otherwise. With two jobs queued
    // and one release(), both run in the first mode; in releaseEachJob the second waits for
    // another release().
    HeldWorker::HeldWorker (Store& s, StepHooks& h, Mode mode, std::function<void()> atStart)
        : store (s), hooks (h), releaseEvent (mode == Mode::releaseOnce)
    {
        hooks.set ([this, atStart = std::move (atStart)] (const char* step)
        {
            // The worker reports other steps through the same hook; those pass straight on.
            if (juce::String (step) != "job:start")
                return;

            if (atStart != nullptr)
                atStart();

            // This event resets itself: one wait takes one arrival, and two arrivals with no wait
            // between them count as one.
            started.signal();

            // The limit of 20 seconds lets the job go on when a test never releases it.
            if (! finishing)
                releaseEvent.wait (20000);
        });
    }

    HeldWorker::~HeldWorker()
    {
        // One signal frees a held job; the flag keeps the ones after it from stopping.
        finishing = true;
        // Signalled after the flag is set: the other way round, the freed worker could reach its
        // next job, still read false and wait again.
        releaseEvent.signal();
        // The hook captures this object, so the wait comes before its members are destroyed.
        pumpUntil ([this] { return ! store.isBusy(); });

        // Idle now, so the worker calls the hook no more until the next job.
        hooks.set (nullptr);
    }

    int closedLocalPort()
    {
        juce::StreamingSocket socket;
        // Port 0 asks the system to pick a free one.
        socket.createListener (0, "127.0.0.1");
        // Read while the socket is still bound; close() gives the port up.
        auto port = socket.getBoundPort();
        socket.close();
        return port;
    }
}
