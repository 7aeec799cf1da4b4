#include "store/Http.h"
#include "platform/Platform.h"
#include "base/TextDecoding.h"

#include <curl/curl.h>


#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace http
{
namespace
{
    void initialiseCurl()
    {
        // curl_global_init is not safe to race; every handle is made after this ran once.
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    // Header lines are bytes from the server, not necessarily UTF-8: compared as ASCII only.
    bool startsWithIgnoringCase (const char* data, size_t size, const char* prefix)
    {
        auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
        const auto length = std::strlen (prefix);

        if (size < length)
            return false;

        for (size_t i = 0; i < length; ++i)
            if (lower (data[i]) != lower (prefix[i]))
                return false;

        return true;
    }

    struct UrlParts
    {
        juce::String scheme, host;
    };

    // libcurl's own parser, so the check sees the URL exactly as the transfer will.
    [[nodiscard]] bool parseUrl (const juce::String& base, const juce::String& location, UrlParts& parts)
    {
        auto* url = curl_url();

        if (url == nullptr)
            return false;

        char* scheme = nullptr;
        char* host = nullptr;

        const bool ok = curl_url_set (url, CURLUPART_URL, base.toRawUTF8(), 0) == CURLUE_OK
                         && (location.isEmpty() || curl_url_set (url, CURLUPART_URL, location.toRawUTF8(), 0) == CURLUE_OK)
                         && curl_url_get (url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
                         && curl_url_get (url, CURLUPART_HOST, &host, 0) == CURLUE_OK;

        if (ok)
        {
            parts.scheme = juce::String (scheme).toLowerCase();
            parts.host = juce::String (host).toLowerCase();
        }

        curl_free (scheme);
        curl_free (host);
        curl_url_cleanup (url);
        return ok;
    }
}

bool redirectAllowed (const juce::String& requestUrl, const juce::String& fromUrl,
                      const juce::String& location, Redirects rule)
{
    UrlParts request, from, to;

    if (location.trim().isEmpty() || ! parseUrl (requestUrl, {}, request) || ! parseUrl (fromUrl, {}, from)
         || ! parseUrl (fromUrl, location.trim(), to))
        return false;

    if (to.scheme != "https" && (to.scheme != "http" || from.scheme == "https"))
        return false;

    return rule == Redirects::anyHost || to.host == request.host;
}

//==============================================================================
struct Connections::Impl
{
    Impl()
    {
        initialiseCurl();
        share = curl_share_init();

        if (share == nullptr)
            return;

        curl_share_setopt (share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt (share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt (share, CURLSHOPT_USERDATA, this);
        curl_share_setopt (share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt (share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    ~Impl()
    {
        if (share != nullptr)
            curl_share_cleanup (share);
    }

    // One lock for every kind of shared data: the requests sharing it are few.
    static void lock (CURL*, curl_lock_data, curl_lock_access, void* user) { static_cast<Impl*> (user)->mutex.lock(); }
    static void unlock (CURL*, curl_lock_data, void* user) { static_cast<Impl*> (user)->mutex.unlock(); }

    CURLSH* share = nullptr;
    std::recursive_mutex mutex;
};

Connections::Connections()
    : impl (std::make_unique<Impl>())
{
}

Connections::~Connections() = default;

namespace
{
    //==============================================================================
    /** One libcurl easy handle set up from a Request, with the bookkeeping both
        fetch and Stream need: the status line and headers of each answer, and
        which answer is the final one. */
    struct Transfer
    {
        explicit Transfer (const Request& r)
            : request (r)
        {
            initialiseCurl();
            easy = curl_easy_init();

            if (easy == nullptr)
                return;

            for (auto& line : request.headers)
                headerList = curl_slist_append (headerList, line.toRawUTF8());

            // libcurl would add "Expect: 100-continue" to a large POST; an empty value removes it.
            if (request.post)
                headerList = curl_slist_append (headerList, "Expect:");

            curl_easy_setopt (easy, CURLOPT_URL, request.url.toRawUTF8());
            curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (easy, CURLOPT_ERRORBUFFER, errorBuffer);
            curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList);
            // A POST is never sent again to wherever an answer points (the body may hold a password).
            follows = request.maxRedirects > 0 && ! request.post;
            curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, follows ? 1L : 0L);
            curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) (follows ? request.maxRedirects : 0));

            // Each hop is checked in the header callback; this keeps libcurl itself from leaving https too.
            if (request.url.startsWithIgnoreCase ("https:"))
                curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
            curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, request.connectTimeoutMs));

            // Nothing moving for the stall time ends the transfer, also while waiting for the answer.
            curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, (long) juce::jmax (1, (request.stallTimeoutMs + 999) / 1000));

            // A trickle stays above any stall limit; only a bound on the whole request ends it.
            if (request.totalTimeoutMs > 0)
                curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) request.totalTimeoutMs);

            curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt (easy, CURLOPT_SSLVERSION, (long) CURL_SSLVERSION_TLSv1_2);
            curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, (long) Stream::receiveBufferBytes);

            // "" lists every encoding this libcurl was built with; it hands on the decoded bytes.
            if (request.acceptCompressed)
                curl_easy_setopt (easy, CURLOPT_ACCEPT_ENCODING, "");

            if (request.connections != nullptr && request.connections->impl->share != nullptr)
                curl_easy_setopt (easy, CURLOPT_SHARE, request.connections->impl->share);

            if (request.post)
            {
                curl_easy_setopt (easy, CURLOPT_POST, 1L);
                curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.getSize());
                // Never a null pointer: libcurl would then read the body from standard input.
                curl_easy_setopt (easy, CURLOPT_POSTFIELDS, request.body.isEmpty() ? "" : request.body.getData());
            }

            curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
            curl_easy_setopt (easy, CURLOPT_HEADERDATA, this);

            if (request.shouldStop != nullptr)
            {
                curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
                curl_easy_setopt (easy, CURLOPT_XFERINFODATA, this);
                curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L);
            }
        }

        ~Transfer()
        {
            if (easy != nullptr)
                curl_easy_cleanup (easy);

            curl_slist_free_all (headerList);
        }

        bool isValid() const noexcept       { return easy != nullptr; }

        /** The TCP connection (and TLS, if any) was set up; an unsupported scheme fails before that. */
        bool connectionMade() const
        {
            curl_off_t connectTime = 0;
            curl_easy_getinfo (easy, CURLINFO_CONNECT_TIME_T, &connectTime);
            return connectTime > 0;
        }

        //==============================================================================
        /** How the transfer ended, in the terms of Response. */
        struct Outcome
        {
            bool connected = false, broken = false, tooLarge = false;
            int status = 0;
            juce::String errorText;
        };

        [[nodiscard]] Outcome classify (CURLcode result, bool bodyLimitHit) const
        {
            Outcome o;
            long code = 0;
            curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
            o.status = (int) code;

            if (redirectRefused)
            {
                // The redirect's own answer stands, as if following were off.
                o.connected = true;
                o.errorText = "redirect refused: " + refusedLocation;
                return o;
            }

            if (result != CURLE_OK && ! bodyLimitHit)
            {
                o.errorText = errorBuffer[0] != 0 ? textFromBytes (errorBuffer, strlen (errorBuffer))
                                                  : juce::String (curl_easy_strerror (result));

                // Which check the server's certificate failed, in the TLS library's words.
                long verify = 0;

                if (curl_easy_getinfo (easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != 0)
                    o.errorText << " (certificado: " << platform::certificateErrorText (verify) << ")";
            }

            if (result == CURLE_OK || result == CURLE_TOO_MANY_REDIRECTS)
            {
                // Past the redirect limit the last 3xx stands as the answer; libcurl skipped its body.
                o.connected = true;
            }
            else if (bodyLimitHit || result == CURLE_FILESIZE_EXCEEDED)
            {
                o.connected = true;
                o.tooLarge = true;
            }
            else if (statusSeen)
            {
                // Cut short, reset, stalled or given up after the status line.
                o.connected = true;
                o.broken = true;
            }
            else if ((result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL) && connectionMade())
            {
                // Something answered, but not with a status line.
                o.connected = true;
                o.status = 0;
            }

            return o;
        }

        //==============================================================================
        static size_t headerCallback (char* data, size_t, size_t size, void* user)
        {
            auto& t = *static_cast<Transfer*> (user);
            t.onHeaderLine (data, size);

            // Anything but size ends the transfer before libcurl follows the redirect.
            return t.redirectRefused ? 0 : size;
        }

        static int progressCallback (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
        {
            auto& t = *static_cast<Transfer*> (user);
            return t.request.shouldStop() ? 1 : 0;
        }

        void onHeaderLine (const char* data, size_t size)
        {
            if (startsWithIgnoringCase (data, size, "HTTP/"))
            {
                // A new answer begins: a redirect or an interim 1xx came before it.
                locationSeen = false;
                location.clear();
                headerContentLength = -1;
                etag.clear();
                lastModified.clear();
                contentRange.clear();
                return;
            }

            if (startsWithIgnoringCase (data, size, "content-range:"))
            {
                contentRange = headerValue (data + 14, size - 14);
                return;
            }

            if (startsWithIgnoringCase (data, size, "etag:"))
            {
                etag = headerValue (data + 5, size - 5);
                return;
            }

            if (startsWithIgnoringCase (data, size, "last-modified:"))
            {
                lastModified = headerValue (data + 14, size - 14);
                return;
            }

            if (startsWithIgnoringCase (data, size, "location:"))
            {
                locationSeen = true;
                location = textFromBytes (data + 9, size - 9).trim();
                return;
            }

            if (startsWithIgnoringCase (data, size, "content-length:"))
            {
                const std::string value (data + 15, size - 15);
                headerContentLength = std::strtoll (value.c_str(), nullptr, 10);
                return;
            }

            if (size <= 2 && (size == 0 || data[0] == '\r' || data[0] == '\n'))
                onHeadersEnd();
        }

        // A validator goes back to the server as it came; one that could start a header line of its own does not.
        static juce::String headerValue (const char* data, size_t size)
        {
            auto value = textFromBytes (data, size).trim();
            return value.containsAnyOf ("\r\n") || value.length() > 512 ? juce::String() : value;
        }

        void onHeadersEnd()
        {
            long code = 0, redirects = 0;
            curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
            curl_easy_getinfo (easy, CURLINFO_REDIRECT_COUNT, &redirects);

            if (code >= 100 && code < 200)
                return;

            statusSeen = code > 0;

            // libcurl follows (and skips the body of) every 3xx with a Location while
            // following is on, also the one past the limit, which then ends the transfer.
            const bool redirect = code >= 300 && code < 400 && locationSeen && follows;

            if (redirect && redirects < request.maxRedirects)
            {
                char* current = nullptr;
                curl_easy_getinfo (easy, CURLINFO_EFFECTIVE_URL, &current);

                if (! redirectAllowed (request.url, juce::String (current != nullptr ? current : ""),
                                       location, request.redirects))
                {
                    redirectRefused = true;
                    refusedLocation = location;
                    finalHeadersSeen = true;
                    contentLength = 0;
                }

                return;
            }

            finalHeadersSeen = true;
            contentLength = redirect ? 0 : headerContentLength;
        }

        //==============================================================================
        Request request;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        char errorBuffer[CURL_ERROR_SIZE] {};

        bool statusSeen = false;            // a complete status line and headers arrived
        bool finalHeadersSeen = false;      // ... of the answer that will not be followed
        bool locationSeen = false;
        juce::String location;
        bool follows = false;
        bool redirectRefused = false;       // a redirect the rules forbid ended the transfer
        juce::String refusedLocation;
        juce::int64 headerContentLength = -1;
        juce::int64 contentLength = -1;
        juce::String etag, lastModified;    // of the answer being read
        juce::String contentRange;

        JUCE_DECLARE_NON_COPYABLE (Transfer)
    };

    //==============================================================================
    /** Collects a whole body up to a limit. */
    struct BodyCollector
    {
        static size_t callback (char* data, size_t, size_t size, void* user)
        {
            auto& c = *static_cast<BodyCollector*> (user);
            if ((juce::int64) c.out.getDataSize() + (juce::int64) size > c.limit)
            {
                c.limitHit = true;
                return 0;   // anything but size aborts the transfer
            }

            c.out.write (data, size);
            return size;
        }

        juce::MemoryOutputStream out;
        juce::int64 limit = 0;
        bool limitHit = false;
    };
}

