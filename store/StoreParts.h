#pragma once

#include <juce_core/juce_core.h>

#include "store/BackgroundTasks.h"
#include "store/Catalogue.h"
#include "store/JobSteps.h"
#include "store/JobQueue.h"
#include "store/SelfUpdater.h"
#include "store/Session.h"
#include "store/Settings.h"

#include <atomic>
#include <functional>
#include <map>
#include <vector>

struct StoreOptions;

namespace engine
{
    /** What a Store notification is about (Store::Change has the same values). */
    namespace change
    {
        inline constexpr juce::uint32 list = 1;
        inline constexpr juce::uint32 job = 2;
        inline constexpr juce::uint32 banner = 4;
    }

    //==============================================================================
    /** The inside of a Store: the parts it owns and how they reach each other. Each
        part tells this object what happened through its Owner interface, and this
        object passes it on to the part it concerns, or to the Store's notification.
        Threads as for the Store. */
    class StoreParts : private Session::Owner,
                       private Catalogue::Owner,
                       private JobQueue::Owner,
                       private JobSteps::Owner,
                       private SelfUpdater::Owner
    {
    public:
        /** notify records the kinds of a change and notifies the Store's listener (any thread). */
        StoreParts (const StoreOptions& options, std::function<void (juce::uint32 kinds)> notify);
        ~StoreParts() override;

        /** A job from the catalogue's product of this slug, unless none is known, it is
            queued already or (for an install) it has nothing published. */
        void enqueue (const juce::String& slug, JobKind kind);
        void updateAll();

        /** A restore of the plug-in's backup, or of the preserved copy of that name. */
        void restore (const juce::String& slug, const juce::String& preservedCopy);

        /** The product's newest version is declined: saved, and no longer an update. */
        void declineUpdate (const juce::String& slug);

        /** Gives the catalogue's products the versions the settings decline. */
        void applyDeclinedVersions() { settings.getDeclinedVersions().applyTo (catalogue.editProducts()); }

        int watchJobs (std::function<void (const JobOutcome&)> watcher);
        void stopWatchingJobs (int watcherId);

        /** A context made as the queue makes one, for a job's step run outside the queue. */
        JobContext contextFor (const Product& product);

        /** No short-lived thread runs, no job runs or waits, and no message of any Store
            waits for the message thread. */
        bool isIdle() const;

        void notifyChange (juce::uint32 kinds) { notify (kinds); }

        std::function<void (juce::uint32)> notify;
        std::function<void (const juce::String&, const juce::String&)> errorHandler;
        std::function<void (const juce::String&, const juce::String&, const juce::String&)> jobMessageHandler;
        std::function<void()> quitHandler;

        BackgroundTasks background;
        Session session { *this, background };
        Settings settings;
        Catalogue catalogue { *this, background };
        SelfUpdater selfUpdater { *this, background };
        JobSteps steps { *this };
        JobQueue jobs { *this };

    private:
        //==============================================================================
        /** Runs fn on the message thread with this object, unless it has been destroyed
            by then. Callable from any thread. */
        void post (std::function<void (StoreParts&)> fn);

        void finishJob (const JobOutcome& outcome, const juce::String& jobName, const std::vector<Product>& jobProduct);
        void reportError (const juce::String& title, const juce::String& message);

        // Session::Owner
        void sessionChanged() override { settings.sessionChanged(); }
        void saveSession() override;
        void signedIn() override;
        void sessionShown() override { notify (change::list); }
        void sessionError (const juce::String& title, const juce::String& message) override { reportError (title, message); }

        // JobQueue::Owner
        void jobsChanged() override { notify (change::job); }
        WorkerSettings jobSettings() const override { return settings.workerCopy(); }
        void jobStarting (const Job& job) override;
        [[nodiscard]] Outcome runJob (const Job& job, const JobContext& context) override;
        void jobEnded (const Job& job, const JobContext& context, const Outcome& result) override;
        bool downloadsAhead (const Job& job) const override { return job.kind == JobKind::Install; }
        [[nodiscard]] Outcome downloadJob (const Job&, const JobContext& context) override { return steps.downloadAhead (context); }

        // JobSteps::Owner
        void sessionExpired() override;

        // Catalogue::Owner
        juce::String catalogueServer() const override { return session.getServer(); }
        juce::String catalogueRootFile() const override { return settings.getStoreRoot(); }
        juce::File catalogueVst3Folder() const override { return settings.getVst3Dir(); }
        void catalogueChanged() override
        {
            settings.setTrust (catalogue.getTrust());
            applyDeclinedVersions();
            notify (change::list);
        }
        void bannersArrived() override { notify (change::banner); }

        // SelfUpdater::Owner
        WorkerSettings selfUpdateSettings() const override { return settings.workerCopy(); }
        [[nodiscard]] juce::Result downloadClient (const JobContext& context, juce::File& destination) override;
        void selfUpdateFailed (const juce::String& title, const juce::String& message) override { reportError (title, message); }
        void selfUpdateStarted() override;

        //==============================================================================
        std::map<int, std::function<void (const JobOutcome&)>> jobWatchers; // message thread
        int lastJobWatcher = 0;

        // Made once on the message thread; copies are safe on any thread, get() only on the message thread.
        juce::WeakReference<StoreParts> weakThis;

        JUCE_DECLARE_WEAK_REFERENCEABLE (StoreParts)
        JUCE_DECLARE_NON_COPYABLE (StoreParts)
    };
}
