#include "common/TestSupport.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using testing_support::ScopedTestHome;

// Linux's own single instance; on Windows JUCE's hands the command line over itself.
#if ! JUCE_WINDOWS
// flock() locks belong to an open file, so two objects in one process stand in
// for two processes here.
TEST (SingleInstance, TheSecondStartHandsItsCommandLineToTheFirst)
{
    ScopedTestHome home;

    std::mutex lock;
    std::condition_variable arrived;
    juce::StringArray received;

    auto first = std::make_unique<platform::SingleInstance> ("vessa-test");
    first->onOtherInstance = [&] (const juce::String& line)
    {
        std::lock_guard<std::mutex> guard (lock);
        received.add (line);
        arrived.notify_all();
    };
    ASSERT_TRUE (first->acquire());

    const juce::String lines[] = { "--login ana@example.com \"senha com espaço\"", "" };

    for (auto& line : lines)
    {
        platform::SingleInstance second ("vessa-test");
        EXPECT_FALSE (second.acquire());
        EXPECT_TRUE (second.handOver (line));
    }

    {
        std::unique_lock<std::mutex> guard (lock);
        ASSERT_TRUE (arrived.wait_for (guard, std::chrono::seconds (10), [&] { return received.size() == 2; }));
        EXPECT_EQ (received[0], lines[0]);
        EXPECT_EQ (received[1], lines[1]);   // a bare start still raises the window
    }

    // Once the first has gone, the next start owns the lock.
    first = nullptr;
    platform::SingleInstance next ("vessa-test");
    EXPECT_TRUE (next.acquire());
}
#endif