//==============================================================================
Response fetch (const Request& request, juce::int64 maxBodyBytes)
{
    Response response;
    Transfer transfer (request);

    if (! transfer.isValid())
    {
        response.errorText = "libcurl could not be initialised";
        return response;
    }

    BodyCollector collector;
    collector.limit = juce::jmax ((juce::int64) 0, maxBodyBytes);

    curl_easy_setopt (transfer.easy, CURLOPT_WRITEFUNCTION, &BodyCollector::callback);
    curl_easy_setopt (transfer.easy, CURLOPT_WRITEDATA, &collector);

    // A declared length past the limit is refused before any of the body is read.
    curl_easy_setopt (transfer.easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) collector.limit);

    const auto result = curl_easy_perform (transfer.easy);
    const auto outcome = transfer.classify (result, collector.limitHit);

    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo (transfer.easy, CURLINFO_HEADER_SIZE, &headerBytes);
    curl_easy_getinfo (transfer.easy, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    response.wireBytes = (juce::int64) headerBytes + (juce::int64) bodyBytes;

    response.connected = outcome.connected;
    response.status = outcome.connected ? outcome.status : 0;
    response.tooLarge = outcome.tooLarge;
    response.broken = outcome.broken;
    response.errorText = outcome.tooLarge ? juce::String ("the answer is larger than ") + juce::String (collector.limit)
                                                + " bytes"
                                          : outcome.errorText;

    if (outcome.connected && ! outcome.broken && ! outcome.tooLarge)
    {
        response.body = collector.out.getMemoryBlock();
        response.etag = transfer.etag;
        response.lastModified = transfer.lastModified;
    }

    return response;
}

