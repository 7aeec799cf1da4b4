#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "store/Job.h"

class Store;

/** Tells the user outside the window how the jobs go: while a job runs, its progress
    on the dock or task bar button; when one ends while the window is not the active
    one (or is minimised), a desktop notice with the product's name and the result,
    the failure's message too, unless the setting turns notices off. A failure also
    asks for attention until the window is active again. A click on the notice
    brings the window up. */
class JobNotices : private juce::Timer
{
public:
    /** What the notices need of the window. */
    struct Window
    {
        std::function<bool()> isAway;       // not the active window, or minimised
        std::function<void*()> handle;      // the native window, or null
        std::function<void()> bringUp;
    };

    JobNotices (Store& store, Window window);
    ~JobNotices() override;

    /** The notice's title and text for a job's end (the product's name, the result). */
    static juce::String titleFor (const juce::String& productName);
    static juce::String textFor (const JobOutcome& outcome);

private:
    void jobEnded (const JobOutcome& outcome);
    void timerCallback() override;

    Store& store;
    Window window;
    int watcher = 0;
    bool progressShown = false, urgent = false;
    double lastFraction = -2.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobNotices)
};
