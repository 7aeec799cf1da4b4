#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "store/ApiClient.h"
#include "store/Async.h"
#include "store/BackgroundTasks.h"
#include "store/Catalogue.h"
#include "store/Installer.h"
#include "store/Job.h"
#include "store/JobQueue.h"
#include "store/Product.h"
#include "store/UpdateRoute.h"
#include "store/SelfUpdater.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/WorkerSettings.h"

#include <atomic>
#include <functional>
#include <vector>

struct StoreOptions;

//==============================================================================
/** The engine: settings and session, the catalogue with its install state, the
    job queue and the worker thread that runs it. It owns the parts, each with its
    own state: Settings and Session (handed out as they are), Catalogue, JobQueue,
    Installer and SelfUpdater, and wires them to each other.

    Threads. Everything except the job bodies runs on the message thread. The
    queue's worker ("ZelvorVessaFila") runs the jobs; short-lived threads run
    service requests and post their results back. The worker's copy of the
    settings has a lock of its own, held only for short copies (Settings::workerCopy).
    A request started on the message thread copies what it needs there, before it
    leaves.

    Every state change ends with sendChangeMessage(); the one listener reads the
    Store anew on each delivery.
*/
class Store : public juce::ChangeBroadcaster,
              private engine::Session::Owner,
              private engine::Catalogue::Owner,
              private engine::JobQueue::Owner,
              private engine::Installer::Owner,
              private engine::SelfUpdater::Owner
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
    engine::Settings& getSettings() noexcept { return userSettings; }
    const engine::Settings& getSettings() const noexcept { return userSettings; }

    /** The account: the server, who is signed in, the token; sign-in and sign-out. */
    engine::Session& getSession() noexcept { return session; }
    const engine::Session& getSession() const noexcept { return session; }

    /** What the last refresh made of the server's signed metadata; null before one. */
    std::shared_ptr<const StoreTrust> getTrust() const { return catalogue.getTrust(); }

    //==============================================================================
    // Catalogue (message thread).

    const std::vector<Product>& getProducts() const noexcept { return catalogue.getProducts(); }

    /** The list to change in place; findProduct follows such changes. */
    std::vector<Product>& editProducts() noexcept { return catalogue.editProducts(); }

    void setProducts (std::vector<Product> newProducts) { catalogue.setProducts (std::move (newProducts)); }

    bool isCatalogueLoading() const noexcept { return catalogue.isLoading(); }
    bool isOffline() const noexcept { return catalogue.isOffline(); }
    const juce::String& getCatalogueError() const noexcept { return catalogue.getError(); }

    /** The client's newer version the service announced; empty when there is none. */
    const juce::String& getAppUpdateVersion() const noexcept { return catalogue.getAppUpdateVersion(); }

    // For a screen shown in a given state (tests, screenshots); a refresh sets them itself.
    void setCatalogueLoading (bool isLoading) noexcept { catalogue.setLoading (isLoading); }
    void setOffline (bool isOffline) noexcept { catalogue.setOffline (isOffline); }
    void setCatalogueError (const juce::String& error) { catalogue.setError (error); }
    void setAppUpdateVersion (const juce::String& version) { catalogue.setAppUpdateVersion (version); }

    void refreshCatalogue() { catalogue.refresh(); }

    /** The product's banner as the screens draw it, when it is decoded. Otherwise it is
        asked for, from the cached file, on a few background threads, and an invalid
        picture comes back until a bannerChanged notification names the slug. The newest
        requests go first; the decoded pictures are held within the cache's budget. */
    juce::Image banner (const juce::String& slug) { return catalogue.getBanners().get (slug); }

    /** Banner downloads still running or pictures still being decoded. */
    bool bannersPending() const { return catalogue.getBanners().pending(); }
    bool bannersMissing() const { return catalogue.getBanners().anyMissing(); }

    /** The decoded pictures. */
    BannerCache& getBannerCache() noexcept { return catalogue.getBanners().getCache(); }

    /** The largest display scale the screens draw at; banners are decoded no larger than that needs. */
    void setBannerScale (float scale) noexcept { catalogue.getBanners().setScale (scale); }

    /** Reads the answers of /api/catalog and /api/app/latest into a result, detects
        what of it is installed and writes the cache file: the slow part of a refresh,
        for a background thread. A catalogue answer without a "products" array counts
        as offline, like a failed one. readCache: after a failed answer, read the cached list. */
    static CatalogueResult prepareCatalogueResult (const ApiResponse& catalogueAnswer, const ApiResponse& latest,
                                                   bool readCache, const juce::File& vst3Folder)
    {
        return engine::Catalogue::prepareResult (catalogueAnswer, latest, readCache, vst3Folder);
    }

    /** Takes a prepared result into the Store (message thread). */
    void applyCatalogueResult (CatalogueResult result) { catalogue.applyResult (std::move (result)); }

    /** Both steps at once, on the calling thread. */
    void applyCatalogueResult (const ApiResponse& catalogueAnswer, const ApiResponse& latest)
    {
        catalogue.applyResult (catalogueAnswer, latest);
    }

    /** The first product with this slug; O(1) through an index that follows the list. */
    Product* findProduct (const juce::String& slug) { return catalogue.findProduct (slug); }
    const Product* findProduct (const juce::String& slug) const { return catalogue.findProduct (slug); }
    int installedCount() const { return catalogue.installedCount(); }
    int countUpdates() const { return catalogue.countUpdates(); }

    //==============================================================================
    // Detection (message thread).

    /** Looks again at what is installed: a background task looks at a copy of the
        list, and the message thread takes its findings in (then notifies). */
    void detectInstalled() { catalogue.detectInstalled(); }

    /** A detection started by detectInstalled() has not been taken in yet. */
    bool isDetecting() const noexcept { return catalogue.isDetecting(); }

    //==============================================================================
    // Job queue.

    void enqueue (const juce::String& slug, JobKind kind); // message thread
    void updateAll();                                      // message thread
    void cancelQueue() { jobs.cancel(); }                  // message thread

    bool isQueued (const juce::String& slug) const { return jobs.isQueued (slug); } // any thread
    Job currentJob() const { return jobs.currentJob(); }                            // any thread
    bool isBusy() const { return jobs.isBusy(); }                                   // any thread
    int pendingCount() const { return jobs.pendingCount(); }                        // any thread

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
    void sendChangeMessage() { notifyChange (listChanged); }

    /** The kinds recorded since the last call, cleared. Message thread. */
    juce::uint32 takeChanges() noexcept { return pendingChanges.exchange (0); }

    /** The slugs whose banner pictures arrived since the last call. Message thread. */
    juce::StringArray takeArrivedBanners() { return catalogue.getBanners().takeArrived(); }

    /** Publishes the running job's progress; notifies at most every 60 ms. */
    void setProgress (float fraction, const juce::String& status) { jobs.setProgress (fraction, status); }

    //==============================================================================
    // A job's steps run on the calling thread, outside the queue, with a context made as
    // the queue makes one: the settings of this moment, the worker's stop request and the
    // running job's progress (tests and benchmarks).

    /** Where a download reports its progress (fraction, status text). */
    using ProgressSink = engine::JobContext::ProgressSink;

    /** Fetches and verifies a package; without a sink the progress is the running job's (setProgress). */
    [[nodiscard]] juce::Result downloadPackage (const juce::String& slug, juce::File& destination, juce::String& version,
                                                juce::String* sha256 = nullptr, const ProgressSink& progress = {});

    [[nodiscard]] juce::Result installProduct (const Product& product);

    [[nodiscard]] juce::Result installPackage (const Product& product, const juce::File& packageFile, const juce::String& version,
                                               const juce::String& packageSha256 = {});

    [[nodiscard]] juce::Result removeProduct (const Product& product);

    //==============================================================================
    // Self-update (message thread).

    void startSelfUpdate() { selfUpdater.start (getAppUpdateVersion()); }

    /** What the update bar tells the user when this copy cannot update itself:
        empty while no update is known or the client can take it by itself. */
    juce::String getUpdateInstructions() { return selfUpdater.getUpdateInstructions (getAppUpdateVersion()); }

    /** Called on the message thread once the client's installer was started,
        so the application can quit. */
    void setQuitHandler (std::function<void()> handler) { quitHandler = std::move (handler); }

    //==============================================================================
    /** The one way the engine tells the user something outside the screens (title, message). */
    using ErrorHandler = std::function<void (const juce::String& title, const juce::String& message)>;
    void setErrorHandler (ErrorHandler handler) { errorHandler = std::move (handler); }

    /** The window's way for the end of a job, used instead of the error handler there
        when set: a failure's message with a line of detail below it (who holds the
        bundle; empty when nothing more is known), and a notice for a removal that kept a
        bundle Vessa did not install in the backups instead of deleting it. */
    using JobMessageHandler = std::function<void (const juce::String& title, const juce::String& message,
                                                  const juce::String& detail)>;
    void setJobMessageHandler (JobMessageHandler handler) { jobMessageHandler = std::move (handler); }

    /** True when nothing is left to happen on its own: no short-lived thread runs, the
        queue is empty, no job runs and no message of any Store waits for the message
        thread. Message thread; what a test waits for before it checks that something
        did not happen. */
    bool isIdle() const;

    /** Messages posted by any Store that have not run yet. */
    static int pendingMessageCount() noexcept { return async::pendingMessages.load(); }

