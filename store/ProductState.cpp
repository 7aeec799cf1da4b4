/*
 * Maps a product to one state by ordered early returns; the current job counts only while the
 * product is queued, so a finished job cannot show as running.
 */
#include "store/ProductState.h"

ProductState productState (const Product& product, bool queued, const Job& current)
{
    if (queued)
        return current.slug == product.slug ? ProductState::running : ProductState::queued;

    if (product.hasUpdate())
        return ProductState::update;

    if (product.installed)
        return ProductState::installed;

    return product.latestVersion.isNotEmpty() ? ProductState::available : ProductState::comingSoon;
}
