#pragma once

#include <juce_core/juce_core.h>

/** The result of one request to the store service. A plain value, copied between threads. */
struct ApiResponse
{
    int status = 0;         // HTTP status; 0 when no connection was made
    juce::var json;         // the parsed body; void when there is none or it is not JSON
    juce::String error;     // empty on success, otherwise the sentence for the user
};

/** Sends one request and reads the whole answer. A non-empty body makes it a
    POST with JSON content; an empty one a GET. An empty token sends no
    Authorization line. Blocking: never call it on the message thread. */
ApiResponse requestJson (const juce::String& url, const juce::String& body, const juce::String& token);
