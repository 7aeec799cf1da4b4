/*
 * Checks the faults that the service can be told to produce, so that client tests can rely on
 * them. A test sets a fault for a path prefix, sends a request and looks at what arrives: a
 * changed status, body or ticket, an answer held at a gate, or a connection that ends early.
 * rawExchange and the Connection class work on raw bytes where the way a reply stops matters; the
 * fixture's get and client serve the rest. Faults can also be set over HTTP under /_test, which
 * needs a service started with testControls. Further tests cover the request record and stopping
 * the service during a hold.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace storeservice::test
{

using Json = nlohmann::json;

namespace
{
    // Asks the service to close after the answer, so a reader can take the end of the connection
    // as the end of the reply. extra is placed before the blank line that ends the headers, so
    // each header in it must bring its own \r\n.
    std::string getRequest (const std::string& path, const std::string& extra = {})
    {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
    }

    /** A connection that sends a request and lets the test read at its own pace. */
    class Connection
    {
    public:
        explicit Connection (int port)
        {
            fd = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons (uint16_t (port));
            addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            connected = ::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
        }

        // The object owns its socket. Tests share it by reference or pointer, since a copy would
        // close the same descriptor a second time.
        ~Connection() { ::close (fd); }

        // MSG_NOSIGNAL turns writing to a closed connection into an error; otherwise SIGPIPE could
        // end the whole test program.
        void send (const std::string& text) { ::send (fd, text.data(), text.size(), MSG_NOSIGNAL); }

        /** Reads whatever arrives within ms; false when nothing did. */
        bool readFor (int ms)
        {
            // Compared at the end to tell whether this call added bytes, since received keeps
            // growing over several calls.
            const auto before = received.size();
            pollfd p { fd, POLLIN, 0 };

            while (::poll (&p, 1, ms) > 0)
            {
                char buffer[65536];
                const ssize_t n = ::recv (fd, buffer, sizeof (buffer), 0);

                // 0 is an orderly close and a negative value an error. Both end the reading here,
                // so a test that must tell them apart has to call recv itself.
                if (n <= 0)
                    break;

                received.append (buffer, size_t (n));
                // The full wait applies to the first bytes; after that only what is already there
                // is collected. A loop such as while (readFor (5000)) {} therefore runs until the
                // connection ends or stays silent for five seconds.
                ms = 0;
            }

            return received.size() > before;
        }

        int fd = -1;
        bool connected = false;
        std::string received;
    };
}

class FaultTest : public ServiceTest {};

TEST_F (FaultTest, StatusFaultsWithAndWithoutADetail)
{
    server->setFault ("/api/catalog", Fault::withDetail (503, "Manutenção programada."));
    auto reply = rawExchange (server->port(), getRequest ("/api/catalog"));
    EXPECT_EQ (reply.status, 503);
    EXPECT_EQ (Json::parse (reply.body)["detail"], "Manutenção programada.");

    server->setFault ("/api/catalog", Fault::withStatus (500));
    reply = rawExchange (server->port(), getRequest ("/api/catalog"));
    EXPECT_EQ (reply.status, 500);
    EXPECT_EQ (reply.body, "");

    // The fault is set on the prefix "/api/auth/", so it also applies to the register request
    // below.
    server->setFault ("/api/auth/", Fault::withDetailList (422));
    reply = rawExchange (server->port(), "POST /api/auth/register HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                         "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ (reply.status, 422);
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
    const auto j = Json::parse (reply.body, nullptr, false);
    ASSERT_TRUE (j["detail"].is_array()) << reply.body;
    EXPECT_TRUE (j["detail"][0]["msg"].is_string());
}

TEST_F (FaultTest, AnHtmlBodyComesWithItsContentType)
{
    // The awkward case for a client: the status says success, but the body is not JSON.
    server->setFault ("/api/me", Fault::html (200));
    auto reply = rawExchange (server->port(), getRequest ("/api/me"));
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.headers["content-type"].rfind ("text/html", 0), 0u);
    EXPECT_NE (reply.body.find ("<html>"), std::string::npos);
    EXPECT_TRUE (Json::parse (reply.body, nullptr, false).is_discarded());

    server->setFault ("/api/me", Fault::withBody (502, "<h1>Bad gateway</h1>", "text/html"));
    reply = rawExchange (server->port(), getRequest ("/api/me"));
    EXPECT_EQ (reply.status, 502);
    EXPECT_EQ (reply.body, "<h1>Bad gateway</h1>");
}

