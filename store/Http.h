#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The project's one HTTP layer (libcurl underneath), used by the service
    requests, the banner fetch and the package download. Blocking; never call it
    on the message thread.

    Only http and https are spoken, also after a redirect. TLS certificates and
    host names are always verified. An Authorization line is not carried over to
    another host when a redirect leads there. A redirect from https to http is
    never followed, nor any redirect of a POST. */
namespace http
{
    /** Where a GET may be redirected. */
    enum class Redirects
    {
        sameHost,       // only to the host of the request's own URL (the service's API)
        anyHost         // to any host (a package or picture served from a CDN)
    };

    /** True when a redirect from fromUrl to location (absolute or relative to
        fromUrl) may be followed for a request whose own URL is requestUrl. */
    bool redirectAllowed (const juce::String& requestUrl, const juce::String& fromUrl,
                          const juce::String& location, Redirects rule);

    /** Connections kept open from one request to the next to the same server (HTTP
        keep-alive), for a run of requests such as a refresh's banners. Requests on
        several threads may share it; it goes once the last of them has ended. */
    class Connections
    {
    public:
        Connections();
        ~Connections();

        struct Impl;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Connections)
    };

    /** One request. The method is GET, or POST when post is set. */
    struct Request
    {
        juce::String url;
        juce::StringArray headers;          // "Name: value" lines, sent in order
        bool post = false;
        juce::MemoryBlock body;             // sent when post is set
        int connectTimeoutMs = 15000;
        int maxRedirects = 3;               // never followed for a POST
        Redirects redirects = Redirects::sameHost;
        int stallTimeoutMs = 30000;         // a transfer that moves nothing this long ends as broken
        int totalTimeoutMs = 0;             // when above 0: the whole request, connection included, ends as broken past this
        bool acceptCompressed = false;      // offer every encoding this libcurl decodes; limits count the decoded bytes
        std::shared_ptr<Connections> connections; // set: an open connection to the server is used again, and kept

        /** Optional: polled while the request waits (at least every 100 ms in
            Stream, about once a second in fetch); true gives up the request,
            which then reads as no connection (or as broken once it had a status). */
        std::function<bool()> shouldStop;
    };

    /** A whole answer read into memory. */
    struct Response
    {
        bool connected = false;             // false: no connection, name not resolved, TLS refused, time-out
        int status = 0;                     // the final status after redirects (a 3xx left over or refused counts)
        juce::MemoryBlock body;
        bool tooLarge = false;              // the body passed the limit and was cut off there
        bool broken = false;                // the connection dropped or stalled mid-body
        juce::String errorText;             // libcurl's reason when something failed, with the certificate error
        juce::String etag, lastModified;    // the final answer's validators, as sent; empty when absent
        juce::int64 wireBytes = 0;          // headers and body as they came over the connection (body still encoded)
    };

    /** Sends the request and reads at most maxBodyBytes of the answer.

        connected is also true for an answer with no valid status line (status 0)
        and for a redirect chain longer than maxRedirects (the last 3xx, empty body). */
    Response fetch (const Request& request, juce::int64 maxBodyBytes);

    //==============================================================================
    /** A pull-style transfer: open() sends the request and waits for the status
        line; read() then hands out body bytes as they arrive.

        While a read() waits, bytes go straight from libcurl's receive buffer into
        the caller's. What one receive brings beyond that buffer waits in a fixed
        ring of 2 x receiveBufferBytes for the next read (one more copy); when the
        ring is full the receive side pauses, so nothing grows with the body. */
    class Stream
    {
    public:
        /** libcurl's receive buffer (one socket read at most this much). */
        static constexpr int receiveBufferBytes = 512 * 1024;

        explicit Stream (Request request);
        ~Stream();

        /** Connects and reads the headers of the final answer (after redirects).
            False when no connection was made. */
        [[nodiscard]] bool open();

        int getStatus() const;
        juce::int64 getContentLength() const;   // -1 when the server did not say

        /** The final answer's ETag, Last-Modified and Content-Range as sent; empty when absent. */
        juce::String getEtag() const;
        juce::String getLastModified() const;
        juce::String getContentRange() const;

        /** Up to maxBytes of body: the count, 0 when nothing arrived within about
            100 ms (check isExhausted()), or -1 when the transfer broke. */
        int read (void* destination, int maxBytes);

        /** True once the whole body has been handed out (or the transfer ended). */
        bool isExhausted() const;

        /** True when the transfer ended in error (dropped, stalled, cut short). */
        bool isError() const;

        juce::String getErrorText() const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Stream)
    };
}
