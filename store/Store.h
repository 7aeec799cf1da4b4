#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "store/Job.h"
#include "store/Product.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct StoreOptions;
struct StoreTrust;

namespace engine
{
    class Session;
    class Settings;
    class StoreParts;
}

//==============================================================================
/** The engine: settings and session, the catalogue with its install state, the
    job queue and the worker thread that runs it. It owns the parts, each with its
    own state (Settings and Session, handed out as they are; Catalogue, JobQueue,
    JobSteps and SelfUpdater, behind it), and wires them to each other.

    What it hands out of the catalogue and the queue are copies, taken under the
    queue's lock where another thread may change them: nothing a caller holds
    changes under it or points into the engine.

    Threads. Everything except the job bodies runs on the message thread. The
    queue's worker ("ZelvorVessaFila") runs the jobs; short-lived threads run
    service requests and post their results back. The worker's copy of the
    settings has a lock of its own, held only for short copies (Settings::workerCopy).
    A request started on the message thread copies what it needs there, before it
    leaves.

    Every state change ends with sendChangeMessage(); the one listener reads the
    Store anew on each delivery. Tests and benchmarks reach a few more seams
    through StoreSeams (store/StoreSeams.h).
*/
class Store : public juce::ChangeBroadcaster
{
public:
    //==============================================================================
    /** What a Store is made with besides its defaults: the test seams (store/StoreOptions.h). */
    using Options = StoreOptions;

    Store();
    explicit Store (const Options& options);
    ~Store() override;

    //==============================================================================
    // Parts (message thread).

    /** The VST3 folder, the backups, the store's root file, the job notices, and the
        file they and the session are kept in. */
    engine::Settings& getSettings() noexcept;
    const engine::Settings& getSettings() const noexcept;

    /** The account: the server, who is signed in, the token; sign-in and sign-out. */
    engine::Session& getSession() noexcept;
    const engine::Session& getSession() const noexcept;

    //==============================================================================
    // Catalogue (message thread).

    /** A copy of the list. */
    std::vector<Product> getProducts() const;

    /** A copy of the first product with this slug; none when the list has none. */
    std::optional<Product> findProduct (const juce::String& slug) const;

    /** Replaces the list (the demo and the screens shown in a given state). */
    void setProducts (std::vector<Product> newProducts);

    /** The state of the list as a refresh and a detection left it. */
    struct CatalogueStatus
    {
        bool loading = false;                    // a refresh runs
        bool offline = false;                    // the last refresh failed
        juce::String error;                      // what it failed with
        juce::String appUpdateVersion;           // the client's newer version the service announced; empty: none
        bool detecting = false;                  // a detection started by detectInstalled() was not taken in yet
        std::shared_ptr<const StoreTrust> trust; // what the last refresh made of the signed metadata; null before one
    };

    CatalogueStatus getCatalogueStatus() const;

    /** The products with a newer version than the one installed. */
    int countUpdates() const;

    void refreshCatalogue();

    /** Looks again at what is installed: a background task looks at a copy of the
        list, and the message thread takes its findings in (then notifies). */
    void detectInstalled();

    //==============================================================================
    // Banners (message thread).

    /** The product's banner as the screens draw it, when it is decoded. Otherwise it is
        asked for, from the cached file, on a few background threads, and an invalid
        picture comes back until a bannerChanged notification names the slug. The newest
        requests go first; the decoded pictures are held within the cache's budget. */
    juce::Image banner (const juce::String& slug);

    /** Banner downloads still running or pictures still being decoded. */
    bool bannersPending() const;
    bool bannersMissing() const;

    /** The largest display scale the screens draw at; banners are decoded no larger than that needs. */
    void setBannerScale (float scale) noexcept;

    /** The slugs whose banner pictures arrived since the last call. */
    juce::StringArray takeArrivedBanners();

    //==============================================================================
    // Job queue.

    void enqueue (const juce::String& slug, JobKind kind); // message thread

    /** Queues the restore of what the plug-in's backup keeps: the previous version, or the
        preserved copy of that name (one of Product::preservedCopies). Message thread. */
    void restore (const juce::String& slug, const juce::String& preservedCopy = {});

    /** Stops offering the product's newest version as an update (a later one is offered),
        and saves that in the settings. Message thread. */
    void declineUpdate (const juce::String& slug);
    void updateAll();                                      // message thread
    void cancelQueue();                                    // message thread

    bool isQueued (const juce::String& slug) const; // any thread
    Job currentJob() const;                         // any thread
    Job jobFor (const juce::String& slug) const;    // any thread: the queued job of this slug, with its own state
    bool isBusy() const;                            // any thread
    int pendingCount() const;                       // any thread

    /** Called on the message thread as each job ends, once its product's state has
        been looked at again; a number to stop it with. Message thread. */
    int watchJobs (std::function<void (const JobOutcome&)> watcher);
    void stopWatchingJobs (int watcherId);

    //==============================================================================
    // Change notifications.

    /** What a notification was about, so the screens redraw only that: the list or
        anything else (listChanged), a job's progress or the queue (jobChanged), banner
        pictures that arrived (bannerChanged, see takeArrivedBanners). */
    enum Change : juce::uint32
    {
        listChanged = 1,
        jobChanged = 2,
        bannerChanged = 4
    };

    /** A change of anything: the list, install state, session, settings. Hides the
        broadcaster's own, so every notification says what it is about. Any thread. */
    void sendChangeMessage();

    /** The kinds recorded since the last call, cleared. Message thread. */
    juce::uint32 takeChanges() noexcept;

    //==============================================================================
    // Self-update (message thread).

    void startSelfUpdate();

    /** What the update bar tells the user when this copy cannot update itself:
        empty while no update is known or the client can take it by itself. */
    juce::String getUpdateInstructions();

    /** Called on the message thread once the client's installer was started,
        so the application can quit. */
    void setQuitHandler (std::function<void()> handler);

    //==============================================================================
    /** The one way the engine tells the user something outside the screens (title, message). */
    using ErrorHandler = std::function<void (const juce::String& title, const juce::String& message)>;
    void setErrorHandler (ErrorHandler handler);

    /** The window's way for the end of a job, used instead of the error handler there
        when set: a failure's message with a line of detail below it (who holds the
        bundle; empty when nothing more is known), and a notice for a removal that kept a
        bundle Vessa did not install in the backups instead of deleting it. */
    using JobMessageHandler = std::function<void (const juce::String& title, const juce::String& message,
                                                  const juce::String& detail)>;
    void setJobMessageHandler (JobMessageHandler handler);

private:
    //==============================================================================
    friend struct StoreSeams;

    /** Records the kinds and notifies. Any thread. */
    void notifyChange (juce::uint32 kinds);

    std::atomic<juce::uint32> pendingChanges { 0 };
    std::unique_ptr<engine::StoreParts> parts;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Store)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Store)
};
