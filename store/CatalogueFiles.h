#pragma once

#include "store/ApiClient.h"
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

    /** The cache file's text for an answer: indented JSON with CR LF line ends, text as
        UTF-8 (only quotes, backslashes and control characters escaped). */
    juce::String cacheText (const juce::var& answer);

    /** The answer a cache file holds, read as an answer from the service is (strict UTF-8,
        nesting limit, at most maxBytes); void when the file is missing, refused or holds no JSON. */
    juce::var readCacheFile (const juce::File& file, juce::int64 maxBytes);

    /** The catalogue cache's cap: the indentation adds to an answer of up to the answer's limit. */
    constexpr juce::int64 maximumCacheBytes = 2 * maximumCatalogueBytes;

    /** The file beside the cache that keeps the validators of the answer it holds. */
    juce::File validatorsFile();

    /** The validators kept for the cache file; empty unless they were written for a cache
        file of exactly its present size. */
    Validators readValidators();

    /** Keeps the validators for a cache file of cacheBytes bytes; false when it cannot. */
    [[nodiscard]] bool writeValidators (const Validators& validators, juce::int64 cacheBytes);

    /** Replaces the file with the bytes through a hidden temporary file in the
        same folder, so a reader never sees a partial file. */
    [[nodiscard]] bool replaceFile (const juce::File& target, const void* data, size_t size);

    /** "catalogo.json" in the cache folder. */
    juce::File cacheFile();

    /** The banner cache folder "cache" in the cache folder (not created here). */
    juce::File bannerFolder();
}
