/*
 * Forwards the public Store calls to the engine's parts, which hold the settings, the session, the
 * catalogue and the jobs. The Store itself keeps only a set of change bits. A part that changes
 * something calls back into notifyChange, which records the kind and wakes the listener; the
 * listener then collects the kinds with takeChanges and reads the state anew.
 */
#include "store/Store.h"
#include "store/StoreOptions.h"
#include "store/StoreParts.h"

// The parts notify with engine::change values, which go unconverted into the bits that takeChanges
// returns as Store::Change.
static_assert (Store::listChanged == engine::change::list && Store::jobChanged == engine::change::job
               && Store::bannerChanged == engine::change::banner);

Store::Store() : Store (Options())
{
}

Store::Store (const Options& options)
{
    // Made before the parts: what they notify from their start needs the Store.
    parts = std::make_unique<engine::StoreParts> (options, [this] (juce::uint32 kinds) { notifyChange (kinds); });
}

Store::~Store()
{
    // Ends the engine's threads while the members and the broadcaster base still exist: a job
    // winding down may call notifyChange until it has stopped.
    parts = nullptr;
}

//==============================================================================
engine::Settings& Store::getSettings() noexcept { return parts->settings; }
const engine::Settings& Store::getSettings() const noexcept { return parts->settings; }
engine::Session& Store::getSession() noexcept { return parts->session; }
const engine::Session& Store::getSession() const noexcept { return parts->session; }

//==============================================================================
std::vector<Product> Store::getProducts() const
{
    return parts->catalogue.getProducts();
}

std::optional<Product> Store::findProduct (const juce::String& slug) const
{
    if (const auto* product = parts->catalogue.findProduct (slug))
        return *product;

    return std::nullopt;
}

void Store::setProducts (std::vector<Product> newProducts)
{
    parts->catalogue.setProducts (std::move (newProducts));
    // The settings keep the declined versions, so a replaced list needs them applied again, or a
    // declined update could be offered once more.
    parts->applyDeclinedVersions();
}

Store::CatalogueStatus Store::getCatalogueStatus() const
{
    const auto& catalogue = parts->catalogue;
    // Filled by position: the order must follow CatalogueStatus, and two swapped bools would still
    // compile.
    return { catalogue.isLoading(), catalogue.isOffline(), catalogue.getError(), catalogue.getAppUpdateVersion(),
             catalogue.isDetecting(), catalogue.getTrust() };
}

int Store::countUpdates() const { return parts->catalogue.countUpdates(); }
void Store::refreshCatalogue() { parts->catalogue.refresh(); }
void Store::detectInstalled() { parts->catalogue.detectInstalled(); }

//==============================================================================
juce::Image Store::banner (const juce::String& slug) { return parts->catalogue.getBanners().get (slug); }
bool Store::bannersPending() const { return parts->catalogue.getBanners().pending(); }
bool Store::bannersMissing() const { return parts->catalogue.getBanners().anyMissing(); }
void Store::setBannerScale (float scale) noexcept { parts->catalogue.getBanners().setScale (scale); }
juce::StringArray Store::takeArrivedBanners() { return parts->catalogue.getBanners().takeArrived(); }

//==============================================================================
void Store::enqueue (const juce::String& slug, JobKind kind) { parts->enqueue (slug, kind); }
// Slugs already queued are skipped, since each one goes through the parts' enqueue.
void Store::updateAll() { parts->updateAll(); }
void Store::restore (const juce::String& slug, const juce::String& preservedCopy) { parts->restore (slug, preservedCopy); }
void Store::declineUpdate (const juce::String& slug) { parts->declineUpdate (slug); }
void Store::cancelQueue() { parts->jobs.cancel(); }
bool Store::isQueued (const juce::String& slug) const { return parts->jobs.isQueued (slug); }
Job Store::currentJob() const { return parts->jobs.currentJob(); }
Job Store::jobFor (const juce::String& slug) const { return parts->jobs.jobFor (slug); }
bool Store::isBusy() const { return parts->jobs.isBusy(); }
int Store::pendingCount() const { return parts->jobs.pendingCount(); }

// Numbers count up from 1, so 0 never names a watcher.
int Store::watchJobs (std::function<void (const JobOutcome&)> watcher) { return parts->watchJobs (std::move (watcher)); }
void Store::stopWatchingJobs (int watcherId) { parts->stopWatchingJobs (watcherId); }

//==============================================================================
void Store::sendChangeMessage()
{
    notifyChange (listChanged);
}

juce::uint32 Store::takeChanges() noexcept
{
    // Reads and clears in one atomic step, so a kind recorded meanwhile by another thread is
    // returned now or by the next call, never lost.
    return pendingChanges.exchange (0);
}

void Store::notifyChange (juce::uint32 kinds)
{
    // Recorded before the message is sent, so the listener finds it. Kinds add up until taken: a
    // job change (2) and a banner change (4) give 6.
    pendingChanges.fetch_or (kinds);
    // The base class is named because the Store's own sendChangeMessage would call back here
    // without end.
    juce::ChangeBroadcaster::sendChangeMessage();
}

//==============================================================================
void Store::startSelfUpdate()
{
    parts->selfUpdater.start (parts->catalogue.getAppUpdateVersion());
}

juce::String Store::getUpdateInstructions()
{
    return parts->selfUpdater.getUpdateInstructions (parts->catalogue.getAppUpdateVersion());
}

void Store::setQuitHandler (std::function<void()> handler) { parts->quitHandler = std::move (handler); }
void Store::setErrorHandler (ErrorHandler handler) { parts->errorHandler = std::move (handler); }
// Without this handler a failed job goes to the error handler, and the notice of a kept bundle is
// not shown.
void Store::setJobMessageHandler (JobMessageHandler handler) { parts->jobMessageHandler = std::move (handler); }
