#pragma once

#include <juce_core/juce_core.h>

/** The size a picture declares in its header, read without decoding it.

    JUCE's loaders allocate the whole picture from these numbers before they
    read a single pixel, so a file of a few hundred bytes can claim gigabytes.
    Checking them first keeps such a file from ever reaching a decoder. */
namespace imageheader
{
    /** Width and height from a PNG IHDR, the first JPEG frame header (SOFn) or
        the first GIF image descriptor (what JUCE's GIF loader allocates).
        False when the bytes are none of these or end before the size. */
    [[nodiscard]] bool readPictureSize (const void* data, size_t size, int& width, int& height);

    /** The most pixels a picture may have to be decoded at all: far above any
        banner, far below what would exhaust memory (4 bytes a pixel). */
    constexpr juce::int64 maximumPixels = 16 * 1024 * 1024;

    /** True when the header names a size of at least one pixel and at most maximumPixels. */
    bool isDecodable (const void* data, size_t size);
}
