#pragma once

#include "store/FileNames.h"
#include "store/Product.h"

#include <vector>

/** The catalogue's pieces that need no Store: reading products from the service's
    JSON, the rule for names that become file names, the cache files and the
    decoding of banner pictures. */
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

    //==============================================================================
    /** The largest area a banner is drawn into, in logical pixels: a card is under
        624 px wide with a 16:9 picture, the detail page's picture is 534 x 300. */
    constexpr int bannerDrawWidth = 624;
    constexpr int bannerDrawHeight = 351;

    /** Decodes PNG, JPEG or GIF bytes and shrinks the picture to the smallest size
        that still covers bannerDrawWidth x bannerDrawHeight at the display scale
        (never enlarges). An invalid image when the bytes are no picture, or one
        whose header claims more than imageheader::maximumPixels. */
    juce::Image decodeBanner (const void* data, size_t size, float displayScale);

    /** The shrinking of decodeBanner, for a picture already decoded. */
    juce::Image shrinkBanner (juce::Image picture, float displayScale);
}