//==============================================================================
struct Stream::Impl
{
    explicit Impl (Request r)
        : transfer (r)
    {
    }

    ~Impl()
    {
        if (multi != nullptr)
        {
            if (transfer.isValid())
                curl_multi_remove_handle (multi, transfer.easy);

            curl_multi_cleanup (multi);
        }
    }

    //==============================================================================
    static size_t writeCallback (char* data, size_t, size_t size, void* user)
    {
        return static_cast<Impl*> (user)->onBody (data, size);
    }

    size_t onBody (const char* data, size_t size)
    {
        // Straight into the caller's buffer while a read() is in progress.
        const auto direct = juce::jmin (size, targetSpace - targetFilled);

        // Pause before taking anything: libcurl keeps a refused piece and offers it again.
        if (size - direct > ringCapacity - ringSize)
        {
            paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }

        if (direct > 0)
        {
            std::memcpy (target + targetFilled, data, direct);
            targetFilled += direct;
        }

        if (direct < size)
            pushToRing (data + direct, size - direct);

        return size;
    }

    void pushToRing (const char* data, size_t size)
    {
        if (ring == nullptr)
            ring.reset (new char[ringCapacity]);

        auto tail = (ringHead + ringSize) % ringCapacity;
        const auto first = juce::jmin (size, ringCapacity - tail);
        std::memcpy (ring.get() + tail, data, first);
        std::memcpy (ring.get(), data + first, size - first);
        ringSize += size;
    }

