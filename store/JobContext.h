#pragma once

#include <juce_core/juce_core.h>

#include "store/Job.h"
#include "store/Product.h"
#include "store/WorkerSettings.h"

#include <functional>
#include <memory>

namespace engine
{
    /** The package a job's download step fetched and checked before the job's turn, for
        its install step; an empty file: nothing fetched ahead, the install fetches it. */
    struct FetchedPackage
    {
        juce::File file;
        juce::String version;
        juce::String sha256;
        bool assembled = false;     // put together from the installed bundle and the changed entries
        std::shared_ptr<void> hold; // keeps such a package's part file locked until it is installed
    };

    /** Everything one job works with, made once when the job is taken from the queue
        (or when the client's own update starts) and handed down as it is: the product
        as it was queued, one copy of the settings, the question whether to give up,
        where the progress and the log lines go. The code that does the job reads
        nothing else, so a setting changed meanwhile changes nothing of a running job.

        A plain value; the callables are called on the thread that does the job. */
    struct JobContext
    {
        using StopCheck = std::function<bool()>;
        using ProgressSink = std::function<void (float fraction, const juce::String& status)>;
        using LogSink = std::function<void (const juce::String& line)>;

        Product product;
        WorkerSettings settings;
        StopCheck shouldStop;    // same shape as http::Request::shouldStop; empty: never
        ProgressSink progress;   // empty: the progress goes nowhere
        LogSink log;             // empty: the lines go nowhere

        /** Filled in by the code that does the job, read once it has ended (same thread). */
        std::shared_ptr<JobNotes> notes = std::make_shared<JobNotes>();

        /** Filled in by the job's download step when it runs ahead of the job's turn (on
            another thread), read by its install step once that step has ended. */
        std::shared_ptr<FetchedPackage> fetched = std::make_shared<FetchedPackage>();

        /** True once whoever runs the job asked it to give up. */
        bool stopRequested() const { return shouldStop != nullptr && shouldStop(); }

        void report (float fraction, const juce::String& status) const
        {
            if (progress != nullptr)
                progress (fraction, status);
        }

        void writeLog (const juce::String& line) const
        {
            if (log != nullptr)
                log (line);
        }
    };
}
