#include "store/ApiClient.h"
#include "store/ActivityLog.h"
#include "store/Http.h"
#include "store/Text.h"
#include "base/TextDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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
    return parseUntrustedJson (data, size, maximumCatalogueBytes);
}

juce::int64 wholeNumberOr (const juce::var& value, juce::int64 fallback)
{
    if (value.isDouble() && ! (std::abs ((double) value) < 9.0e18))
        return fallback;

    return (juce::int64) value;
}

namespace
{
    // A validator is sent back as the server wrote it, on one line.
    juce::String oneLine (const juce::String& value)
    {
        return value.removeCharacters ("\r\n");
    }

    ApiResponse send (const juce::String& url, const juce::String& body, const juce::String& token,
                      std::function<bool()> shouldStop, int deadlineMs, juce::int64 answerLimit, const Validators* known)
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

    if (known != nullptr)
    {
        request.acceptCompressed = true;

        if (known->etag.isNotEmpty())
            request.headers.add ("If-None-Match: " + oneLine (known->etag));

        if (known->lastModified.isNotEmpty())
            request.headers.add ("If-Modified-Since: " + oneLine (known->lastModified));
    }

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
    response.wireBytes = answer.wireBytes;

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

    if (known != nullptr && response.status == 304)
    {
        response.notModified = true;
        return response;
    }

    response.json = parseAnswerBody (answer.body.getData(), answer.body.getSize());
    response.validators = { answer.etag, answer.lastModified };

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
}

ApiResponse requestJson (const juce::String& url, const juce::String& body, const juce::String& token,
                         std::function<bool()> shouldStop, int deadlineMs, juce::int64 answerLimit)
{
    return send (url, body, token, std::move (shouldStop), deadlineMs, answerLimit, nullptr);
}

ApiResponse requestJsonIfChanged (const juce::String& url, const Validators& known, std::function<bool()> shouldStop,
                                  juce::int64 answerLimit)
{
    return send (url, {}, {}, std::move (shouldStop), -1, answerLimit, &known);
}