    size_t popFromRing (char* destination, size_t maxBytes)
    {
        const auto count = juce::jmin (maxBytes, ringSize);
        const auto first = juce::jmin (count, ringCapacity - ringHead);
        std::memcpy (destination, ring.get() + ringHead, first);
        std::memcpy (destination + first, ring.get(), count - first);
        ringHead = (ringHead + count) % ringCapacity;
        ringSize -= count;

        if (ringSize == 0)
            ringHead = 0;

        return count;
    }

    //==============================================================================
    /** Lets libcurl move what it can without waiting. */
    void perform()
    {
        int running = 0;
        curl_multi_perform (multi, &running);
        collectResult();
    }

    /** Waits up to waitMs for the socket or one of libcurl's timers. */
    void wait (int waitMs)
    {
        curl_multi_poll (multi, nullptr, 0, waitMs, nullptr);
    }

    void collectResult()
    {
        int left = 0;

        while (auto* message = curl_multi_info_read (multi, &left))
        {
            if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy)
            {
                finished = true;
                outcome = transfer.classify (message->data.result, false);
            }
        }
    }

    bool stopRequested() const
    {
        return transfer.request.shouldStop != nullptr && transfer.request.shouldStop();
    }

    //==============================================================================
    Transfer transfer;
    CURLM* multi = nullptr;
    bool opened = false, connected = false, finished = false, paused = false;
    Transfer::Outcome outcome;

    char* target = nullptr;
    size_t targetSpace = 0, targetFilled = 0;

    static constexpr size_t ringCapacity = (size_t) receiveBufferBytes * 2;
    std::unique_ptr<char[]> ring;
    size_t ringHead = 0, ringSize = 0;
};

