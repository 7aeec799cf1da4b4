#include "base/UntrustedJson.h"
#include "base/TextDecoding.h"

#include <algorithm>
#include <cstring>
#include <limits>

int jsonNestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    char quote = 0;

    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p[1] == 0)
                    break;

                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        if (c == '-')
        {
            // After a minus JUCE skips white space and takes the next character as a digit,
            // whatever it is: a quote or bracket there opens or closes nothing. Even the end
            // of the text: JUCE then reads on past it, so no depth can be promised.
            auto next = juce::CharPointer_UTF8 (p + 1).findEndOfWhitespace();

            if (next.isEmpty())
                return std::numeric_limits<int>::max();

            ++next;
            p = next.getAddress() - 1;
            continue;
        }

        switch (c)
        {
            case '"':
            case '\'':  quote = c; break;
            case '[':
            case '{':   deepest = juce::jmax (deepest, ++depth); break;
            case ']':
            case '}':   depth = juce::jmax (0, depth - 1); break;
            default:    break;
        }
    }

    return deepest;
}

namespace
{
    // The value of four hex digits, or -1; stops at the first character that is none.
    int hexQuad (const char* p)
    {
        int value = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) p[i]);

            if (digit < 0)
                return -1;

            value = (value << 4) | digit;
        }

        return value;
    }

    // JUCE writes a character beyond U+FFFF as a pair of \u escapes but reads each half
    // back as a character of its own, so an emoji in a name would not survive a save and
    // a load. Each pair becomes the character it stands for before JUCE reads the text.
    // An escaped NUL, which JUCE would refuse with the whole text, becomes the marker.
    juce::String joinSurrogateEscapes (const juce::String& text)
    {
        auto* p = text.toRawUTF8();

        if (std::strstr (p, "\\u") == nullptr)
            return text;

        juce::MemoryOutputStream out (text.getNumBytesAsUTF8());

        while (*p != 0)
        {
            if (*p != '\\')
            {
                out.writeByte (*p++);
                continue;
            }

            if (p[1] == 'u')
            {
                const auto high = hexQuad (p + 2);

                if (high == 0)
                {
                    out.appendUTF8Char (escapedNulMarker);
                    p += 6;
                    continue;
                }

                if (high >= 0xd800 && high <= 0xdbff && p[6] == '\\' && p[7] == 'u')
                {
                    const auto low = hexQuad (p + 8);

                    if (low >= 0xdc00 && low <= 0xdfff)
                    {
                        out.appendUTF8Char ((juce::juce_wchar) (0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00)));
                        p += 12;
                        continue;
                    }
                }
            }

            // Any other escape is copied whole, so an escaped backslash never starts one.
            out.writeByte (*p++);

            if (*p != 0)
                out.writeByte (*p++);
        }

        return out.toUTF8();
    }
}

bool holdsEscapedNul (const juce::var& value)
{
    if (value.isString())
        return value.toString().containsChar (escapedNulMarker);

    if (auto* items = value.getArray())
        return std::any_of (items->begin(), items->end(), [] (const juce::var& v) { return holdsEscapedNul (v); });

    if (auto* object = value.getDynamicObject())
        for (auto& property : object->getProperties())
            if (holdsEscapedNul (property.value))
                return true;

    return false;
}

juce::var parseUntrustedJson (const juce::String& text)
{
    const auto joined = joinSurrogateEscapes (text);

    if (jsonNestingDepth (joined) > maximumJsonNesting)
        return {};

    return juce::JSON::parse (joined);
}

namespace
{
    /** The length of the strict UTF-8 sequence at p, or 0 when it is none. */
    size_t sequenceAt (const juce::uint8* p, const juce::uint8* end)
    {
        const auto lead = *p;
        size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
        return length != 0 && (size_t) (end - p) >= length && isStrictUtf8 (p, length) ? length : 0;
    }

    /** The text with every byte that starts no strict UTF-8 sequence read as the marker. */
    juce::String withInvalidBytesMarked (const void* data, size_t size)
    {
        auto* p = static_cast<const juce::uint8*> (data);
        auto* end = p + size;
        juce::MemoryOutputStream out (size + 16);

        while (p < end && *p != 0)
        {
            if (const auto length = sequenceAt (p, end); length > 0)
            {
                out.write (p, length);
                p += length;
            }
            else
            {
                out.appendUTF8Char (escapedNulMarker);
                ++p;
            }
        }

        return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
    }
}

juce::var parseUntrustedJson (const void* data, size_t size, size_t maxBytes)
{
    if (size == 0 || size > maxBytes || size > (size_t) std::numeric_limits<int>::max())
        return {};

    // Bytes that are not UTF-8 would trip JUCE's string checks. Inside a string they
    // read as the marker, so a reader can leave out just the item that held them.
    if (! isStrictUtf8 (data, size))
        return parseUntrustedJson (withInvalidBytesMarked (data, size));

    return parseUntrustedJson (juce::String::fromUTF8 (static_cast<const char*> (data), (int) size));
}
