/*
 * Decides which encoding a block of bytes is in and makes a juce::String of it. textFromHead()
 * first trims a cut sequence, then textFromBytes() looks for byte-order marks, tests the rest with
 * isStrictUtf8() and falls back to Windows-1252.
 */
#include "base/TextDecoding.h"

bool isStrictUtf8 (const void* data, size_t size)
{
    auto* p = static_cast<const uint8_t*> (data);
    auto* end = p + size;

    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int extra;
        uint32_t value, least;

        // The lead byte gives the number of continuation bytes and the value's top bits; least is
        // the smallest code point that needs this length, so 0xc0 0x80, with value 0, fails
        // against 0x80.
        if ((lead & 0xe0) == 0xc0)      { extra = 1; value = lead & 0x1fu; least = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; value = lead & 0x0fu; least = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; value = lead & 0x07u; least = 0x10000; }
        else                            return false;

        // Checked before the loop reads on, so a sequence cut short at the end is refused without
        // passing it.
        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;

            // Each byte adds six bits: 0xe2 0x82 0xac goes from 0x2 to 0x82 to 0x20ac.
            value = (value << 6) | (*p & 0x3fu);
        }

        if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
    }

    return true;
}

namespace
{
    // Windows-1252's 0x80 to 0x9f; the other bytes are their own code points.
    constexpr juce::juce_wchar windows1252High[32] = {
        0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
        0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178
    };

    juce::String fromWindows1252 (const uint8_t* p, size_t size)
    {
        juce::MemoryOutputStream out;

        // Stops at the first NUL, where a string would end anyway.
        for (size_t i = 0; i < size && p[i] != 0; ++i)
            out.appendUTF8Char (p[i] >= 0x80 && p[i] < 0xa0 ? windows1252High[p[i] - 0x80] : (juce::juce_wchar) p[i]);

        // appendUTF8Char writes strict UTF-8, so fromUTF8 gets only what it handles safely.
        return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
    }
}

juce::String textFromBytes (const void* data, size_t size)
{
    auto* p = static_cast<const uint8_t*> (data);

    if (p == nullptr || size == 0)
        return {};

    // JUCE re-encodes UTF-16 character by character, which yields strict UTF-8.
    if (size >= 2 && ((p[0] == 0xff && p[1] == 0xfe) || (p[0] == 0xfe && p[1] == 0xff)))
        return juce::String::createStringFromData (p, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    if (size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
    {
        p += 3;
        size -= 3;
    }

    // fromUTF8() takes its length as an int, so a larger size would not survive the casts below.
    if (size > (size_t) std::numeric_limits<int>::max())
        return {};

    if (isStrictUtf8 (p, size))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) size);

    return fromWindows1252 (p, size);
}

juce::String textFromHead (const void* data, size_t size, bool cut)
{
    if (cut)
    {
        // Back to the lead byte of the last sequence; drop it when its bytes run past the cut.
        const auto* bytes = static_cast<const juce::uint8*> (data);
        size_t lead = size;

        // Steps back over continuation bytes, at most four, as no sequence has more than three.
        while (lead > 0 && size - lead < 4 && (bytes[lead - 1] & 0xc0) == 0x80)
            --lead;

        if (lead > 0 && bytes[lead - 1] >= 0xc0)
        {
            const auto c = bytes[lead - 1];
            const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;

            // For a text cut after 0xe2 0x82, two bytes are there of the three needed, so both go;
            // a complete last sequence is kept.
            if (size - (lead - 1) < length)
                size = lead - 1;
        }
    }

    return textFromBytes (data, size);
}