// A gate holds an answer until the test opens it, so what a client does meanwhile is
// seen by state, not by a guess at how long it takes.
TEST_F (FaultTest, AGateHoldsTheAnswerOrItsBodyUntilOpened)
{
    // headersFirst says whether the headers may arrive while the gate is closed. bodyBytes is the
    // expected body size; 0 means the answer is the catalogue, which is checked by its three
    // products instead.
    struct Case { const char* what; Fault fault; const char* path; bool headersFirst; size_t bodyBytes; };
    const Case cases[] = {
        { "held",               Fault::held ("a"),             "/api/catalog",                                   false, 0 },
        { "held after headers", Fault::heldAfterHeaders ("b"), "/files/zelvor-rack/2.1.0/ZelvorRack-2.1.0.sh",  true,  300000 },
    };

    for (const auto& c : cases)
    {
        server->setFault (c.path, c.fault);
        // Two connections wait at the same gate, to show that the service counts both and that one
        // opening releases both.
        Connection first (server->port()), second (server->port());
        first.send (getRequest (c.path));
        second.send (getRequest (c.path));

        // Must come before the reads: once both requests are known to be held, an absent answer
        // means it is being withheld and not merely late.
        ASSERT_TRUE (server->awaitHeld (c.fault.gate, 2)) << c.what;
        EXPECT_EQ (server->heldAt (c.fault.gate), 2) << c.what;

        // While held, only the headers may have come (a held answer has nothing to send).
        first.readFor (c.headersFirst ? 5000 : 0);
        const auto headerEnd = first.received.find ("\r\n\r\n");
        EXPECT_EQ (headerEnd != std::string::npos, c.headersFirst) << c.what;

        if (c.headersFirst)
        {
            // The four characters of the blank line are the last ones received, so not one byte of
            // the body has come.
            EXPECT_EQ (first.received.size(), headerEnd + 4) << c.what;
        }

        server->openGate (c.fault.gate);

        for (auto* connection : { &first, &second })
        {
            while (connection->readFor (5000)) {}
            RawReply reply;
            // The reply was collected piece by piece, so it is handed to parseReply here instead
            // of coming from rawExchange.
            reply.bytes = connection->received;
            parseReply (reply);
            EXPECT_EQ (reply.status, 200) << c.what;

            if (c.bodyBytes > 0)
            {
                EXPECT_EQ (reply.body.size(), c.bodyBytes) << c.what;
            }
            else
            {
                EXPECT_EQ (Json::parse (reply.body)["products"].size(), 3u) << c.what;
            }
        }

        // An open gate lets later answers through at once.
        EXPECT_EQ (rawExchange (server->port(), getRequest (c.path)).status, 200) << c.what;
        EXPECT_EQ (server->heldAt (c.fault.gate), 0) << c.what;
    }
}

