#pragma once

#include "store/Job.h"
#include "store/Product.h"

/** What the window shows for a product. The first that holds wins: a product in the
    queue shows that (its job running, or waiting), then an update, then that it is
    installed, then that it can be installed; with nothing published it is coming soon. */
enum class ProductState
{
    running,   // its job is the one the worker runs now
    queued,    // waiting in the queue behind another job
    update,    // installed, and a newer version is published
    installed, // installed, and nothing newer is published
    available, // not installed, and a version is published
    comingSoon // not installed, and nothing is published yet
};

/** The state of the product, given whether the Store has it in its queue and the
    job the Store runs now (Store::isQueued, Store::currentJob). */
ProductState productState (const Product& product, bool queued, const Job& current);

/** Running or waiting: the product has a job in the queue. */
inline bool isInQueue (ProductState state)
{
    return state == ProductState::running || state == ProductState::queued;
}

/** An update or a first install: what the card's button queues. */
inline bool offersInstall (ProductState state)
{
    return state == ProductState::update || state == ProductState::available;
}
