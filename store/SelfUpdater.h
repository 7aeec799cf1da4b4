#pragma once

#include <juce_core/juce_core.h>

#include "store/BackgroundTasks.h"
#include "store/Failure.h"
#include "store/JobContext.h"
#include "store/UpdateRoute.h"

#include <atomic>
#include <functional>
#include <optional>

namespace engine
{
    /** The client's own update: how this copy was installed, what the update bar
        says when it cannot update itself, and the download and hand-over to what
        replaces it. It comes through the ordinary download path and takes over once
        this process quits.

        Message thread, but the download, which runs on one of the owner's
        background tasks. */
    class SelfUpdater
    {
    public:
        /** What the update needs of the object that owns it. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** The settings the update's download works with, copied as it starts. Message thread. */
            virtual WorkerSettings selfUpdateSettings() const = 0;

            /** Fetches and verifies the client's package (the context's product), with the
                context's own stop check and progress, never the job queue's. Called on a
                background task. */
            [[nodiscard]] virtual juce::Result downloadClient (const JobContext& context, juce::File& destination) = 0;

            /** The update could not go on; message thread. */
            virtual void selfUpdateFailed (const juce::String& title, const juce::String& message) = 0;

            /** What replaces this copy was started: the application may quit. Message thread. */
            virtual void selfUpdateStarted() = 0;
        };

        SelfUpdater (Owner& owner, BackgroundTasks& tasks);
        ~SelfUpdater();

        /** How this copy was installed, asked of the system once (or of the source). */
        InstallFacts getInstallFacts();

        /** Asks the source for the facts each time instead of asking the system, and
            starts relaunchProgram instead of this executable after a package update
            (when it names one). Set before anything is asked. */
        void setInstallFactsSource (std::function<InstallFacts()> source, const juce::File& relaunchProgram = {});

        /** What the update bar tells the user when this copy cannot update itself to the
            announced version: empty when none is announced or the client can take it. */
        juce::String getUpdateInstructions (const juce::String& announcedVersion);

        /** Downloads the announced version and hands over to it; nothing while one runs,
            when none is announced or when this copy can only be updated by hand. */
        void start (const juce::String& announcedVersion);

    private:
        /** Starts what replaces this copy; why not, when it cannot start. */
        [[nodiscard]] Outcome handOverTo (UpdateRoute route, const juce::File& download);

        Owner& owner;
        BackgroundTasks& tasks;

        std::atomic<bool> running { false };
        std::optional<InstallFacts> installFacts;
        std::function<InstallFacts()> factsSource;
        juce::File relaunchAfterUpdate;

        // Made once on the message thread; copies are safe on any thread, get() only on the message thread.
        juce::WeakReference<SelfUpdater> weakThis;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SelfUpdater)
        JUCE_DECLARE_NON_COPYABLE (SelfUpdater)
    };
}