private:
    //==============================================================================
    /** Runs fn on the message thread with the Store, unless it has been destroyed
        by then. Callable from any thread. */
    static void post (juce::WeakReference<Store> self, std::function<void (Store&)> fn)
    {
        async::post<Store> (std::move (self), std::move (fn));
    }

    /** Records the kinds and notifies. Any thread. */
    void notifyChange (juce::uint32 kinds);

    void finishJob (const JobOutcome& outcome, const juce::String& jobName, const std::vector<Product>& jobProduct);
    void reportError (const juce::String& title, const juce::String& message);

    //==============================================================================
    // Session::Owner
    void sessionChanged() override { userSettings.sessionChanged(); }
    void saveSession() override;
    void signedIn() override;
    void sessionShown() override { sendChangeMessage(); }
    void sessionError (const juce::String& title, const juce::String& message) override;

    // JobQueue::Owner
    void jobsChanged() override { notifyChange (jobChanged); }
    WorkerSettings jobSettings() const override { return userSettings.workerCopy(); }
    void jobStarting (const Job& job) override;
    [[nodiscard]] engine::Outcome runJob (const Job& job, const engine::JobContext& context) override;
    void jobEnded (const Job& job, const engine::JobContext& context, const engine::Outcome& result) override;

    // Installer::Owner
    void sessionExpired() override;

    // Catalogue::Owner
    juce::String catalogueServer() const override { return session.getServer(); }
    juce::String catalogueRootFile() const override { return userSettings.getStoreRoot(); }
    juce::File catalogueVst3Folder() const override { return userSettings.getVst3Dir(); }
    void catalogueChanged() override
    {
        userSettings.setTrust (catalogue.getTrust());
        sendChangeMessage();
    }
    void bannersArrived() override { notifyChange (bannerChanged); }

    // SelfUpdater::Owner
    WorkerSettings selfUpdateSettings() const override { return userSettings.workerCopy(); }
    [[nodiscard]] juce::Result downloadClient (const engine::JobContext& context, juce::File& destination) override;
    void selfUpdateFailed (const juce::String& title, const juce::String& message) override;
    void selfUpdateStarted() override;

    //==============================================================================
    ErrorHandler errorHandler;
    JobMessageHandler jobMessageHandler;
    std::function<void()> quitHandler;

    std::atomic<juce::uint32> pendingChanges { 0 };
    std::map<int, std::function<void (const JobOutcome&)>> jobWatchers; // message thread
    int lastJobWatcher = 0;

    // Made once on the message thread; copies are safe on any thread, get() only on the message thread.
    juce::WeakReference<Store> weakThis;

    BackgroundTasks background;
    engine::Session session { *this, background };
    engine::Settings userSettings;
    engine::Catalogue catalogue { *this, background };
    engine::SelfUpdater selfUpdater { *this, background };
    engine::Installer productInstaller { *this };
    engine::JobQueue jobs { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Store)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Store)
};
