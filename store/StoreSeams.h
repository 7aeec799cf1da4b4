#pragma once

#include <juce_core/juce_core.h>

#include "store/ApiClient.h"
#include "store/BannerCache.h"
#include "store/Catalogue.h"
#include "store/JobContext.h"
#include "store/Store.h"

#include <functional>

//==============================================================================
/** The Store's seams for tests and benchmarks, which the application never uses:
    a job's steps run on the calling thread outside the queue, the catalogue's
    answers taken in on the calling thread, screens shown in a given state, and
    what a test waits on before it checks that something did not happen.

    The job steps use a context made as the queue makes one: the settings of this
    moment, the worker's stop request and the running job's progress. */
struct StoreSeams
{
    /** Where a download reports its progress (fraction, status text). */
    using ProgressSink = engine::JobContext::ProgressSink;

    /** Fetches and verifies a package; without a sink the progress is the running job's (setProgress). */
    [[nodiscard]] static juce::Result downloadPackage (Store& store, const juce::String& slug, juce::File& destination,
                                                       juce::String& version, juce::String* sha256 = nullptr,
                                                       const ProgressSink& progress = {});

    [[nodiscard]] static juce::Result installProduct (Store& store, const Product& product);

    [[nodiscard]] static juce::Result installPackage (Store& store, const Product& product, const juce::File& packageFile,
                                                      const juce::String& version, const juce::String& packageSha256 = {});

    [[nodiscard]] static juce::Result removeProduct (Store& store, const Product& product);

    /** Publishes the running job's progress; notifies at most every 60 ms. Any thread. */
    static void setProgress (Store& store, float fraction, const juce::String& status);

    /** Takes a prepared result in (message thread), as a refresh does when its
        background part ends (engine::Catalogue::prepareResult). */
    static void applyCatalogueResult (Store& store, CatalogueResult result);

    /** Both steps of a refresh's answers at once, on the calling thread. */
    static void applyCatalogueResult (Store& store, const ApiResponse& catalogueAnswer, const ApiResponse& latest);

    /** Shows the catalogue as loading, offline, failed or announcing a version, as
        given (detecting and trust are left as they are); a refresh sets them itself. */
    static void showCatalogueStatus (Store& store, const Store::CatalogueStatus& status);

    /** The decoded banner pictures. */
    static BannerCache& bannerCache (Store& store);

    /** True when nothing is left to happen on its own: no short-lived thread runs, the
        queue is empty, no job runs and no message of any Store waits for the message
        thread. Message thread. */
    static bool isIdle (const Store& store);

    /** Messages posted by any Store that have not run yet. */
    static int pendingMessageCount() noexcept;
};
