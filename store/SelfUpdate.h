#pragma once

#include <condition_variable>
#include <mutex>

/** Keeps count of the self-update downloads still running inside a Store. As a
    Store member it is destroyed before the members those downloads use, and its
    destructor waits for them to leave (they stop early once the Store's thread is
    asked to exit), so a quit during the download never leaves a thread inside a
    destroyed Store. */
class SelfUpdateUsers
{
public:
    SelfUpdateUsers() = default;

    ~SelfUpdateUsers()
    {
        std::unique_lock<std::mutex> sl (mutex);
        idle.wait (sl, [this] { return count == 0; });
    }

    /** True, and counted, unless a download is already running. */
    bool tryEnter()
    {
        const std::lock_guard<std::mutex> sl (mutex);

        if (count > 0)
            return false;

        ++count;
        return true;
    }

    void leave()
    {
        const std::lock_guard<std::mutex> sl (mutex);
        --count;
        idle.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;

    SelfUpdateUsers (const SelfUpdateUsers&) = delete;
    SelfUpdateUsers& operator= (const SelfUpdateUsers&) = delete;
};
