/*
 * Runs the store service on httplib: start() checks the options, opens the accounts, binds the
 * port and leaves the accept loop to a thread of its own. One handler then takes the requests:
 * control calls first, then the request record, then a fault chosen by path prefix, and last the
 * route whose answer goes on the wire. Two locks split the shared state: stateLock covers the
 * faults, the record and the error text, while waitLock and its condition variable cover the
 * gates, the link schedule and the stopping flag. The waits here watch that flag, so stop() can
 * wake them before it joins the thread.
 */
#include "Files.h"
#include "ServerImpl.h"

#include <chrono>
#include <iostream>

namespace storeservice
{

namespace
{
    // record() drops the oldest request once there are more than this, so memory stays bounded on
    // a long run.
    constexpr size_t maxRecordedRequests = 1000;
    // 1 << 20 is 1048576 bytes, 1 MiB. httplib answers a larger body with 413 before handle()
    // runs, and the error handler in start() gives that answer its text.
    constexpr size_t maxRequestBodyBytes = 1u << 20;
    const char* const controlPrefix = "/_test/";

    bool startsWith (const std::string& s, const std::string& prefix)
    {
        // compare() clips its range to the length of s, so a string shorter than the prefix is
        // simply unequal. An empty prefix matches every string.
        return s.compare (0, prefix.size(), prefix) == 0;
    }

