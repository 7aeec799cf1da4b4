#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

/** The short-lived threads of one Store: sign-in, catalogue, banners, self-update.

    Each runs detached, so a slow answer never holds the message thread, but none
    may outlive its Store: one still decoding a picture or waiting on the network
    while the process ends runs into JUCE's statics as they are destroyed.
    stopAndWait() asks them to stop (their requests poll shouldStop()) and returns
    once the last one has left. */
class BackgroundTasks
{
public:
    /** Starts threadBody on a new thread and lets it run on its own; throws
        std::system_error, as std::thread does, when no thread can be made. */
    using Launcher = std::function<void (std::function<void()> threadBody)>;

    /** Tasks on detached std::threads, or on what the launcher makes (tests make none). */
    explicit BackgroundTasks (Launcher launcher = {});
    ~BackgroundTasks();

    /** Runs body on a thread of its own. After stopAndWait() nothing more starts.
        The body, and all it holds, is destroyed before the task counts as done.
        When no thread can be made, body is dropped unrun and noThread runs instead,
        on the calling thread, so that whoever waits for the task's answer gets one. */
    void start (std::function<void()> body, const std::function<void()>& noThread);

    /** True once stopAndWait() has been called; safe from any task. */
    bool shouldStop() const noexcept        { return stopping.load(); }

    /** The same question as a callable for a request (see http::Request::shouldStop).
        Valid while a task of this object runs. */
    std::function<bool()> stopQuery() const { return [this] { return shouldStop(); }; }

    /** Asks every task to stop and waits until none is left. Call it before
        anything the tasks use is destroyed. */
    void stopAndWait();

    /** True while a task started here has not finished. Any thread. */
    bool anyRunning() const;

private:
    void finished();

    Launcher launch;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    std::condition_variable idle;
    int count = 0;

    BackgroundTasks (const BackgroundTasks&) = delete;
    BackgroundTasks& operator= (const BackgroundTasks&) = delete;
};
