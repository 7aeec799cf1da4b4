#pragma once

#include <juce_core/juce_core.h>
#include "base/UntrustedJson.h"

#include <functional>

/** The result of one request to the store service. A plain value, copied between threads. */
struct ApiResponse
{
    int status = 0;         // HTTP status; 0 when no connection was made
    juce::var json;         // the parsed body; void when there is none or it is not JSON
    juce::String error;     // empty on success, otherwise the sentence for the user
    bool tooLarge = false;  // the answer passed the limit it was read with
};

/** Sends one request and reads the whole answer. A non-empty body makes it a
    POST with JSON content; an empty one a GET. An empty token sends no
    Authorization line. Blocking: never call it on the message thread.

    An answer longer than maximumAnswerBytes, or one that broke off mid-body,
    is a failed request; an answer nested deeper than maximumJsonNesting is
    read as not JSON. shouldStop, when given, is polled while the request waits;
    true gives it up as if no connection had been made. A request still going
    after deadlineMs (connection included) is given up as a broken one. */
ApiResponse requestJson (const juce::String& url, const juce::String& body, const juce::String& token,
                         std::function<bool()> shouldStop = {}, int deadlineMs = -1, juce::int64 answerLimit = 0);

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
