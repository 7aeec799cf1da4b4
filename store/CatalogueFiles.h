#pragma once

#include "store/FileNames.h"
#include "store/Product.h"

#include <vector>

/** The catalogue's pieces that need no Store: reading products from the service's
    JSON, the rule for names that become file names and the cache files. */
namespace catalogue
{
    using ::isPlainFileName;

    /** The products of a /api/catalog answer, in its order. withRelease false
        leaves the release fields empty, as for a list read from the cache.
        A product whose slug or bundle is not a plain file name, or that holds an
        escaped NUL, is left out. */
    std::vector<Product> readProducts (const juce::var& answer, bool withRelease);

    /** The cache file's text for an answer: indented JSON with CR LF line ends. */
    juce::String cacheText (const juce::var& answer);

    /** Replaces the file with the bytes through a hidden temporary file in the
        same folder, so a reader never sees a partial file. */
    [[nodiscard]] bool replaceFile (const juce::File& target, const void* data, size_t size);

    /** "catalogo.json" in the cache folder. */
    juce::File cacheFile();

    /** The banner cache folder "cache" in the cache folder (not created here). */
    juce::File bannerFolder();
}
