#pragma once

#include <juce_core/juce_core.h>

#include "store/ApiClient.h"
#include "store/UpdateRoute.h"

#include <functional>

//==============================================================================
/** What a Store is made with besides its defaults: whether it writes its settings,
    and the seams through which tests and the command-line runs reach the engine.
    Given to the constructor and fixed for the Store's life (Store::Options). */
struct StoreOptions
{
    /** settings.json is written when the settings change; off for the command-line test runs. */
    bool saveSettings = true;

    /** Called at named points of a job ("job:start", the steps of a package installation
        and of a removal) on the thread that does the job, so a test can hold or kill it there. */
    std::function<void (const char* step)> stepHook;

    /** How long a package download may receive nothing before it ends as broken. */
    int downloadStallTimeoutMs = 30000;

    /** The first pause before a broken download is tried again (then 4 and 15 times it). */
    int downloadRetryDelayMs = 1000;

    /** The whole of a job's service request (the download ticket). */
    int apiDeadlineMs = apiRequestDeadlineMs;

    /** The millisecond clock that spaces the progress notifications (any origin; it may
        wrap); called on the worker. Empty: the system's. */
    std::function<juce::uint32()> progressClock;

    /** How this copy was installed, asked each time it is needed instead of asking the
        system once. Empty: the system's. */
    std::function<InstallFacts()> installFacts;

    /** Started instead of this executable after a package update, when named. */
    juce::File relaunchProgram;

    /** Queued installs download while an earlier job runs (two downloads at most); off: each
        job downloads at its turn, as the one-job-at-a-time queue did. */
    bool downloadsAhead = true;

    /** The whole of one banner's download, and of all banners of one refresh together:
        what is left after that waits for the next refresh. */
    int bannerDeadlineMs = 30000;
    int bannerBudgetMs = 120000;
};