    bool caseInsensitiveEqual (const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;

        // The casts matter: std::tolower is undefined for negative values, and a plain char above
        // 127 may be negative.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
                return false;

        return true;
    }
}

//==============================================================================
Answer Answer::json (int status, const nlohmann::ordered_json& value)
{
    Answer a;
    a.status = status;
    // The replace handler puts U+FFFD where the text is not valid UTF-8; the default handler would
    // throw instead. The indent of -1 keeps the JSON on one line.
    a.body = value.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return a;
}

Answer Answer::detail (int status, const std::string& text)
{
    nlohmann::ordered_json j;
    j["detail"] = text;
    return json (status, j);
}

// Looks at neither filePath nor countsAsPackage, so an answer that streams a file needs more than
// this call.
void Answer::applyTo (httplib::Response& res) const
{
    res.status = status;

    // A 304 has no body, nor a type for one.
    if (! body.empty() || ! contentType.empty())
        res.set_content (body, contentType);

    // set_header() adds and does not replace, so a name listed twice goes out twice.
    for (const auto& h : headers)
        res.set_header (h.first.c_str(), h.second);
}

//==============================================================================
std::string RecordedRequest::header (const std::string& name) const
{
    for (const auto& h : headers)
        if (caseInsensitiveEqual (h.first, name))
            return h.second;

    return {};
}

// Tells a missing header from one sent with an empty value; header() returns an empty string for
// both.
bool RecordedRequest::hasHeader (const std::string& name) const
{
    for (const auto& h : headers)
        if (caseInsensitiveEqual (h.first, name))
            return true;

    return false;
}

//==============================================================================
Server::Impl::Impl (Options o)
    : options (std::move (o)), catalogue (options.dataDir), tufSigner (options.dataDir, options.timestampSeconds)
{
}

std::string Server::Impl::base() const
{
    if (! options.publicUrl.empty())
    {
        auto url = options.publicUrl;

        // Trailing slashes go, so that a path starting with one can be appended without doubling
        // it.
        while (! url.empty() && url.back() == '/')
            url.pop_back();

        return url;
    }

    // The certificate alone decides the scheme, because start() refuses a certificate without a
    // key.
    const bool tls = ! options.certFile.empty();
    auto host = options.host;

    // A wildcard bind has no address of its own; the URLs then name the loopback address.
    if (host == "0.0.0.0")
        host = "127.0.0.1";
    else if (host == "::")
        host = "::1";

    // An IPv6 address has colons of its own and needs brackets before the port: ::1 on port 8080
    // becomes [::1]:8080.
    if (host.find (':') != std::string::npos)
        host = "[" + host + "]";

    // boundPort is 0 until start() has bound, so without a public URL the result is of use only
    // after that.
    return std::string (tls ? "https://" : "http://") + host + ":" + std::to_string (boundPort.load());
}

// The demo account is optional: a file that cannot be read counts as absent and start() goes on.
// One that is there must hold a JSON object that ensureAccount() accepts, or start() fails.
bool Server::Impl::seedDemoAccount (std::string& errorText)
{
    const auto path = options.dataDir + "/demo-account.json";
    std::string content;

    if (! files::readFile (path, content))
        return true;

    // The last argument turns exceptions off: bad JSON gives a discarded value, which is tested
    // below.
    const auto j = nlohmann::json::parse (content, nullptr, false);

    // A missing key, or one that is not a string, reads as an empty string, so the verdict on it
    // is left to ensureAccount().
    auto text = [&] (const char* key) -> std::string
    {
        return j.is_object() && j.contains (key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
    };

    if (j.is_discarded() || ! j.is_object())
    {
        errorText = path + " is not a JSON object";
        return false;
    }

    // Only a JSON true makes an admin; "true" as a string or the number 1 does not.
    const bool admin = j.contains ("admin") && j["admin"].is_boolean() && j["admin"].get<bool>();

    if (! accounts.ensureAccount (text ("name"), text ("email"), text ("password"), admin, errorText))
    {
        errorText = path + ": " + errorText;
        return false;
    }

    return true;
}

// The cheap checks come first, then the accounts, then the HTTP set-up; the port is bound only
// when the handlers are in place, so no request meets a half-prepared server.
bool Server::Impl::start()
{
    // Returns false in every case, so that "return fail (...)" stores the text for lastError() and
    // ends start() in one statement.
    auto fail = [this] (const std::string& text)
    {
        std::lock_guard<std::mutex> g (stateLock);
        error = text;
        return false;
    };

    // Nothing here resets http, so a server that was stopped, or that could not bind, is not
    // started again. A start that failed before http was made may be repeated.
    if (http != nullptr)
        return fail ("a Server starts only once");

    if (options.dataDir.empty() || ! files::isDirectory (options.dataDir))
        return fail ("the data folder \"" + options.dataDir + "\" does not exist");

    // True when just one of the two is set. Both set means HTTPS, both empty means plain HTTP.
    if (options.certFile.empty() != options.keyFile.empty())
        return fail ("HTTPS needs both a certificate and a key");

    std::string text;

    if (! accounts.open (options.dataDir + "/accounts.sqlite", text))
        return fail (text);

    if (! seedDemoAccount (text))
        return fail (text);

    if (options.certFile.empty())
        http = std::make_unique<httplib::Server>();
    else
        http = std::make_unique<httplib::SSLServer> (options.certFile.c_str(), options.keyFile.c_str());

    // The SSLServer constructor does not throw on a bad certificate or key; it leaves the object
    // invalid, which shows only here.
    if (! http->is_valid())
        return fail ("cannot load the certificate \"" + options.certFile + "\" or the key \"" + options.keyFile + "\"");

    // Connections stay open for the next request (a start asks for many banners); an idle
    // one is watched in short steps that also see stop(), so stopping stays prompt.
    http->set_keep_alive_max_count (1000);
    http->set_keep_alive_timeout (5);
    http->set_read_timeout (10, 0);
    http->set_write_timeout (10, 0);
    http->set_payload_max_length (maxRequestBodyBytes);

    // One handler serves all methods, because the record and the faults must act before anything
    // is decided by method or path.
    auto handler = [this] (const httplib::Request& req, httplib::Response& res) { handle (req, res); };
    http->Get (".*", handler);
    http->Post (".*", handler);
    http->Put (".*", handler);
    http->Patch (".*", handler);
    http->Delete (".*", handler);
    http->Options (".*", handler);

    http->set_exception_handler ([] (const httplib::Request&, httplib::Response& res, std::exception_ptr)
    {
        Answer::detail (500, "Erro interno do servidor.").applyTo (res);
    });

    // httplib's own answers (413, 400 for a malformed request) get a detail too; ours all carry a content type.
    http->set_error_handler ([] (const httplib::Request&, httplib::Response& res)
    {
        // httplib calls this for statuses from 400 up, so a 304 with neither body nor type does
        // not get here.
        if (res.body.empty() && ! res.has_header ("Content-Type"))
            res.set_content (Answer::detail (res.status, res.status == 413 ? "Pedido grande demais." : "Pedido inválido.").body,
                             "application/json; charset=utf-8");
    });

    if (options.logRequests)
        http->set_logger ([] (const httplib::Request& req, const httplib::Response& res)
        {
            std::cerr << req.method << " " << req.path << " " << res.status << std::endl;
        });

    int port = options.port;

    // bind_to_any_port() returns the port or -1, bind_to_port() only a bool. Turning its failure
    // into -1 lets one test below cover both.
    if (port == 0)
        port = http->bind_to_any_port (options.host);
    else if (! http->bind_to_port (options.host, port))
        port = -1;

    if (port <= 0)
        return fail ("cannot listen on " + options.host + ":" + std::to_string (options.port));

    // Set before the accept loop starts, so that base() names the real port from the first request
    // on.
    boundPort = port;
    // Binding was a separate step, so a port in use fails start() itself; only the blocking accept
    // loop moves to the thread.
    thread = std::thread ([this] { http->listen_after_bind(); });

    // httplib's stop() does nothing until its accept loop runs, so wait for that here.
    for (int i = 0; i < 5000 && ! http->is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Every failure returns before this line, so stop() acts only on a server that got as far as
    // its thread.
    running = true;
    return true;
}

void Server::Impl::stop()
{
    // Makes a repeated call harmless, as when ~Server() follows an explicit stop().
    if (! running)
        return;

    {
        // The flag changes under waitLock; otherwise a waiter could read it as false, miss the
        // notification and then sleep on.
        std::lock_guard<std::mutex> g (waitLock);
        stopping = true;
    }

    // Held handlers must wake before the join: httplib's listen call waits for its worker threads,
    // so one still at a gate would keep the join from returning.
    waitCondition.notify_all();
    http->stop();

    if (thread.joinable())
        thread.join();

    running = false;
}

bool Server::Impl::waitFor (int ms)
{
    std::unique_lock<std::mutex> g (waitLock);
    // wait_for() returns the predicate's value, true when stopping, hence the negation. Gate
    // changes notify the same condition variable, but the predicate then sends this wait back to
    // sleep for the time that remains. A negative ms counts as 0.
    return ! waitCondition.wait_for (g, std::chrono::milliseconds (std::max (0, ms)), [this] { return stopping; });
}

bool Server::Impl::waitForLinkTurn (size_t bytes, long long bytesPerSecond)
{
    // Each chunk takes the next slot on the link, after every chunk any transfer queued before.
    std::unique_lock<std::mutex> g (waitLock);
    // linkFreeAt is when the link is done with all that is queued. At 1000 bytes a second, two
    // chunks of 500 bytes asked for at 0 s get the slots 0 s and 0.5 s, and linkFreeAt ends at 1
    // s. On an idle link the slot starts now, so unused time is not saved up for a burst.
    const auto start = std::max (std::chrono::steady_clock::now(), linkFreeAt);
    // Computed in double because bytes * 1e9 would overflow a signed 64-bit integer above about
    // 9.2 GB. The rate must be above 0, as it divides.
    linkFreeAt = start + std::chrono::nanoseconds ((long long) ((double) bytes * 1e9 / (double) bytesPerSecond));
    // The slot is booked before the wait releases the lock, so the transfers keep the order in
    // which they took it. The wait ends at the start of the slot, not at its end.
    return ! waitCondition.wait_until (g, start, [this] { return stopping; });
}

bool Server::Impl::holdAt (const std::string& gate)
{
    std::unique_lock<std::mutex> g (waitLock);
    // Creates the gate, closed, on first use. The reference stays valid while the wait releases
    // the lock, since a std::map does not move its elements when others are added.
    auto& state = gates[gate];
    ++state.held;
    // Wakes awaitHeld(), which may be waiting for this very count.
    waitCondition.notify_all();
    // The predicate is tested before sleeping, so a gate that is already open holds nobody.
    waitCondition.wait (g, [&] { return stopping || state.open; });
    --state.held;
    return ! stopping;
}

void Server::Impl::openGate (const std::string& gate)
{
    {
        std::lock_guard<std::mutex> g (waitLock);
        // A gate that nobody has reached yet is created open, so an early call is remembered.
        gates[gate].open = true;
    }

    // Waits of different kinds share the one condition variable, so all must wake and test their
    // own predicate; a single notification could go to the wrong one.
    waitCondition.notify_all();
}

int Server::Impl::heldAt (const std::string& gate)
{
    std::lock_guard<std::mutex> g (waitLock);
    // find() and not [], so that asking about a gate does not create it.
    auto it = gates.find (gate);
    return it == gates.end() ? 0 : it->second.held;
}

bool Server::Impl::awaitHeld (const std::string& gate, int count, int timeoutMs)
{
    std::unique_lock<std::mutex> g (waitLock);
    auto& state = gates[gate];
    waitCondition.wait_for (g, std::chrono::milliseconds (std::max (0, timeoutMs)),
                            [&] { return stopping || state.held >= count; });
    // The count is tested again because the wait also ends when the server stops. A count of 0 or
    // less is reached at once.
    return state.held >= count;
}

std::optional<Fault> Server::Impl::takeFault (const std::string& path)
{
    std::lock_guard<std::mutex> g (stateLock);
    // Keeps the longest prefix that matches: with faults on "/a" and "/a/b", the path "/a/b/c"
    // takes the one on "/a/b".
    auto best = faults.end();

    for (auto it = faults.begin(); it != faults.end(); ++it)
        if (startsWith (path, it->first) && (best == faults.end() || it->first.size() > best->first.size()))
            best = it;

    if (best == faults.end())
        return std::nullopt;

    // Copied first, because the entry may be erased just below and the caller uses the fault
    // without the lock.
    Fault f = best->second;

    // A count of 2 drops to 1 on the first match and to 0 on the second, which erases the entry.
    // The default of -1 fails the first test and is never counted down.
    if (best->second.count > 0 && --best->second.count == 0)
        faults.erase (best);

    return f;
}

void Server::Impl::record (const httplib::Request& req)
{
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.body = req.body;
    r.remotePort = req.remote_port;

    for (const auto& h : req.headers)
    {
        // httplib files the peer's addresses among the headers; they were not sent.
        if (h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT" || h.first == "LOCAL_ADDR" || h.first == "LOCAL_PORT")
            continue;

        r.headers.emplace_back (h.first, h.second);
    }

    // The request was copied before this point, so a large body does not keep other threads
    // waiting for the lock.
    std::lock_guard<std::mutex> g (stateLock);
    recorded.push_back (std::move (r));

    while (recorded.size() > maxRecordedRequests)
        recorded.pop_front();
}

void Server::Impl::setFault (const std::string& pathPrefix, Fault fault)
{
    std::lock_guard<std::mutex> g (stateLock);
    // Replaces the fault already set for the same prefix, along with what was left of its count.
    faults[pathPrefix] = std::move (fault);
}

void Server::Impl::clearFaults()
{
    std::lock_guard<std::mutex> g (stateLock);
    faults.clear();
}

void Server::Impl::clearRequests()
{
    std::lock_guard<std::mutex> g (stateLock);
    recorded.clear();
}

// Each branch tests path and method together, so a known path with another method ends in the 404
// at the bottom.
bool Server::Impl::handleControl (const httplib::Request& req, httplib::Response& res)
{
    auto reply = [&res] (const Answer& a)
    {
        a.applyTo (res);
        return true;
    };

    if (req.path == "/_test/faults" && req.method == "POST")
    {
        const auto j = nlohmann::json::parse (req.body, nullptr, false);
        Fault fault;
        std::string reason;

        if (j.is_discarded() || ! j.is_object() || ! j.contains ("path") || ! j["path"].is_string())
            return reply (Answer::detail (400, "expected {\"path\": ..., \"kind\": ...}"));

        if (! wire::faultFromJson (j, fault, reason))
            return reply (Answer::detail (400, reason));

        setFault (j["path"].get<std::string>(), std::move (fault));
        return reply (Answer::json (200, { { "ok", true } }));
    }

    if (req.path == "/_test/gates/open" && req.method == "POST")
    {
        const auto j = nlohmann::json::parse (req.body, nullptr, false);

        if (j.is_discarded() || ! j.is_object() || ! j.contains ("gate") || ! j["gate"].is_string())
            return reply (Answer::detail (400, "expected {\"gate\": ...}"));

        openGate (j["gate"].get<std::string>());
        return reply (Answer::json (200, { { "ok", true } }));
    }

    // Waits (up to "timeout_ms", default 30 s) until "count" answers (default 1) are held at the gate.
    if (req.path == "/_test/gates/await" && req.method == "POST")
    {
        const auto j = nlohmann::json::parse (req.body, nullptr, false);

        if (j.is_discarded() || ! j.is_object() || ! j.contains ("gate") || ! j["gate"].is_string())
            return reply (Answer::detail (400, "expected {\"gate\": ...}"));

        const int count = j.contains ("count") && j["count"].is_number_integer() ? j["count"].get<int>() : 1;
        const int timeoutMs = j.contains ("timeout_ms") && j["timeout_ms"].is_number_integer() ? j["timeout_ms"].get<int>() : 30000;
        const auto gate = j["gate"].get<std::string>();
        // Keeps this request's worker thread busy until the count is reached, the time is up or
        // the server stops.
        const bool held = awaitHeld (gate, count, timeoutMs);
        // "held" is read again after the wait and may differ from the count that ended it;
        // "reached" tells how the wait itself came out.
        return reply (Answer::json (200, { { "held", heldAt (gate) }, { "reached", held } }));
    }

    if (req.path == "/_test/faults/clear" && req.method == "POST")
    {
        clearFaults();
        return reply (Answer::json (200, { { "ok", true } }));
    }

    if (req.path == "/_test/requests" && req.method == "GET")
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();

        {
            // Held only while the record is turned into JSON; writing that out as text happens
            // after the block.
            std::lock_guard<std::mutex> g (stateLock);

            for (const auto& r : recorded)
                list.push_back (wire::requestToJson (r));
        }

        nlohmann::ordered_json j;
        j["requests"] = std::move (list);
        return reply (Answer::json (200, j));
    }

    if (req.path == "/_test/served" && req.method == "GET")
        return reply (Answer::json (200, { { "file_bytes", fileBytesSent.load() }, { "file_requests", fileRequests.load() } }));

    if (req.path == "/_test/requests/clear" && req.method == "POST")
    {
        clearRequests();
        return reply (Answer::json (200, { { "ok", true } }));
    }

    return reply (Answer::detail (404, "Não encontrado."));
}

void Server::Impl::handle (const httplib::Request& req, httplib::Response& res)
{
    // Control calls leave before record() and takeFault(), so they stay out of the record, and a
    // fault on "/" cannot block the call that clears it. Without testControls the prefix is a path
    // like any other.
    if (options.testControls && startsWith (req.path, controlPrefix))
    {
        handleControl (req, res);
        return;
    }

    // Comes before the faults, so a request that is then held or refused still shows in the
    // record.
    if (options.recordRequests)
        record (req);

    // Called once per request, because each call may use up one of the fault's counts.
    const auto fault = takeFault (req.path);

    // A replaced answer skips route(), so the request has none of its usual effects.
    if (fault && wire::emitReplacement (res, *fault))
        return;

    // The delay comes before route(), so the answer reflects the state when the gate opens, not
    // when the request came in. holdAt() runs only for this kind and returns false only when the
    // server is stopping.
    if (fault && fault->kind == Fault::Kind::delay
        && ! holdAt (fault->gate))
    {
        Answer::detail (503, "O serviço está parando.").applyTo (res);
        return;
    }

    wire::emit (*this, req, res, route (req, fault), fault);
}

//==============================================================================
Server::Server (Options options)
    : impl (std::make_unique<Impl> (std::move (options)))
{
}

Server::~Server()
{
    // The accept thread must be joined before impl goes: destroying a std::thread that is still
    // joinable ends the program.
    stop();
}

bool Server::start()                 { return impl->start(); }
void Server::stop()                  { impl->stop(); }
bool Server::isRunning() const       { return impl->running; }
int Server::port() const             { return impl->boundPort; }
std::string Server::baseUrl() const  { return impl->base(); }

std::string Server::lastError() const
{
    std::lock_guard<std::mutex> g (impl->stateLock);
    return impl->error;
}

void Server::setFault (const std::string& pathPrefix, Fault fault)  { impl->setFault (pathPrefix, std::move (fault)); }
void Server::openGate (const std::string& gate)                     { impl->openGate (gate); }
int Server::heldAt (const std::string& gate) const                  { return impl->heldAt (gate); }
bool Server::awaitHeld (const std::string& gate, int count, int timeoutMs) const { return impl->awaitHeld (gate, count, timeoutMs); }
void Server::clearFaults()                                          { impl->clearFaults(); }

std::vector<RecordedRequest> Server::requests() const
{
    std::lock_guard<std::mutex> g (impl->stateLock);
    // A copy made under the lock, so later requests do not change what the caller holds.
    return { impl->recorded.begin(), impl->recorded.end() };
}

void Server::clearRequests()                                        { impl->clearRequests(); }
long long Server::fileBytesSent() const                             { return impl->fileBytesSent.load(); }
long long Server::fileRequests() const                              { return impl->fileRequests.load(); }

} // namespace storeservice
