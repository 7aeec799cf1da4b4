#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace storeservice
{

/** How a Server is set up. */
struct Options
{
    std::string dataDir;                // the data folder (layout in README.md); must exist
    std::string host = "127.0.0.1";
    int port = 0;                       // 0 picks a free port
    std::string certFile, keyFile;      // both set: HTTPS
    bool testControls = false;          // the HTTP control endpoint under /_test/
    bool recordRequests = true;         // keep the last requests for requests()
    bool logRequests = false;           // one line per request on stderr (never headers or bodies)
    std::string publicUrl;              // base of the URLs handed out; empty: scheme://host:port
    long long timestampSeconds = 86400; // how long a signed timestamp holds; renewed once half has gone
    long long paceBytesPerSecond = 0;   // above 0: package files go out no faster than this (a slow link)
    bool paceShared = false;            // the pace is the whole link's: every package transfer shares it
};

/** A misbehaviour the service puts on the wire instead of, or around, its normal answer.

    Set one with Server::setFault for a path prefix; the longest matching prefix wins.
*/
struct Fault
{
    enum class Kind
    {
        status,         // `status` with {"detail": detail}, or with no body when detail is unset
        detailList,     // `status` with {"detail": [ { "loc": ..., "msg": ... } ]}
        rawBody,        // `status` with `body` as it is, sent as `contentType`
        delay,          // nothing until `gate` opens, then the normal answer
        cutShort,       // the full Content-Length, only `bytes` of the body (default half), then close
        dropMidBody,    // `bytes` of the body (default half), then a TCP reset
        stall,          // status line and headers, then silence until `gate` opens, then the body
        wrongDigest,    // a download ticket whose "sha256" does not match the file
        negativeSize,   // a download ticket whose "size" is `bytes` (negative)
        hostileFile,    // a download ticket whose "file" is `body`
        hugeBody,       // `bytes` of valid JSON with `status`; chunked when `chunked` is set
        redirect,       // `status` (a 3xx) with "Location: `body`" and no body
        trickle,        // the answer, `bytes` of body every `millis` (default 1 byte a second)
        endless,        // the answer's body, then zero bytes for ever, chunked (no Content-Length)
        noRanges,       // the whole file with a 200 whatever Range asks, as a server without range support
        wrongBytes      // the answer as asked for (status, length, range), every body byte inverted
    };

    Kind kind = Kind::status;
    int status = 500;
    std::optional<std::string> detail;
    std::string body;
    std::string contentType = "application/json";
    std::string contentEncoding;        // rawBody: sent as Content-Encoding when set (the body as it is)
    int millis = 0;
    int64_t bytes = -1;
    bool chunked = false;
    int count = -1;                     // matching requests it applies to; -1 until cleared
    std::string gate;                   // delay, stall: hold until Server::openGate (gate)

    static Fault withStatus (int status);
    static Fault withDetail (int status, std::string detail);
    static Fault withDetailList (int status = 422);
    static Fault withBody (int status, std::string body, std::string contentType);
    static Fault html (int status = 200);
    static Fault cutShort (int64_t bytesSent = -1);
    static Fault dropped (int64_t bytesSent = -1);

    /** Holds the answer until the test opens the gate (or the server stops): nothing
        at all for `held`, the status line and headers for `heldAfterHeaders`. There is
        no timed form: a test that waited out a delay would race it on a busy machine. */
    static Fault held (std::string gate);
    static Fault heldAfterHeaders (std::string gate);
    static Fault wrongDigest();
    static Fault negativeSize (int64_t size = -1);
    static Fault hostileFile (std::string fileName);
    static Fault huge (int64_t bytes, bool chunked = false);
    static Fault redirect (int status, std::string location);
    static Fault trickle (int64_t bytesPerStep, int millisPerStep);
    static Fault endless();
    static Fault withoutRanges();
    static Fault wrongBytes();

    /** The same fault, limited to the next n matching requests. */
    Fault times (int n) const;
};

/** One request as the service received it. */
struct RecordedRequest
{
    std::string method;
    std::string path;                                           // decoded, without the query
    std::string target;                                         // as sent, with the query
    std::vector<std::pair<std::string, std::string>> headers;   // every header line, ordered by name
    std::string body;
    int remotePort = 0;                                         // the client's end: one per connection

    /** The first header of that name (any letter case), or empty. */
    std::string header (const std::string& name) const;
    bool hasHeader (const std::string& name) const;
};

/** The local store service: the store's JSON calls, package files and banners over HTTP(S).

    It serves a data folder, keeps accounts in SQLite, and can inject faults for tests.
    start() binds and runs on its own threads; every member is safe to call from any thread.
*/
class Server
{
public:
    explicit Server (Options options);
    ~Server();

    /** Opens the accounts, binds and starts serving; false with lastError() on failure. */
    bool start();

    /** Stops serving and waits for the threads; also cuts short any delay or stall in progress. */
    void stop();

    bool isRunning() const;
    int port() const;

    /** scheme://host:port, or the public URL of the options. */
    std::string baseUrl() const;

    std::string lastError() const;

    void setFault (const std::string& pathPrefix, Fault fault);
    void clearFaults();

    /** Lets every answer held at the gate, now and later, go on. A gate is closed
        until it is first opened. */
    void openGate (const std::string& gate);

    /** How many answers are held at the gate right now. */
    int heldAt (const std::string& gate) const;

    /** Waits until at least `count` answers are held at the gate; false when that
        did not happen within timeoutMs (a bound on a hang, not a measure). */
    bool awaitHeld (const std::string& gate, int count = 1, int timeoutMs = 30000) const;

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    /** Body bytes of package files and their manifests sent since the start (ranges as
        sent), and the number of such requests answered: what a download moved, counted on
        this side. */
    long long fileBytesSent() const;
    long long fileRequests() const;

    Server (const Server&) = delete;
    Server& operator= (const Server&) = delete;

    class Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace storeservice
