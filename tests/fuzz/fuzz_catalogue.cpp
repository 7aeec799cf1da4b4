#include "FuzzSupport.h"
#include "store/Catalogue.h"

// A /api/catalog answer as the service may send it, and the cache file written from it.
namespace
{
    void check (const std::vector<Product>& products, bool withRelease)
    {
        for (auto& p : products)
        {
            // Slug and bundle become file and folder names: a product that could name a
            // path must never come out.
            if (! catalogue::isPlainFileName (p.slug) || ! catalogue::isPlainFileName (p.bundle)
                || ! fuzzing::staysDirectlyInside (p.slug) || ! fuzzing::staysDirectlyInside (p.bundle))
                __builtin_trap();

            if (! withRelease && (p.latestVersion.isNotEmpty() || p.package.isNotEmpty() || p.size != 0))
                __builtin_trap(); // a list from the cache carries no release
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto answer = fuzzing::answerJson (data, size);
    check (catalogue::readProducts (answer, true), true);
    check (catalogue::readProducts (answer, false), false);

    // Offline, the cache file is read back without its releases.
    if (! answer.isVoid())
        check (catalogue::readProducts (parseUntrustedJson (catalogue::cacheText (answer)), false), false);

    // A cache file that was changed on disk is read as a file's text.
    check (catalogue::readProducts (parseUntrustedJson (fuzzing::fileText (data, size)), false), false);
    return 0;
}