Stream::Stream (Request request)
    : impl (std::make_unique<Impl> (std::move (request)))
{
}

Stream::~Stream() = default;

bool Stream::open()
{
    auto& d = *impl;

    if (d.opened)
        return d.connected;

    d.opened = true;

    if (! d.transfer.isValid() || (d.multi = curl_multi_init()) == nullptr)
    {
        d.finished = true;
        d.outcome.errorText = "libcurl could not be initialised";
        return false;
    }

    curl_easy_setopt (d.transfer.easy, CURLOPT_WRITEFUNCTION, &Impl::writeCallback);
    curl_easy_setopt (d.transfer.easy, CURLOPT_WRITEDATA, &d);
    curl_multi_add_handle (d.multi, d.transfer.easy);

    for (;;)
    {
        d.perform();

        if (d.transfer.finalHeadersSeen || d.finished)
            break;

        if (d.stopRequested())
        {
            d.finished = true;
            d.outcome = {};
            d.outcome.errorText = "stopped";
            return false;
        }

        d.wait (100);
    }

    d.connected = d.transfer.finalHeadersSeen || d.outcome.connected;
    return d.connected;
}

int Stream::getStatus() const
{
    long code = 0;

    if (impl->connected)
        curl_easy_getinfo (impl->transfer.easy, CURLINFO_RESPONSE_CODE, &code);

    return (int) code;
}

juce::int64 Stream::getContentLength() const
{
    return impl->connected ? impl->transfer.contentLength : -1;
}

juce::String Stream::getEtag() const          { return impl->connected ? impl->transfer.etag : juce::String(); }
juce::String Stream::getLastModified() const  { return impl->connected ? impl->transfer.lastModified : juce::String(); }
juce::String Stream::getContentRange() const  { return impl->connected ? impl->transfer.contentRange : juce::String(); }

int Stream::read (void* destination, int maxBytes)
{
    auto& d = *impl;

    if (! d.connected || maxBytes <= 0)
        return d.connected ? 0 : -1;

    d.target = static_cast<char*> (destination);
    d.targetSpace = (size_t) maxBytes;
    d.targetFilled = d.ring != nullptr ? d.popFromRing (d.target, d.targetSpace) : 0;

    if (d.paused && d.ringSize < Impl::ringCapacity / 2)
    {
        // Resuming may hand over the held piece at once, into the rest of this buffer.
        d.paused = false;
        curl_easy_pause (d.transfer.easy, CURLPAUSE_CONT);
    }

    const auto deadline = juce::Time::getMillisecondCounter() + 100;

    for (;;)
    {
        // Polling while paused would only sleep: libcurl then watches no socket.
        if (d.targetFilled > 0 || d.finished || d.paused)
            break;

        d.perform();

        if (d.targetFilled > 0 || d.finished || d.paused)
            break;

        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline || d.stopRequested())
            break;

        d.wait ((int) (deadline - now));
    }

    // Whatever arrives after this waits in the ring until the next read.
    const auto count = (int) d.targetFilled;
    d.target = nullptr;
    d.targetSpace = d.targetFilled = 0;

    if (count > 0)
        return count;

    if (d.finished && d.outcome.broken)
        return -1;

    return 0;
}

bool Stream::isExhausted() const
{
    return impl->finished && impl->ringSize == 0;
}

bool Stream::isError() const
{
    auto& d = *impl;
    return d.finished && (! d.connected || d.outcome.broken || d.outcome.tooLarge);
}

juce::String Stream::getErrorText() const
{
    return impl->outcome.errorText;
}
}
