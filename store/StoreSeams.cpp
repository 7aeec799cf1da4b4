/*
 * Hands each call to one of the Store's parts: the job steps, the catalogue or the running jobs.
 * The job calls first build a context with contextFor, then run the step directly and return its
 * Result, so the caller is blocked until the step ends. No state is kept here.
 */
#include "store/StoreSeams.h"
#include "store/Async.h"
#include "store/StoreParts.h"

juce::Result StoreSeams::downloadPackage (Store& store, const juce::String& slug, juce::File& destination,
                                          juce::String& version, juce::String* sha256, const ProgressSink& progress)
{
    auto& parts = *store.parts;
    Product product;

    // An unknown slug is no error: product then stays default-built and the step still runs. A
    // known product is copied, because its fields are changed below.
    if (const auto* known = parts.catalogue.findProduct (slug))
        product = *known;

    // Set after the copy, so that a default-built product also carries the slug that was asked
    // for.
    product.slug = slug;
    auto context = parts.contextFor (product);

    // An empty sink must not replace the one from contextFor, or the running job would no longer
    // receive the progress.
    if (progress != nullptr)
        context.progress = progress;

    return parts.steps.downloadPackage (context, destination, version, sha256);
}

juce::Result StoreSeams::installProduct (Store& store, const Product& product)
{
    return store.parts->steps.installProduct (store.parts->contextFor (product));
}

juce::Result StoreSeams::installPackage (Store& store, const Product& product, const juce::File& packageFile,
                                         const juce::String& version, const juce::String& packageSha256)
{
    return store.parts->steps.installPackage (store.parts->contextFor (product), packageFile, version, packageSha256);
}

juce::Result StoreSeams::removeProduct (Store& store, const Product& product)
{
    return store.parts->steps.removeProduct (store.parts->contextFor (product));
}

void StoreSeams::setProgress (Store& store, float fraction, const juce::String& status)
{
    store.parts->jobs.setProgress (fraction, status);
}

void StoreSeams::applyCatalogueResult (Store& store, CatalogueResult result)
{
    store.parts->catalogue.applyResult (std::move (result));
}

void StoreSeams::applyCatalogueResult (Store& store, const ApiResponse& catalogueAnswer, const ApiResponse& latest)
{
    store.parts->catalogue.applyResult (catalogueAnswer, latest);
}

void StoreSeams::showCatalogueStatus (Store& store, const Store::CatalogueStatus& status)
{
    auto& catalogue = store.parts->catalogue;
    catalogue.setLoading (status.loading);
    catalogue.setOffline (status.offline);
    catalogue.setError (status.error);
    catalogue.setAppUpdateVersion (status.appUpdateVersion);
}

BannerCache& StoreSeams::bannerCache (Store& store)
{
    return store.parts->catalogue.getBanners().getCache();
}

bool StoreSeams::isIdle (const Store& store)
{
    return store.parts->isIdle();
}

int StoreSeams::pendingMessageCount() noexcept
{
    // A momentary reading: another thread may post a message right after the load.
    return async::pendingMessages.load();
}
