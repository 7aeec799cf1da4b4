#pragma once

#include <juce_core/juce_core.h>

#include "store/ApiClient.h"
#include "store/Download.h"
#include "store/Failure.h"
#include "store/Job.h"
#include "store/JobContext.h"

#include <atomic>
#include <functional>
#include <optional>

namespace engine
{
    /** The steps of a job, on the disk: the package's download and verification, the
        installer route, the package route into the plug-in folders, and the removal.

        Every call blocks and runs on the thread that does the job (the worker, or a
        background task for the client's own download). What a job works with comes
        in its JobContext and nothing else is read; the time limits and the step hook
        are set once, as the Store is made (StoreOptions), before its worker starts. */
    class JobSteps
    {
    public:
        /** What the work tells the object that owns it. Any thread. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** The service refused the session (401) while a download asked for its ticket. */
            virtual void sessionExpired() = 0;
        };

        /** Named points of a job ("job:start", the steps of a package installation and
            of a removal); runs on the thread that does the job. */
        using StepHook = std::function<void (const char* step)>;

        explicit JobSteps (Owner& owner);

        /** The whole of a queued job: what earlier jobs left of the product is cleared
            once, then it is installed or removed. */
        [[nodiscard]] Outcome run (JobKind kind, const JobContext& context);

        /** Fetches and verifies the product's package. A store with a known root must
            have signed the ticket's package, at a version not older than the installed
            one (the running client's for its own update), before any byte is fetched. */
        [[nodiscard]] Outcome downloadPackage (const JobContext& context, juce::File& destination, juce::String& version,
                                                    juce::String* sha256 = nullptr);

        /** A queued install's download step, which may run beside another job's work and
            without the job lock: the early in-use check and the package, by delta when it
            qualifies or else whole, kept in context.fetched for the install step. */
        [[nodiscard]] Outcome downloadAhead (const JobContext& context);

        /** Downloads the product's package and installs it by its route. */
        [[nodiscard]] Outcome installProduct (const JobContext& context);

        /** The package route: unpacks a downloaded package into the VST3 folder. */
        [[nodiscard]] Outcome installPackage (const JobContext& context, const juce::File& packageFile,
                                                   const juce::String& version, const juce::String& packageSha256 = {});

        /** An application through its uninstaller, a plug-in by taking its bundle out
            of the VST3 folder. */
        [[nodiscard]] Outcome removeProduct (const JobContext& context);

        //==============================================================================
        /** Calls the step hook, when one is set. */
        void step (const char* name) const;

        /** Set before the worker starts; read by the thread that does the job. */
        void setStepHook (StepHook hook) { stepHook = std::move (hook); }

        /** How long a package download may receive nothing before it ends as broken. */
        void setDownloadStallTimeout (int milliseconds) noexcept { downloadStallTimeoutMs = milliseconds; }

        /** The first pause before a broken download is tried again (then 4 and 15 times it). */
        void setDownloadRetryDelay (int milliseconds) noexcept { downloadRetryDelayMs = milliseconds; }

        /** The whole of a job's service request (the download ticket). */
        void setApiDeadline (int milliseconds) noexcept { apiDeadlineMs = milliseconds; }

    private:
        enum class Leftovers
        {
            clearFirst,
            cleared
        };

        [[nodiscard]] Outcome install (const JobContext& context, Leftovers leftovers);
        PackageFetch packageFetchFor (const JobContext& context);
        std::optional<Outcome> fetchByDelta (const JobContext& context, FetchedPackage& fetched);
        [[nodiscard]] Outcome fetchPackageFor (const JobContext& context, FetchedPackage& fetched);
        [[nodiscard]] Outcome installBundleOf (const JobContext& context, const juce::File& packageFile,
                                                    const juce::String& version, const juce::String& packageSha256,
                                                    Leftovers leftovers);
        [[nodiscard]] Outcome remove (const JobContext& context, Leftovers leftovers);

        Owner& owner;
        StepHook stepHook;
        std::atomic<int> downloadStallTimeoutMs { 30000 };
        std::atomic<int> downloadRetryDelayMs { 1000 };
        std::atomic<int> apiDeadlineMs { apiRequestDeadlineMs };

        JUCE_DECLARE_NON_COPYABLE (JobSteps)
    };
}
