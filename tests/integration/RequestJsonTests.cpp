/*
 * Sends requests to servers inside the test process and checks the status, the parsed JSON and the
 * error text that come back. LocalService plays the store, with faults to bend its answers, while
 * RawServer serves the cases that need exact bytes or a malformed reply. Both record what reached
 * them, so the tests can also prove what was not sent. Most go through requestJson; the redirect
 * tests add http::Stream and http::fetch, which share the same hop rules. A status of 0 means that
 * no valid HTTP status arrived, and a status of 200 can still come with an error.
 */
#include "IntegrationSupport.h"
#include "common/TestSupport.h"

#include "store/ApiClient.h"
#include "store/DataFolders.h"
#include "store/Http.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using integration::LocalService;
using integration::RawServer;
using storeservice::Fault;

namespace
{
    // The exact text expected when the connection fails or is lost, whether or not a status had
    // already arrived.
    const juce::String noConnection = utf8 ("Sem conexão com o servidor. Verifique a internet.");

    // What the parsed answer turned out to be. A number or a string counts as none, so none alone
    // does not prove that the value is void.
    enum class Json { none, object, array };

    Json kindOf (const juce::var& v)
    {
        return v.isArray() ? Json::array : v.isObject() ? Json::object : Json::none;
    }

    // Gives "[[[]]]" for 3. The text is well-formed JSON at whatever depth, so when it is turned
    // down the depth is the reason.
    std::string nestedArrays (int levels)
    {
        return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
    }

    // Puts a complete reply together and works out Content-Length from the body, for instance 2
    // for "{}". The headers must be empty or end each line with "\r\n", since Content-Length is
    // joined straight on to them.
    std::string httpReply (const std::string& statusLine, const std::string& headers, const std::string& body)
    {
        return statusLine + "\r\n" + headers + "Content-Length: " + std::to_string (body.size())
             + "\r\nConnection: close\r\n\r\n" + body;
    }
}

// Every answer shape the service can give, through the one request function.
TEST (RequestJson, FailureHandlingTable)
{
    LocalService service;

    // A row without a fault gets the service's ordinary answer. The other fields are what
    // requestJson must then return.
    struct Row
    {
        const char* what;
        std::optional<Fault> fault;
        int status;
        Json json;
        juce::String error;
    };

    const auto detail = utf8 ("Não foi possível: conta bloqueada");

    // The error is the detail when that is a non-empty string in an object that could be parsed;
    // otherwise it names the status. A 200 or 204 without usable JSON is no error by itself, but
    // an answer over the size limit is, even with status 200. In the last two rows the status had
    // arrived before the connection was lost, so 200 stands next to the no-connection text.
    // Nesting of 100000 levels is given up as unparsed, which also loses a detail that stands
    // before it.
    const Row rows[] = {
        { "plain success",              std::nullopt,                                    200, Json::object, {} },
        { "string detail",              Fault::withDetail (403, detail.toStdString()),   403, Json::object, detail },
        { "empty detail",               Fault::withDetail (400, ""),                     400, Json::object, "Erro do servidor (400)" },
        { "no body",                    Fault::withStatus (500),                         500, Json::none,   "Erro do servidor (500)" },
        { "HTML error page",            Fault::withBody (502, "<html><body>Bad gateway</body></html>", "text/html"),
                                                                                         502, Json::none,   "Erro do servidor (502)" },
        { "JSON that is not an object", Fault::withBody (400, "[\"detail\", \"x\"]", "application/json"),
                                                                                         400, Json::array,  "Erro do servidor (400)" },
        { "detail is a list",           Fault::withDetailList (422),                     422, Json::object, "Erro do servidor (422)" },
        { "detail is a number",         Fault::withBody (409, "{\"detail\": 5}", "application/json"),
                                                                                         409, Json::object, "Erro do servidor (409)" },
        { "200 with HTML",              Fault::html (200),                               200, Json::none,   {} },
        { "204 without a body",         Fault::withStatus (204),                         204, Json::none,   {} },
        { "3xx without a Location",     Fault::withBody (302, "{\"moved\": true}", "application/json"),
                                                                                         302, Json::object, "Erro do servidor (302)" },
        { "deep nesting, success",      Fault::withBody (200, nestedArrays (100000), "application/json"),
                                                                                         200, Json::none,   {} },
        { "deep nesting hides detail",  Fault::withBody (500, "{\"detail\": \"x\", \"a\": " + nestedArrays (100000) + "}",
                                                         "application/json"),
                                                                                         500, Json::none,   "Erro do servidor (500)" },
        { "large but within the limit", Fault::huge (6 * 1024 * 1024),                   200, Json::object, {} },
        { "too large, with a length",   Fault::huge (maximumAnswerBytes + 1),            200, Json::none,   "Erro do servidor (200)" },
        { "too large, chunked",         Fault::huge (maximumAnswerBytes + 1, true),      200, Json::none,   "Erro do servidor (200)" },
        { "body cut short",             Fault::cutShort(),                               200, Json::none,   noConnection },
        { "connection dropped",         Fault::dropped(),                                200, Json::none,   noConnection },
    };

    for (auto& row : rows)
    {
        // Clearing first gives each row just its own fault, so the rows do not depend on their
        // order.
        service.server().clearFaults();

        if (row.fault)
            service.server().setFault ("/api/catalog", *row.fault);

        const auto r = requestJson (service.url ("/api/catalog"), {}, {});

        EXPECT_EQ (r.status, row.status) << row.what;
        EXPECT_EQ (kindOf (r.json), row.json) << row.what;
        EXPECT_EQ (r.error, row.error) << row.what;
    }
}

