#include "store/BackgroundTasks.h"

#include <system_error>
#include <thread>

BackgroundTasks::BackgroundTasks (Launcher launcher)
    : launch (std::move (launcher))
{
    // A plain std::thread: JUCE 7.0.5's Thread::launch can free its thread
    // object while startThread() still holds that object's lock.
    if (launch == nullptr)
        launch = [] (std::function<void()> threadBody) { std::thread (std::move (threadBody)).detach(); };
}

BackgroundTasks::~BackgroundTasks()
{
    stopAndWait();
}

void BackgroundTasks::start (std::function<void()> body, const std::function<void()>& noThread)
{
    {
        const std::lock_guard<std::mutex> sl (mutex);

        if (stopping)
            return;

        ++count;
    }

    try
    {
        launch ([this, body = std::move (body)]() mutable
        {
            {
                auto work = std::move (body);
                work();
            }   // what the work captured goes here, while the waiter still waits

            finished();
        });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the work is dropped, and its waiter told so.
        finished();

        if (noThread != nullptr)
            noThread();
    }
}

void BackgroundTasks::finished()
{
    // The last use of this object by the task: once the lock is released, the waiter may destroy it.
    const std::lock_guard<std::mutex> sl (mutex);
    --count;
    idle.notify_all();
}

bool BackgroundTasks::anyRunning() const
{
    const std::lock_guard<std::mutex> sl (mutex);
    return count > 0;
}

void BackgroundTasks::stopAndWait()
{
    std::unique_lock<std::mutex> sl (mutex);
    stopping = true;
    idle.wait (sl, [this] { return count == 0; });
}
