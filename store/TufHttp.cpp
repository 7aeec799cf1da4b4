/*
 * Makes a callable that downloads one metadata file by name and sorts the HTTP answer into ok, not
 * found, too large or failed. It holds its own copies of the base address and the stop callback,
 * so it can outlive the call that made it.
 */
#include "store/TufHttp.h"

#include "store/Http.h"

tuf::Fetcher tuf::httpFetcher (const juce::String& server, std::function<bool()> shouldStop)
{
    const auto base = server.trimCharactersAtEnd ("/") + "/api/tuf/";

    return [base, shouldStop] (const juce::String& name, juce::int64 maximumBytes)
    {
        http::Request request;
        request.url = base + name;
        request.shouldStop = shouldStop;
        request.totalTimeoutMs = 60000;
        auto response = http::fetch (request, maximumBytes);

        Fetched got;

        // Tested first, so an oversized answer is reported as such whatever its status.
        if (response.tooLarge)
            got.outcome = Fetched::Outcome::tooLarge;
        else if (response.connected && response.status == 404)
            got.outcome = Fetched::Outcome::notFound;
        else if (response.connected && response.status == 200 && ! response.broken)
        {
            got.outcome = Fetched::Outcome::ok;
            got.bytes = std::move (response.body);
        }
        else
        {
            // errorText is used only when no connection was made; otherwise the status is
            // reported.
            got.outcome = Fetched::Outcome::failed;
            got.error = response.connected ? "HTTP " + juce::String (response.status) : response.errorText;
        }

        return got;
    };
}