TEST_F (FaultTest, GatesOverHttpAndStopOpensNone)
{
    Options o;
    // Starts the service again with the /_test addresses switched on; ports and connections are
    // taken after this.
    o.testControls = true;
    startService (o);

    // A hold ends at a gate, never after a time.
    for (const char* kind : { "delay", "stall" })
    {
        // Builds, for example, {"path": "/api/catalog", "millis": 500, "kind": "delay"}. It has a
        // time and no gate, and must be refused.
        const auto timed = std::string (R"({"path": "/api/catalog", "millis": 500, "kind": ")") + kind + "\"}";
        EXPECT_EQ (client().Post ("/_test/faults", timed, "application/json")->status, 400) << kind;
    }

    ASSERT_EQ (client().Post ("/_test/faults", R"({"path": "/api/catalog", "kind": "delay", "gate": "g"})", "application/json")->status, 200);
    Connection c (server->port());
    c.send (getRequest ("/api/catalog"));

    // Waits until the request on c is really held. Without this, stop() further down could come
    // before the request and prove nothing.
    auto reached = parse (client().Post ("/_test/gates/await", R"({"gate": "g", "timeout_ms": 30000})", "application/json"));
    EXPECT_EQ (reached["reached"], true);
    EXPECT_EQ (reached["held"], 1);

    // Nobody held at another gate: the wait ends at its bound, saying so.
    auto missed = parse (client().Post ("/_test/gates/await", R"({"gate": "other", "timeout_ms": 10})", "application/json"));
    EXPECT_EQ (missed["reached"], false);
    // The body says "name" where the gate is expected under "gate". The 400 also means that g
    // stays closed for the stop below.
    EXPECT_EQ (client().Post ("/_test/gates/open", R"({"name": "g"})", "application/json")->status, 400);

    // Stopping ends the hold without the normal answer.
    server->stop();
    // Reads what is left until the connection ends, so that the check below sees everything that
    // was sent.
    while (c.readFor (1000)) {}
    EXPECT_EQ (c.received.find ("products"), std::string::npos);
}

TEST_F (FaultTest, ACutShortBodyEndsWithAnOrderlyCloseBeforeItsLength)
{
    for (const std::string path : { "/files/zelvor-rack/2.1.0/ZelvorRack-2.1.0.sh", "/api/catalog" })
    {
        // With no number given, half of the body is sent: 150000 of the 300000 bytes for the file.
        // The Content-Length still announces the full size.
        server->setFault (path, Fault::cutShort());
        const auto reply = rawExchange (server->port(), getRequest (path));
        ASSERT_EQ (reply.status, 200) << path;

        const auto announced = std::stoul (reply.headers.at ("content-length"));
        EXPECT_GT (announced, 0u);
        EXPECT_EQ (reply.body.size(), announced / 2) << path;
        // Tells an orderly close from a reset, which is what the dropped fault in the next test
        // produces.
        EXPECT_TRUE (reply.endedByClose) << path;
    }

    // A number sets how many body bytes are sent, whatever the full length is.
    server->setFault ("/api/catalog", Fault::cutShort (10));
    EXPECT_EQ (rawExchange (server->port(), getRequest ("/api/catalog")).body.size(), 10u);
}

TEST_F (FaultTest, ADroppedConnectionEndsWithAReset)
{
    server->setFault ("/files/", Fault::dropped (100000));
    Connection c (server->port());
    ASSERT_TRUE (c.connected);
    c.send (getRequest ("/files/zelvor-rack/2.1.0/ZelvorRack-2.1.0.sh"));

    // Read until the connection ends, and see how it ends.
    int lastError = 0;
    bool orderly = false;

    // Reads by hand because Connection::readFor treats a close and an error alike. With nothing
    // arriving, 200 waits of 50 ms bound the loop to about ten seconds.
    for (int i = 0; i < 200 && lastError == 0 && ! orderly; ++i)
    {
        pollfd p { c.fd, POLLIN, 0 };

        if (::poll (&p, 1, 50) <= 0)
            continue;

        char buffer[65536];
        const ssize_t n = ::recv (c.fd, buffer, sizeof (buffer), 0);

        if (n > 0)
            c.received.append (buffer, size_t (n));
        else if (n == 0)
            orderly = true;
        else
            lastError = errno;
    }

    EXPECT_EQ (lastError, ECONNRESET);
    EXPECT_FALSE (orderly);

    RawReply reply;
    reply.bytes = c.received;
    parseReply (reply);
    EXPECT_EQ (reply.headers["content-length"], "300000");
    // An upper limit and not an exact count, because a reset can discard bytes that were sent but
    // not yet read.
    EXPECT_LE (reply.body.size(), 100000u);

    // The service itself carries on.
    server->clearFaults();
    EXPECT_EQ (get ("/files/zelvor-rack/2.1.0/ZelvorRack-2.1.0.sh")->body.size(), 300000u);
}

