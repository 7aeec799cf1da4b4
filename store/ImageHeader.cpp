#include "store/ImageHeader.h"

#include <cstring>

namespace imageheader
{
    namespace
    {
        using Bytes = const juce::uint8*;

        int bigEndian16 (Bytes p)     { return (p[0] << 8) | p[1]; }
        int littleEndian16 (Bytes p)  { return p[0] | (p[1] << 8); }

        juce::int64 bigEndian32 (Bytes p)
        {
            return ((juce::int64) p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        }

        // The signature, then the IHDR chunk, which the format requires to come first.
        [[nodiscard]] bool pngSize (Bytes p, size_t size, juce::int64& w, juce::int64& h)
        {
            static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

            if (size < 24 || std::memcmp (p, signature, sizeof (signature)) != 0 || std::memcmp (p + 12, "IHDR", 4) != 0)
                return false;

            w = bigEndian32 (p + 16);
            h = bigEndian32 (p + 20);
            return true;
        }

        // Segments after the start marker, each with its length, until the first frame
        // header; the decoder refuses a second one, so the first is the size it uses.
        [[nodiscard]] bool jpegSize (Bytes p, size_t size, juce::int64& w, juce::int64& h)
        {
            if (size < 4 || p[0] != 0xff || p[1] != 0xd8)
                return false;

            size_t i = 2;

            while (i + 1 < size)
            {
                if (p[i] != 0xff)
                    return false;

                const auto marker = p[i + 1];
                i += 2;

                if (marker == 0xff)
                {
                    --i;    // fill byte: the next 0xff starts the marker
                    continue;
                }

                // Markers without a length.
                if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
                    continue;

                // The scan or the end before any frame header: no size to trust.
                if (marker == 0xd9 || marker == 0xda || i + 2 > size)
                    return false;

                const auto length = (size_t) bigEndian16 (p + i);

                if (length < 2)
                    return false;

                const bool frameHeader = marker >= 0xc0 && marker <= 0xcf
                                          && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

                if (frameHeader)
                {
                    if (length < 7 || i + 7 > size)
                        return false;

                    h = bigEndian16 (p + i + 3);
                    w = bigEndian16 (p + i + 5);
                    return true;
                }

                i += length;
            }

            return false;
        }

        // Walks the blocks the way JUCE's GIF loader does, to the first image descriptor:
        // its size, not the logical screen's, is what the loader allocates.
        [[nodiscard]] bool gifSize (Bytes p, size_t size, juce::int64& w, juce::int64& h)
        {
            if (size < 13 || (std::memcmp (p, "GIF87a", 6) != 0 && std::memcmp (p, "GIF89a", 6) != 0))
                return false;

            const auto flags = p[10];
            size_t i = 13;

            if ((flags & 0x80) != 0)
                i += (size_t) 3 * (size_t) (2 << (flags & 7));

            while (i < size)
            {
                const auto introducer = p[i++];

                if (introducer == ';')
                    return false;

                if (introducer == '!')
                {
                    // The label, then sub-blocks up to an empty one.
                    if (++i > size)
                        return false;

                    while (i < size && p[i] != 0)
                        i += (size_t) p[i] + 1;

                    ++i;
                    continue;
                }

                if (introducer != ',')
                    continue;

                if (i + 9 > size)
                    return false;

                w = littleEndian16 (p + i + 4);
                h = littleEndian16 (p + i + 6);
                return true;
            }

            return false;
        }
    }

    bool readPictureSize (const void* data, size_t size, int& width, int& height)
    {
        if (data == nullptr)
            return false;

        const auto* p = static_cast<Bytes> (data);
        juce::int64 w = 0, h = 0;

        if (! (pngSize (p, size, w, h) || jpegSize (p, size, w, h) || gifSize (p, size, w, h)))
            return false;

        // PNG allows up to 2^31 - 1 each way; anything past int is no size JUCE could hold.
        if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
            return false;

        width = (int) w;
        height = (int) h;
        return true;
    }

    bool isDecodable (const void* data, size_t size)
    {
        int w = 0, h = 0;
        return readPictureSize (data, size, w, h) && w > 0 && h > 0 && (juce::int64) w * h <= maximumPixels;
    }
}