// Four addresses that must fail before an HTTP exchange takes place: a closed port, two schemes
// that are not spoken and a line break in the URL. All look the same to the caller.
TEST (RequestJson, WithoutAConnectionTheStatusIsZero)
{
    LocalService service;
    juce::StringArray urls { "http://127.0.0.1:" + juce::String (testing_support::closedLocalPort()) + "/api/catalog",
                             "file:///etc/hostname",                     // only http and https are spoken
                             "ftp://127.0.0.1/api/catalog",
                             service.url ("/api/catalog\r\nX-Injected: 1") };

    for (auto& url : urls)
    {
        const auto r = requestJson (url, {}, {});
        EXPECT_EQ (r.status, 0) << url;
        EXPECT_TRUE (r.json.isVoid()) << url;
        EXPECT_EQ (r.error, noConnection) << url;
    }

    // The address with the line break points at this service. An empty record shows that the
    // request was refused whole, not sent with the break taken out.
    EXPECT_TRUE (service.server().requests().empty());
}

TEST (RequestJson, AnAnswerWithoutAStatusLineIsStatusZero)
{
    // Plain JSON without a status line, a status of 000, and the greeting of another protocol.
    const std::string replies[] = { "{\"detail\": \"sem linha de estado\"}\n",
                                    "HTTP/1.1 000 Nada\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
                                    "SSH-2.0-OpenSSH_9.2\r\n" };

    for (auto& reply : replies)
    {
        RawServer raw ([&] (const std::string&) { return reply; });
        const auto r = requestJson (raw.base() + "/api/catalog", {}, {});

        EXPECT_EQ (r.status, 0) << reply;
        // Something did answer here, so the text differs from the no-connection one although the
        // status is 0 in both cases.
        EXPECT_EQ (r.error, "Erro do servidor (0)") << reply;
    }
}

