// A test-only program: a Store signed in to SERVER with TOKEN queues one job, and the
// program quits as the client does (the Store goes, then the process) once the file
// QUIT exists. It prints "saindo" as it begins to quit and "fim" once the Store is gone.
//
//   vessa_quit_driver SERVER TOKEN instalar|remover SLUG KIND PACKAGE QUIT [SLUG KIND PACKAGE]...
//
// KIND is the product's kind ("plugin", "app"); PACKAGE its package ("zip", "installer")
// for an install, its uninstall command for a removal. Each further triple queues one more
// job of the same kind behind the first.
// Exit codes: 0 quit as asked, 2 wrong arguments, 3 the job ended before the quit.

#include "store/Product.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreOptions.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 8 || (argc - 8) % 3 != 0)
    {
        std::fprintf (stderr, "uso: %s SERVIDOR TOKEN instalar|remover SLUG TIPO PACOTE SAIR [SLUG TIPO PACOTE]...\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto quit = juce::File (juce::String::fromUTF8 (argv[7]));
    const bool install = std::strcmp (argv[3], "instalar") == 0;

    auto productOf = [install] (const char* slug, const char* kind, const char* package)
    {
        Product product;
        product.slug = slug;
        product.name = product.slug;
        product.kind = kind;
        product.bundle = product.slug + ".vst3";
        product.latestVersion = "1.0.0";

        if (install)
            product.package = package;
        else
            product.uninstallCommand = juce::String::fromUTF8 (package);

        return product;
    };

    std::vector<Product> products { productOf (argv[4], argv[5], argv[6]) };

    for (int i = 8; i + 2 < argc; i += 3)
        products.push_back (productOf (argv[i], argv[i + 1], argv[i + 2]));

    {
        Store::Options options;
        options.saveSettings = false;
        Store store (options);
        store.getSession().setServer (juce::String::fromUTF8 (argv[1]));
        store.getSession().setToken (juce::String::fromUTF8 (argv[2]));
        store.setProducts (products);

        for (auto& product : products)
            store.enqueue (product.slug, install ? JobKind::Install : JobKind::Remove);

        while (! quit.exists())
        {
            if (! store.isBusy())
                return 3;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        std::printf ("saindo\n");
        std::fflush (stdout);
    }

    std::printf ("fim\n");
    std::fflush (stdout);
    return 0;
}
