#include "common/TestSupport.h"
#include "store/Store.h"

#include <cstdlib>
#include <optional>

namespace testing_support
{
    static const char* const redirected[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                              "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR", "VESSA_VST3_SISTEMA" };

    ScopedTestHome::ScopedTestHome()
    {
        // Tests run in parallel processes, so the name must not be a guess another process could make too.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vessa-test-" + juce::Uuid().toString());
        folder.createDirectory();

        for (auto* name : redirected)
        {
            auto* value = std::getenv (name);
            saved.emplace_back (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
        }

        auto set = [this] (const char* name, const char* child)
        {
            auto path = folder.getChildFile (child);
            path.createDirectory();
            setenv (name, path.getFullPathName().toRawUTF8(), 1);
        };

        set ("HOME", "home");
        set ("XDG_CONFIG_HOME", "config");
        set ("XDG_DATA_HOME", "data");
        set ("XDG_STATE_HOME", "state");
        set ("XDG_CACHE_HOME", "cache");
        set ("XDG_DATA_DIRS", "system");
        set ("XDG_RUNTIME_DIR", "runtime");
        set ("VESSA_VST3_SISTEMA", "system-vst3");
    }

    ScopedTestHome::~ScopedTestHome()
    {
        for (auto& [name, value] : saved)
        {
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }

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

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void pumpFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    bool waitUntilIdle (Store& store, int deadlineMs)
    {
        if (! pumpUntil ([&] { return store.isIdle(); }, deadlineMs))
            return false;

        store.dispatchPendingMessages();
        return true;
    }

    bool waitForPendingMessages (int deadlineMs)
    {
        return pumpUntil ([] { return Store::pendingMessageCount() == 0; }, deadlineMs);
    }

    HeldWorker::HeldWorker (Store& s, Mode mode, std::function<void()> atStart)
        : store (s), releaseEvent (mode == Mode::releaseOnce)
    {
        store.onWorkerStep = [this, atStart = std::move (atStart)] (const char* step)
        {
            if (juce::String (step) != "job:start")
                return;

            if (atStart != nullptr)
                atStart();

            started.signal();

            if (! finishing)
                releaseEvent.wait (20000);
        };
    }

    HeldWorker::~HeldWorker()
    {
        // One signal frees a held job; the flag keeps the ones after it from stopping.
        finishing = true;
        releaseEvent.signal();
        pumpUntil ([this] { return ! store.isBusy(); });

        // Idle now, so the worker reads the hook no more until the next job.
        store.onWorkerStep = nullptr;
    }

    int closedLocalPort()
    {
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        auto port = socket.getBoundPort();
        socket.close();
        return port;
    }
}