TEST_F (FaultTest, TicketFaultsChangeOnlyTheirField)
{
    const auto token = registerAndGetToken();
    // Taken before any fault is set, as the reference for the fields that must stay the same.
    const auto good = parse (get ("/api/download/zelvor-gate", token));

    server->setFault ("/api/download/", Fault::wrongDigest());
    auto t = parse (get ("/api/download/zelvor-gate", token));
    EXPECT_NE (t["sha256"], good["sha256"]);
    // The wrong digest still has the length of a real SHA-256 in hex, so a client can notice it
    // only by comparing it with the file.
    EXPECT_EQ (t["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ (t["size"], good["size"]);
    EXPECT_EQ (t["url"], good["url"]);

    server->setFault ("/api/download/", Fault::negativeSize());
    t = parse (get ("/api/download/zelvor-gate", token));
    EXPECT_EQ (t["size"], -1);
    EXPECT_EQ (t["sha256"], good["sha256"]);

    for (const std::string hostile : { "..", "a/b:c", "../../.bashrc" })
    {
        // The name is set in the ticket's "file" field alone; the url keeps pointing to the real
        // package.
        server->setFault ("/api/download/", Fault::hostileFile (hostile));
        t = parse (get ("/api/download/zelvor-gate", token));
        EXPECT_EQ (t["file"], hostile);
        EXPECT_EQ (t["url"], good["url"]) << "the file itself is still served from its real place";
    }

    // A ticket fault never hands a ticket to someone without a token.
    EXPECT_EQ (get ("/api/download/zelvor-gate")->status, 401);
}

TEST_F (FaultTest, AHugeBodyIsSentInFullWithOrWithoutALength)
{
    // 8 * 1048576 = 8388608 bytes.
    const int64_t size = 8 << 20;

    server->setFault ("/api/catalog", Fault::huge (size));
    auto r = get ("/api/catalog");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);
    EXPECT_EQ (r->get_header_value ("Content-Length"), std::to_string (size));
    EXPECT_EQ (int64_t (r->body.size()), size);
    EXPECT_FALSE (Json::parse (r->body, nullptr, false).is_discarded()) << "valid JSON, only too big";

    // The second argument leaves out the length and sends the body in chunks, so a client cannot
    // learn the size from the headers and has to count while reading.
    server->setFault ("/api/catalog", Fault::huge (size, true));
    r = get ("/api/catalog");
    ASSERT_TRUE (r);
    EXPECT_FALSE (r->has_header ("Content-Length"));
    EXPECT_EQ (r->get_header_value ("Transfer-Encoding"), "chunked");
    EXPECT_EQ (int64_t (r->body.size()), size);
}

TEST_F (FaultTest, TheLongestPrefixWinsAndACountRunsOut)
{
    server->setFault ("/api/", Fault::withStatus (500));
    // times (2) limits this fault to two answers. The request to /api/app/latest in between
    // matches only "/api/", so it does not use up one of them.
    server->setFault ("/api/catalog", Fault::withDetail (418, "bule").times (2));

    EXPECT_EQ (get ("/api/catalog")->status, 418);
    EXPECT_EQ (get ("/api/app/latest")->status, 500);
    EXPECT_EQ (get ("/api/catalog")->status, 418);
    EXPECT_EQ (get ("/api/catalog")->status, 500) << "the count is used up, the shorter prefix applies";

    server->clearFaults();
    EXPECT_EQ (get ("/api/catalog")->status, 200);
}

TEST_F (FaultTest, RequestsAreRecordedWithTheirHeadersAndBody)
{
    // Empties the record first, so that the count of two below covers just the requests of this
    // test.
    server->clearRequests();
    const std::string body = R"({"email":"x@example.com","password":"p"})";
    auto r = client().Post ("/api/auth/login",
                            { { "User-Agent", "ZelvorLabsVessa/1.0.1" }, { "Accept", "application/json" } },
                            body, "application/json");
    ASSERT_TRUE (r);
    // The reply is not looked at; the request is made for its record. The path is kept without the
    // query, and target is kept with it.
    get ("//api/catalog?x=1");

    const auto recorded = server->requests();
    ASSERT_EQ (recorded.size(), 2u);
    EXPECT_EQ (recorded[0].method, "POST");
    EXPECT_EQ (recorded[0].path, "/api/auth/login");
    EXPECT_EQ (recorded[0].body, body);
    // Sent as "User-Agent" and looked up in lower case: header names are matched without regard to
    // case.
    EXPECT_EQ (recorded[0].header ("user-agent"), "ZelvorLabsVessa/1.0.1");
    EXPECT_EQ (recorded[0].header ("Accept"), "application/json");
    EXPECT_EQ (recorded[0].header ("Content-Type"), "application/json");
    EXPECT_FALSE (recorded[0].hasHeader ("Authorization"));
    // The client sent no such header, so the record must not contain it either.
    EXPECT_FALSE (recorded[0].hasHeader ("REMOTE_ADDR"));

    EXPECT_EQ (recorded[1].method, "GET");
    EXPECT_EQ (recorded[1].path, "//api/catalog") << "a doubled slash is kept and not served";
    EXPECT_EQ (recorded[1].target, "//api/catalog?x=1");
    EXPECT_TRUE (recorded[1].body.empty());

    server->clearRequests();
    EXPECT_TRUE (server->requests().empty());
}

TEST_F (FaultTest, TheControlEndpointExistsOnlyWithTestControls)
{
    // client() is called anew on each use, so the same request can be tried before and after the
    // service is started again.
    auto setFault = [this]
    {
        return client().Post ("/_test/faults", R"({"path": "/api/catalog", "kind": "status", "status": 503, "detail": "fora"})",
                              "application/json");
    };

    ASSERT_EQ (setFault()->status, 404);
    // The refused call must not have set its fault: the catalogue still answers normally.
    EXPECT_EQ (get ("/api/catalog")->status, 200);

    Options o;
    o.testControls = true;
    startService (o);

    ASSERT_EQ (setFault()->status, 200);
    auto r = get ("/api/catalog");
    EXPECT_EQ (r->status, 503);
    EXPECT_EQ (parse (r)["detail"], "fora");

    auto list = parse (get ("/_test/requests"))["requests"];
    // The one entry is the catalogue request made after the restart. Neither the call that set the
    // fault nor the request from before the restart is in the list.
    ASSERT_EQ (list.size(), 1u) << "control calls are not recorded";
    EXPECT_EQ (list[0]["path"], "/api/catalog");
    EXPECT_TRUE (list[0]["headers"].is_array());

    EXPECT_EQ (client().Post ("/_test/faults", R"({"path": "/", "kind": "nonsense"})", "application/json")->status, 400);
    EXPECT_EQ (client().Post ("/_test/faults/clear", "", "application/json")->status, 200);
    EXPECT_EQ (get ("/api/catalog")->status, 200);
    EXPECT_EQ (client().Post ("/_test/requests/clear", "", "application/json")->status, 200);
    EXPECT_TRUE (parse (get ("/_test/requests"))["requests"].empty());
}

TEST_F (FaultTest, StopEndsAStallInProgress)
{
    server->setFault ("/files/", Fault::heldAfterHeaders ("never"));
    Connection c (server->port());
    c.send (getRequest ("/files/zelvor-rack/2.1.0/ZelvorRack-2.1.0.sh"));
    // Without this wait, stop() might run before the file request is held, and the test would pass
    // without a stall to end.
    ASSERT_TRUE (server->awaitHeld ("never"));

    server->stop();   // must come back although nobody opens the gate
    EXPECT_FALSE (server->isRunning());
    while (c.readFor (1000)) {}
    // Ending the hold by stopping must not let the file's contents through.
    EXPECT_EQ (c.received.find ("rrrr"), std::string::npos);
}

} // namespace storeservice::test
