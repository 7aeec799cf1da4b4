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