TEST (RequestJson, FollowsThreeRedirectsAndKeepsALeftoverOne)
{
    // /hop/N sends the client to /hop/N-1; /hop/0 answers.
    RawServer raw ([] (const std::string& request)
    {
        // The path starts after "GET ", which is four characters. For "GET /hop/3 HTTP/1.1" the
        // next space is at 10, so six characters are taken, "/hop/3", and the number after the
        // last slash is 3.
        const auto path = request.substr (4, request.find (' ', 4) - 4);
        const int n = std::stoi (path.substr (path.rfind ('/') + 1));

        if (n == 0)
            return httpReply ("HTTP/1.1 200 OK", "Content-Type: application/json\r\n", "{\"arrived\": true}");

        // Location carries a path without a host, so the client has to resolve it against the
        // address it just asked. The detail in the body is there to show whether it leaks into the
        // error.
        return httpReply ("HTTP/1.1 302 Found", "Location: /hop/" + std::to_string (n - 1) + "\r\n",
                          "{\"detail\": \"moved\"}");
    });

    const auto followed = requestJson (raw.base() + "/hop/3", {}, {});
    EXPECT_EQ (followed.status, 200);
    EXPECT_TRUE ((bool) followed.json["arrived"]);
    EXPECT_TRUE (followed.error.isEmpty());
    // The requests for hops 3, 2, 1 and 0.
    EXPECT_EQ (raw.requests().size(), 4u);

    // Hops 9, 8, 7 and 6 are asked for, and the 302 from hop 6 is the one left over. Its "moved"
    // detail is not used as the error text.
    const auto leftover = requestJson (raw.base() + "/hop/9", {}, {});
    EXPECT_EQ (leftover.status, 302);
    EXPECT_EQ (leftover.error, "Erro do servidor (302)") << "a redirect left standing is no answer";
    EXPECT_EQ (raw.requests().size(), 8u);      // the first request and three redirects, no more

    // The download's stream reads the same way: the answer after three hops, or the 3xx left over.
    http::Request request;
    request.url = raw.base() + "/hop/3";
    http::Stream arrived (request);
    ASSERT_TRUE (arrived.open());
    EXPECT_EQ (arrived.getStatus(), 200);
    // The length of {"arrived": true}. A redirect's body has 19 bytes, so 17 shows that the length
    // belongs to the last answer.
    EXPECT_EQ (arrived.getContentLength(), 17);

    request.url = raw.base() + "/hop/9";
    http::Stream stopped (request);
    ASSERT_TRUE (stopped.open());
    EXPECT_EQ (stopped.getStatus(), 302);
    char buffer[64];
    // The body of the leftover redirect is not handed out. The stream just ends, without an error,
    // so a caller has to look at the status to notice.
    EXPECT_EQ (stopped.read (buffer, sizeof (buffer)), 0);
    EXPECT_TRUE (stopped.isExhausted());
    EXPECT_FALSE (stopped.isError());
}

// A request with a body becomes a POST with a content type and a length, one without is a GET, and
// a token adds the Authorization line in both.
TEST (RequestJson, HeaderLinesAndMethodFollowBodyAndToken)
{
    RawServer raw ([] (const std::string&) { return httpReply ("HTTP/1.1 200 OK", {}, "{}"); });
    const auto host = "Host: 127.0.0.1:" + std::to_string (raw.port());

    (void) requestJson (raw.base() + "/api/catalog", {}, {});
    (void) requestJson (raw.base() + "/api/me", {}, "tok-123");
    (void) requestJson (raw.base() + "/api/auth/login", "{\"email\": \"a@b\"}", {});
    (void) requestJson (raw.base() + "/api/auth/login", "{}", "tok\r\nX-Injected: 1");

    // Each requestJson call returns before the next one starts, so the records stand in the order
    // of the calls.
    const auto requests = raw.requests();
    ASSERT_EQ (requests.size(), 4u);

    using Lines = std::vector<std::string>;
    const auto userAgent = std::string ("User-Agent: ZelvorLabsVessa/") + identity::version;

    // Comparing the whole list fixes the order of the lines as well, and fails on a header that
    // curl might add by itself.
    EXPECT_EQ (integration::headerLines (requests[0]),
               (Lines { "GET /api/catalog HTTP/1.1", host, userAgent, "Accept: application/json" }));

    EXPECT_EQ (integration::headerLines (requests[1]),
               (Lines { "GET /api/me HTTP/1.1", host, userAgent, "Accept: application/json",
                        "Authorization: Bearer tok-123" }));

    // The 16 is the byte count of {"email": "a@b"}.
    EXPECT_EQ (integration::headerLines (requests[2]),
               (Lines { "POST /api/auth/login HTTP/1.1", host, userAgent,
                        "Accept: application/json", "Content-Type: application/json", "Content-Length: 16" }));
    // The body begins after the empty line, four characters past the start of "\r\n\r\n".
    EXPECT_EQ (requests[2].substr (requests[2].find ("\r\n\r\n") + 4), "{\"email\": \"a@b\"}");

    // A line break in the token cannot add a header of its own.
    EXPECT_EQ (integration::headerLines (requests[3]),
               (Lines { "POST /api/auth/login HTTP/1.1", host, userAgent,
                        "Accept: application/json", "Content-Type: application/json",
                        "Authorization: Bearer tokX-Injected: 1", "Content-Length: 2" }));
}

