#pragma once

#include <juce_core/juce_core.h>

/** Picture files built byte by byte, for pictures no image writer would make:
    headers that claim sizes far past what the bytes hold. */
namespace picture_fixtures
{
    inline juce::uint32 crc32 (const void* data, size_t size, juce::uint32 crc = 0)
    {
        crc = ~crc;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= static_cast<const juce::uint8*> (data)[i];

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }

        return ~crc;
    }

    inline void writeBigEndian32 (juce::MemoryOutputStream& out, juce::uint32 value)
    {
        out.writeIntBigEndian ((int) value);
    }

    inline void pngChunk (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& data)
    {
        juce::MemoryBlock typed (type, 4);
        typed.append (data.getData(), data.getSize());

        writeBigEndian32 (out, (juce::uint32) data.getSize());
        out.write (typed.getData(), typed.getSize());
        writeBigEndian32 (out, crc32 (typed.getData(), typed.getSize()));
    }

    /** An 8-bit grey PNG of the size, with valid chunk CRCs. With pixels, its IDAT
        holds every row (all black, so the file stays small); without, the IDAT holds
        paddingBytes of noise, as a file that only claims the size would. */
    inline juce::MemoryBlock greyPng (juce::uint32 width, juce::uint32 height, bool pixels, size_t paddingBytes = 2000)
    {
        juce::MemoryOutputStream out;
        const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        out.write (signature, sizeof (signature));

        juce::MemoryOutputStream header;
        writeBigEndian32 (header, width);
        writeBigEndian32 (header, height);
        const juce::uint8 rest[] = { 8, 0, 0, 0, 0 };   // depth 8, grey, deflate, no filter choice, no interlace
        header.write (rest, sizeof (rest));
        pngChunk (out, "IHDR", header.getMemoryBlock());

        juce::MemoryBlock idat;

        if (pixels)
        {
            juce::MemoryOutputStream compressed;

            {
                juce::GZIPCompressorOutputStream zlib (compressed, 9);
                juce::HeapBlock<char> row ((size_t) width + 1, true);    // filter byte 0, then the row

                for (juce::uint32 y = 0; y < height; ++y)
                    zlib.write (row.get(), (size_t) width + 1);
            }

            idat = compressed.getMemoryBlock();
        }
        else
        {
            juce::Random random (3);
            idat.setSize (paddingBytes);

            for (size_t i = 0; i < paddingBytes; ++i)
                idat[i] = (char) random.nextInt (256);
        }

        pngChunk (out, "IDAT", idat);
        pngChunk (out, "IEND", {});
        return out.getMemoryBlock();
    }
}
