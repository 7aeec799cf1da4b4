#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "store/BackgroundTasks.h"

#include <atomic>
#include <functional>
#include <memory>

/** Calls that leave the message thread and come back to it, for the Store and
    the parts it owns. What comes back reaches its object through a weak
    reference, so an answer that arrives after the object is gone is dropped. */
namespace async
{
    /** Messages posted through post() that have not run yet, for every object at once. */
    inline std::atomic<int> pendingMessages { 0 };

    /** Runs fn on the message thread with the object, unless it has been destroyed
        by then. Callable from any thread; the reference must have been made on the
        message thread. */
    template <typename Owner>
    void post (juce::WeakReference<Owner> self, std::function<void (Owner&)> fn)
    {
        // Counted from here until it has run (or been thrown away unrun), so an idle
        // check never misses an answer on its way to the message thread.
        auto pending = std::shared_ptr<void> (nullptr, [] (void*) { --pendingMessages; });
        ++pendingMessages;

        juce::MessageManager::callAsync ([self, fn = std::move (fn), pending = std::move (pending)]
        {
            if (auto* owner = self.get())
                fn (*owner);
        });
    }

    /** What a task that could not start answers with, for the user. */
    inline juce::String noThreadMessage()
    {
        return juce::String::fromUTF8 ("O sistema não deixou o Vessa iniciar mais uma tarefa. Tente de novo.");
    }

    /** Runs work() on one of the tasks' threads and hands its result to then() on the
        message thread, unless the object has been destroyed meanwhile. work gets the
        question to poll (or hand to its requests) for whether to give up. When no thread
        can be made, then() gets failed (noThreadMessage()) instead, so an answer always comes. */
    template <typename Result, typename Owner>
    void runInBackground (BackgroundTasks& tasks, juce::WeakReference<Owner> self,
                          std::function<Result (const std::function<bool()>& shouldStop)> work,
                          std::function<void (Owner&, Result)> then,
                          std::function<Result (const juce::String& why)> failed)
    {
        auto deliver = [self, then] (Result result) {
            auto shared = std::make_shared<Result> (std::move (result));
            post<Owner> (self, [shared, then] (Owner& owner) { then (owner, std::move (*shared)); });
        };

        tasks.start ([stop = tasks.stopQuery(), work = std::move (work), deliver] { deliver (work (stop)); },
                     [deliver, failed = std::move (failed)] { deliver (failed (noThreadMessage())); });
    }
}