// The address goes out as it was given: a doubled slash stays doubled and one at the end is kept.
// Whoever joins server and path must therefore supply exactly one slash.
TEST (RequestJson, AddsNoSeparatorBetweenServerAndPath)
{
    RawServer raw ([] (const std::string&) { return httpReply ("HTTP/1.1 200 OK", {}, "{}"); });

    (void) requestJson (raw.base() + "/" + "/api/catalog", {}, {});
    (void) requestJson (raw.base() + "/api/catalog/", {}, {});

    const auto requests = raw.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (integration::headerLines (requests[0])[0], "GET //api/catalog HTTP/1.1");
    EXPECT_EQ (integration::headerLines (requests[1])[0], "GET /api/catalog/ HTTP/1.1");
}

TEST (RequestJson, TokenIsNotCarriedToAnotherHostOnRedirect)
{
    // The service and the target string come before the raw server because its reply reads the
    // string by reference from another thread, and so must not outlive it.
    LocalService service;
    const auto target = service.url ("/api/me");

    RawServer raw ([&] (const std::string&)
    {
        // The target has the same address but another port. The redirect is followed, and the
        // token still has to stay behind.
        return httpReply ("HTTP/1.1 307 Temporary Redirect", "Location: " + target.toStdString() + "\r\n", {});
    });

    const auto r = requestJson (raw.base() + "/api/me", {}, "secret-token");

    ASSERT_EQ (service.requestsTo ("/api/me").size(), 1u);
    // This is the real proof. The service does not know the token, so the 401 below would come
    // with or without the header.
    EXPECT_FALSE (service.requestsTo ("/api/me")[0].hasHeader ("Authorization"));
    EXPECT_EQ (r.status, 401);
}

TEST (RequestJson, RedirectsToAnotherHostAreFollowedOnlyForDownloads)
{
    LocalService service, cdn;
    const auto elsewhere = "http://localhost:" + juce::String (cdn.server().port()) + "/api/catalog";
    service.server().setFault ("/api/catalog", Fault::redirect (302, elsewhere.toStdString()));

    // The service's API stays on its host...
    const auto api = requestJson (service.url ("/api/catalog"), {}, "secret-token");
    EXPECT_EQ (api.status, 302);
    EXPECT_EQ (api.error, "Erro do servidor (302)");
    // The second service got nothing, so the redirect was not merely hidden from the caller after
    // being followed.
    EXPECT_TRUE (cdn.requestsTo ("/api/catalog").empty());

    http::Request request;
    request.url = service.url ("/api/catalog");
    http::Stream refused (request);
    ASSERT_TRUE (refused.open());
    EXPECT_EQ (refused.getStatus(), 302);
    char buffer[64];
    EXPECT_EQ (refused.read (buffer, sizeof (buffer)), 0);
    EXPECT_TRUE (refused.isExhausted());
    EXPECT_TRUE (cdn.requestsTo ("/api/catalog").empty());

    // ... while a package or picture may come from a CDN.
    request.redirects = http::Redirects::anyHost;
    // The same request as before, with just its redirect rule changed, now ends at the second
    // service.
    const auto fetched = http::fetch (request, 1 << 20);
    EXPECT_EQ (fetched.status, 200);
    EXPECT_EQ (cdn.requestsTo ("/api/catalog").size(), 1u);

    http::Stream followed (request);
    ASSERT_TRUE (followed.open());
    EXPECT_EQ (followed.getStatus(), 200);
    // The counts add up: one request from the fetch above and one from this stream.
    EXPECT_EQ (cdn.requestsTo ("/api/catalog").size(), 2u);
}

TEST (RequestJson, SelfSignedCertificateIsRefusedAsNoConnection)
{
    integration::TempFolder folder;
    juce::File certificate, key;
    ASSERT_TRUE (integration::makeSelfSignedCertificate (folder.get(), certificate, key));

    storeservice::Options tls;
    tls.certFile = certificate.getFullPathName().toStdString();
    tls.keyFile = key.getFullPathName().toStdString();
    LocalService service (tls);
    // Makes sure that TLS is really in use; over plain HTTP the request would not touch the
    // certificate.
    ASSERT_TRUE (service.base().startsWith ("https://"));

    const auto r = requestJson (service.url ("/api/catalog"), {}, {});
    EXPECT_EQ (r.status, 0);
    EXPECT_TRUE (r.json.isVoid());
    EXPECT_EQ (r.error, noConnection);
    // The handshake fails before a request is sent, so the service has nothing to record.
    EXPECT_TRUE (service.server().requests().empty());
}

