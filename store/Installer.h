#pragma once

#include <juce_core/juce_core.h>

#include "store/ApiClient.h"
#include "store/Product.h"
#include "store/WorkerSettings.h"

#include <atomic>
#include <functional>

namespace engine
{
    /** A job's work on the disk: the package's download and verification, the
        installer route, the package route into the VST3 folder, and the removal.

        Every call blocks and runs on the thread that does the job (the worker, or a
        background task for the client's own download); the settings come as a copy
        from the owner, and the time limits and the step hook are set before queueing. */
    class Installer
    {
    public:
        /** What the work needs of the object that owns it. Any thread. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** A copy of the settings, taken under the owner's lock. */
            virtual WorkerSettings workerSettings() const = 0;

            /** Publishes the running job's progress. */
            virtual void jobProgress (float fraction, const juce::String& status) = 0;

            /** The worker was asked to end: the work gives up. */
            virtual bool shouldStop() const = 0;

            /** The service refused the session (401) while a download asked for its ticket. */
            virtual void sessionExpired() = 0;
        };

        /** Where a download reports its progress (fraction, status text). */
        using ProgressSink = std::function<void (float fraction, const juce::String& status)>;

        /** Named points of a job ("job:start", the steps of a package installation and
            of a removal); runs on the thread that does the job. */
        using StepHook = std::function<void (const char* step)>;

        explicit Installer (Owner& owner);

        /** Fetches and verifies a package; without a sink the progress is the running job's. */
        [[nodiscard]] juce::Result downloadPackage (const juce::String& slug, juce::File& destination, juce::String& version,
                                                    juce::String* sha256 = nullptr, const ProgressSink& progress = {});

        /** Downloads the product's package and installs it by its route. */
        [[nodiscard]] juce::Result installProduct (const Product& product);

        /** The package route: unpacks a downloaded package into the VST3 folder. */
        [[nodiscard]] juce::Result installPackage (const Product& product, const juce::File& packageFile,
                                                   const juce::String& version, const juce::String& packageSha256 = {});

        /** An application through its uninstaller, a plug-in by taking its bundle out
            of the VST3 folder. */
        [[nodiscard]] juce::Result removeProduct (const Product& product);

        //==============================================================================
        /** Calls the step hook, when one is set. */
        void step (const char* name) const;

        /** Set before queueing; read by the thread that does the job. */
        void setStepHook (StepHook hook) { stepHook = std::move (hook); }

        /** How long a package download may receive nothing before it ends as broken. */
        void setDownloadStallTimeout (int milliseconds) noexcept { downloadStallTimeoutMs = milliseconds; }

        /** The whole of a job's service request (the download ticket). */
        void setApiDeadline (int milliseconds) noexcept { apiDeadlineMs = milliseconds; }

    private:
        Owner& owner;
        StepHook stepHook;
        std::atomic<int> downloadStallTimeoutMs { 30000 };
        std::atomic<int> apiDeadlineMs { apiRequestDeadlineMs };

        JUCE_DECLARE_NON_COPYABLE (Installer)
    };
}
