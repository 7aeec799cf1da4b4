#pragma once

// The client the transfer and installation benchmarks drive: a Store signed in to the
// benchmark's servers that writes no settings, and the one plug-in they publish.

#include "BenchSupport.h"
#include "store/Product.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreOptions.h"

#include <memory>

namespace benchstore
{
    /** Signed in to the servers' store; installs into vst3 when it is given. */
    inline std::unique_ptr<Store> signedIn (const benchsupport::FileServers& servers, Store::Options options = {},
                                            const juce::File& vst3 = {})
    {
        options.saveSettings = false;
        auto store = std::make_unique<Store> (options);
        store->getSession().setServer (servers.serviceBase);
        store->getSession().setToken (servers.token);

        if (vst3 != juce::File())
            store->getSettings().setVst3Dir (vst3);

        return store;
    }

    /** The zip plug-in the benchmarks publish as "bench". */
    inline Product benchPlugin()
    {
        Product product;
        product.slug = "bench";
        product.name = "Bench";
        product.kind = "plugin";
        product.bundle = "Bench.vst3";
        product.package = "zip";
        return product;
    }
}