TEST (RequestJson, TheLogTellsApartWhyThereWasNoConnection)
{
    // The test reads the log file, so it takes a home of its own before the first request writes
    // there.
    testing_support::ScopedTestHome home;
    const auto log = [] { return sharedDataFolder().getChildFile ("vessa.log").loadFileAsString(); };

    integration::TempFolder folder;
    juce::File certificate, key;
    ASSERT_TRUE (integration::makeSelfSignedCertificate (folder.get(), certificate, key));

    storeservice::Options tls;
    tls.certFile = certificate.getFullPathName().toStdString();
    tls.keyFile = key.getFullPathName().toStdString();
    LocalService service (tls);

    const auto downAddress = "http://127.0.0.1:" + juce::String (testing_support::closedLocalPort()) + "/api/catalog";

    struct Row { juce::String url, logged; const char* reason; };
    // The second row's text goes on with ": " right after the path, so a query left in the log
    // would break the match. Names under .invalid are reserved and never resolve, and "resolv" is
    // enough to recognise libcurl's message for that.
    const Row rows[] = {
        { service.url ("/api/catalog"), service.url ("/api/catalog"), "(certificado: self-signed certificate)" },
        { "http://nohost.invalid/api/catalog?token=segredo", "http://nohost.invalid/api/catalog: ", "resolv" },
        { downAddress, downAddress, "Couldn't connect to server" },
    };

    juce::StringArray lines;

    for (auto& row : rows)
    {
        // The log grows from row to row. Remembering its length lets the test cut out just what
        // this request added.
        const auto before = log().length();
        const auto r = requestJson (row.url, {}, {});
        EXPECT_EQ (r.error, noConnection) << row.url;

        // One line for the request, with its address and libcurl's own reason.
        const auto line = log().substring (before).trim();
        EXPECT_TRUE (line.contains (utf8 ("falha de conexão ") + row.logged)) << line;
        EXPECT_TRUE (line.containsIgnoreCase (row.reason)) << line;
        EXPECT_FALSE (line.contains ("segredo")) << line;
        // The text was trimmed before, so a break found here means that more than one line was
        // written.
        EXPECT_FALSE (line.containsChar ('\n')) << line;
        // Keeps what follows the first colon and space. The colons in an address have no space
        // after them, so they do not count.
        lines.add (line.fromFirstOccurrenceOf (": ", false, false));
    }

    // With the addresses cut off, the lines can differ only through their reasons.
    EXPECT_NE (lines[0], lines[1]);
    EXPECT_NE (lines[1], lines[2]);
    EXPECT_NE (lines[0], lines[2]);
}

// What the session relies on from the service itself.
TEST (RequestJson, ServiceAnswers401WithDetailForWrongPasswordAndUnknownToken)
{
    LocalService service;
    const auto token = service.registerAccount ("Ana", "ana@example.com", "correct horse");
    // An empty token would make the last part of this test fail for the wrong reason.
    ASSERT_TRUE (token.isNotEmpty());

    const auto wrong = requestJson (service.url ("/api/auth/login"),
                                    "{\"email\": \"ana@example.com\", \"password\": \"wrong horse\"}", {});
    EXPECT_EQ (wrong.status, 401);
    EXPECT_TRUE (wrong.json["detail"].isString());
    // The user sees the service's own words, not the generic text with the status number.
    EXPECT_EQ (wrong.error, wrong.json["detail"].toString());
    EXPECT_TRUE (wrong.error.isNotEmpty());

    const auto unknown = requestJson (service.url ("/api/me"), {}, "not-a-token");
    EXPECT_EQ (unknown.status, 401);

    // The same address as the request before with a token the service issued, so the token alone
    // makes the difference.
    const auto me = requestJson (service.url ("/api/me"), {}, token);
    EXPECT_EQ (me.status, 200);
    EXPECT_EQ (me.json["user"]["name"].toString(), "Ana");
}
