#include "store/ApiClient.h"
#include "store/ActivityLog.h"
#include "store/Http.h"
#include "store/Text.h"
#include "base/TextDecoding.h"

#include <algorithm>
#include <cmath>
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

//==============================================================================
namespace
{
    juce::String noConnection()
    {
        return utf8 ("Sem conexão com o servidor. Verifique a internet.");
    }

    juce::String serverError (int status)
    {
        return "Erro do servidor (" + juce::String (status) + ")";
    }
}

juce::var parseAnswerBody (const void* data, size_t size)
{
    // Bytes that are not UTF-8 are not JSON either (and would trip JUCE's string checks).
    if (size == 0 || size > (size_t) std::numeric_limits<int>::max() || ! isStrictUtf8 (data, size))
        return {};

    return parseUntrustedJson (juce::String::fromUTF8 (static_cast<const char*> (data), (int) size));
}

juce::int64 wholeNumberOr (const juce::var& value, juce::int64 fallback)
{
    if (value.isDouble() && ! (std::abs ((double) value) < 9.0e18))
        return fallback;

    return (juce::int64) value;
}

ApiResponse requestJson (const juce::String& url, const juce::String& body, const juce::String& token,
                         std::function<bool()> shouldStop, int deadlineMs, juce::int64 answerLimit)
{
    ApiResponse response;

    http::Request request;
    request.url = url;
    request.shouldStop = std::move (shouldStop);
    request.connectTimeoutMs = 15000;
    request.stallTimeoutMs = 15000;
    request.totalTimeoutMs = deadlineMs > 0 ? deadlineMs : apiRequestDeadlineMs;
    request.maxRedirects = 3;
    request.redirects = http::Redirects::sameHost;     // a POST follows none at all
    request.headers.add (juce::String ("User-Agent: ") + identity::userAgent);
    request.headers.add ("Accept: application/json");

    if (body.isNotEmpty())
    {
        request.post = true;
        request.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        request.headers.add ("Content-Type: application/json");
    }

    // A line break in the token would start a header of the server's choosing.
    if (token.isNotEmpty())
        request.headers.add ("Authorization: Bearer " + token.removeCharacters ("\r\n"));

    const auto answer = http::fetch (request, answerLimit > 0 ? answerLimit : maximumAnswerBytes);

    // The user reads one sentence for every cause; the log keeps which it was.
    // A request given up on purpose is no failure worth a line.
    if ((! answer.connected || answer.broken) && ! (request.shouldStop && request.shouldStop()))
        logConnectionFailure (url, answer.errorText);

    if (! answer.connected)
    {
        response.error = noConnection();
        return response;
    }

    response.status = answer.status;

    // A body that broke off is not the answer the server meant, whatever its status said.
    if (answer.broken)
    {
        response.error = noConnection();
        return response;
    }

    if (answer.tooLarge)
    {
        response.tooLarge = true;
        response.error = serverError (response.status);
        return response;
    }

    response.json = parseAnswerBody (answer.body.getData(), answer.body.getSize());

    // A redirect left standing (refused, or one too many) is no answer either.
    if (response.status >= 300 || response.status == 0)
    {
        const auto detail = response.json.isObject() ? response.json.getProperty ("detail", {}) : juce::var();

        // An empty detail would read as success to every caller.
        response.error = detail.isString() && detail.toString().isNotEmpty() ? detail.toString()
                                                                             : serverError (response.status);
    }

    return response;
}
