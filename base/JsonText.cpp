/*
 * Lets JUCE write the JSON, then walks its bytes once, tracking whether it is inside a string, and
 * replaces the short control escapes there.
 */
#include "base/JsonText.h"

juce::String toJsonText (const juce::var& value)
{
    const auto text = juce::JSON::toString (value, true);
    const auto* p = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();

    // JUCE's short escapes, of which only \a is not JSON; the others are rewritten too,
    // so that every control character reads the same way.
    auto controlFor = [] (char c) -> int
    {
        switch (c)
        {
            case 'a': return 0x07;
            case 'b': return 0x08;
            case 't': return 0x09;
            case 'n': return 0x0a;
            case 'f': return 0x0c;
            case 'r': return 0x0d;
            default:  return -1;
        }
    };

    juce::MemoryOutputStream out (length + 16);
    bool inString = false;

    for (size_t i = 0; i < length; ++i)
    {
        const auto c = p[i];

        if (! inString)
        {
            inString = c == '"';
            out.writeByte (c);
        }
        else if (c == '"')
        {
            inString = false;
            out.writeByte (c);
        }
        else if (c == '\\' && i + 1 < length)
        {
            // Takes the escaped character together with its backslash, so an escaped quote does
            // not end the string and the second half of an escaped backslash starts no new escape.
            const auto next = p[++i];

            if (const auto control = controlFor (next); control >= 0)
            {
                // A line feed, 0x0a, gives "a", padded to "000a" for the four digits JSON
                // requires.
                out << "\\u" << juce::String::toHexString (control).paddedLeft ('0', 4);
            }
            else
            {
                out.writeByte (c);
                out.writeByte (next);
            }
        }
        else
        {
            out.writeByte (c);
        }
    }

    return out.toUTF8();
}
