/*
 * Turns a parsed JSON value into one fixed text, so the order in which an object's keys arrived
 * makes no difference: {"b":1,"a":[true,null]} gives {"a":[true,null],"b":1}. canonicalJson starts
 * append at level 0; append calls itself for elements and member values, and hands strings and
 * keys to appendString. They all add to one string, and a false at any depth ends the whole walk.
 */
#include "store/CanonicalJson.h"

#include "base/UntrustedJson.h"

#include <algorithm>
#include <vector>

namespace
{
    constexpr int deepestLevel = maximumJsonNesting;

    [[nodiscard]] bool appendString (std::string& out, const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p == escapedNulMarker)
                return false;

        out += '"';

        // Single bytes are enough here: every byte of a multi-byte UTF-8 character is 0x80 or
        // above, so none can pass for a quote or a backslash. Line breaks and other control
        // characters go out raw.
        for (auto c : std::string (text.toRawUTF8()))
        {
            if (c == '\\' || c == '"')
                out += '\\';

            out += c;
        }

        out += '"';
        return true;
    }

    [[nodiscard]] bool append (std::string& out, const juce::var& value, int level)
    {
        // Scalars count as a level too: an empty array at deepestLevel passes, but any element in
        // it is one level too deep.
        if (level > deepestLevel)
            return false;

        if (value.isVoid())
        {
            out += "null";
            return true;
        }

        if (value.isBool())
        {
            out += (bool) value ? "true" : "false";
            return true;
        }

        if (value.isInt() || value.isInt64())
        {
            out += std::to_string ((juce::int64) value);
            return true;
        }

        if (value.isString())
            return appendString (out, value.toString());

        if (auto* array = value.getArray())
        {
            out += '[';

            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out += ',';

                if (! append (out, array->getReference (i), level + 1))
                    return false;
            }

            out += ']';
            return true;
        }

        if (auto* object = value.getDynamicObject())
        {
            if (value.isMethod())
                return false;

            // Python sorts keys by code point; UTF-8's byte order is the same order.
            std::vector<std::pair<std::string, const juce::var*>> members;

            for (auto& property : object->getProperties())
                members.emplace_back (property.name.toString().toStdString(), &property.value);

            // std::string compares bytes as unsigned, so "Z" (0x5A) sorts before "a" (0x61), and
            // both before "é" (0xC3 0xA9).
            std::sort (members.begin(), members.end(),
                       [] (const auto& a, const auto& b) { return a.first < b.first; });

            out += '{';

            for (size_t i = 0; i < members.size(); ++i)
            {
                if (i > 0)
                    out += ',';

                if (! appendString (out, juce::String::fromUTF8 (members[i].first.data(), (int) members[i].first.size())))
                    return false;

                out += ':';

                if (! append (out, *members[i].second, level + 1))
                    return false;
            }

            out += '}';
            return true;
        }

        return false; // doubles, methods, binary data, undefined
    }
}

std::optional<std::string> canonicalJson (const juce::var& value)
{
    std::string out;

    // A refusal can leave half-written text in out, so none of it is returned.
    if (! append (out, value, 0))
        return std::nullopt;

    return out;
}
