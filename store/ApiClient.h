#pragma once

#include <juce_core/juce_core.h>
#include "base/UntrustedJson.h"

#include <functional>

/** What identifies one version of an answer: its ETag and Last-Modified as the server
    sent them, kept to ask next time only for a changed one. */
struct Validators
{
    juce::String etag, lastModified;

    bool isEmpty() const noexcept { return etag.isEmpty() && lastModified.isEmpty(); }
};

/** The result of one request to the store service. A plain value, copied between threads. */
struct ApiResponse
{
    int status = 0;         // HTTP status; 0 when no connection was made
    juce::var json;         // the parsed body; void when there is none or it is not JSON
    juce::String error;     // empty on success, otherwise the sentence for the user
    bool tooLarge = false;  // the answer passed the limit it was read with
    bool notModified = false; // a 304 to a conditional request: nothing changed, json is void
    Validators validators;  // of a successful answer
    juce::int64 wireBytes = 0; // what arrived over the connection, headers included, as sent (compressed)
};

/** Sends one request and reads the whole answer. A non-empty body makes it a
    POST with JSON content; an empty one a GET. An empty token sends no
    Authorization line. Blocking: never call it on the message thread.

    An answer longer than maximumAnswerBytes, or one that broke off mid-body,
    is a failed request; an answer nested deeper than maximumJsonNesting is
    read as not JSON. shouldStop, when given, is polled while the request waits;
    true gives it up as if no connection had been made. A request still going
    after deadlineMs (connection included) is given up as a broken one. */
[[nodiscard]] ApiResponse requestJson (const juce::String& url, const juce::String& body, const juce::String& token,
                         std::function<bool()> shouldStop = {}, int deadlineMs = -1, juce::int64 answerLimit = 0);

/** A GET asked only for an answer that changed since the one `known` identifies
    (If-None-Match, If-Modified-Since), and offered compressed in every encoding this
    build decodes. A 304 is no error: notModified is set and nothing is parsed. The
    limit (0: maximumAnswerBytes) counts the decoded bytes, so a small compressed body
    that unpacks past it is refused like a long one; a body that does not decode is a
    broken answer. Otherwise as requestJson. */
ApiResponse requestJsonIfChanged (const juce::String& url, const Validators& known, std::function<bool()> shouldStop = {},
                                  juce::int64 answerLimit = 0);

/** The whole of one service request: the 15 s to connect and two minutes for
    the answer, so a server that trickles a byte at a time cannot hold a caller. */
constexpr int apiRequestDeadlineMs = 15000 + 120000;

/** JSON answers are small; anything past this is not one (answerLimit 0 means this). */
constexpr juce::int64 maximumAnswerBytes = 8 * 1024 * 1024;

/** The catalogue is the one large answer: 20,000 products take about 11 MB. */
constexpr juce::int64 maximumCatalogueBytes = 64 * 1024 * 1024;

/** An answer body as requestJson reads it: parseUntrustedJson up to the catalogue's limit. */
juce::var parseAnswerBody (const void* data, size_t size);

/** A JSON number as a whole number. A double outside the int64 range (1e300) has
    no defined conversion, so it gives the fallback. */
juce::int64 wholeNumberOr (const juce::var& value, juce::int64 fallback);
