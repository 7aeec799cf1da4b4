#include "store/ApiClient.h"
#include "store/Http.h"
#include "store/Text.h"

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

juce::var parseUntrustedJson (const juce::String& text)
{
    if (jsonNestingDepth (text) > maximumJsonNesting)
        return {};

    return juce::JSON::parse (text);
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

    juce::var parseBody (const juce::MemoryBlock& body)
    {
        auto* data = static_cast<const char*> (body.getData());
        const auto size = (int) body.getSize();

        // Bytes that are not UTF-8 are not JSON either (and would trip JUCE's string checks).
        if (size == 0 || ! juce::CharPointer_UTF8::isValidString (data, size))
            return {};

        return parseUntrustedJson (juce::String::fromUTF8 (data, size));
    }
}

ApiResponse requestJson (const juce::String& url, const juce::String& body, const juce::String& token)
{
    ApiResponse response;

    http::Request request;
    request.url = url;
    request.connectTimeoutMs = 15000;
    request.stallTimeoutMs = 15000;
    request.maxRedirects = 3;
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

    const auto answer = http::fetch (request, maximumAnswerBytes);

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
        response.error = serverError (response.status);
        return response;
    }

    response.json = parseBody (answer.body);

    if (response.status >= 400 || response.status == 0)
    {
        const auto detail = response.json.isObject() ? response.json.getProperty ("detail", {}) : juce::var();

        // An empty detail would read as success to every caller.
        response.error = detail.isString() && detail.toString().isNotEmpty() ? detail.toString()
                                                                             : serverError (response.status);
    }

    return response;
}
