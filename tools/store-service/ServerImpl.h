#pragma once

#include "Accounts.h"
#include "Catalogue.h"
#include "TufRepository.h"
#include "StoreService.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace storeservice
{

/** What a route produced, before any fault shapes how it goes on the wire. */
struct Answer
{
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::string filePath;   // set: the body is this file, streamed
    bool countsAsPackage = false; // its body bytes go into fileBytesSent (packages and their manifests)
    std::vector<std::pair<std::string, std::string>> headers;   // sent besides the content type

    static Answer json (int status, const nlohmann::ordered_json& value);
    static Answer detail (int status, const std::string& text);

    /** Puts the status and the in-memory body into the response. */
    void applyTo (httplib::Response& res) const;
};

/** The state behind a Server: options, accounts, catalogue, faults and the request record. */
class Server::Impl
{
public:
    explicit Impl (Options);

    bool start();
    void stop();

    // Called on httplib's worker threads.
    void handle (const httplib::Request& req, httplib::Response& res);

    /** Sleeps up to ms; false when the server is stopping meanwhile. */
    bool waitFor (int ms);

    /** Waits for the turn of `bytes` of package file on the one schedule all transfers share
        at this rate; false when the server is stopping meanwhile. */
    bool waitForLinkTurn (size_t bytes, long long bytesPerSecond);

    /** Waits until the gate is open; false when the server is stopping meanwhile. */
    bool holdAt (const std::string& gate);

    void openGate (const std::string& gate);
    int heldAt (const std::string& gate);
    bool awaitHeld (const std::string& gate, int count, int timeoutMs);

    // Shared by the Server's own calls and the control endpoint.
    void setFault (const std::string& pathPrefix, Fault fault);
    void clearFaults();
    void clearRequests();

    Options options;
    Accounts accounts;
    Catalogue catalogue;
    tufrepo::OnlineSigner tufSigner;

    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::atomic<int> boundPort { 0 };
    std::atomic<bool> running { false };

    mutable std::mutex stateLock;
    std::map<std::string, Fault> faults;
    std::deque<RecordedRequest> recorded;
    std::string error;

    std::mutex waitLock;
    std::condition_variable waitCondition;
    bool stopping = false;

    std::chrono::steady_clock::time_point linkFreeAt {}; // guarded by waitLock

    struct Gate { bool open = false; int held = 0; };
    std::map<std::string, Gate> gates;           // guarded by waitLock

    std::string base() const;

    /** The catalogue answer as last built: its digest, since when it reads so, and its
        compressed forms as asked for. Guarded by catalogueLock. */
    struct CatalogueVersion
    {
        std::string digest, etag, lastModified;
        std::time_t modifiedAt = 0;
        std::map<std::string, std::string> encoded;   // by Content-Encoding token
    };

    std::mutex catalogueLock;
    CatalogueVersion catalogueVersion;

    /** The compressed forms of delta manifests, by the manifest's digest and coding. */
    std::mutex manifestCodingsLock;
    std::map<std::string, std::string> manifestCodings;

    /** Body bytes of package files sent so far, and the file requests answered. */
    std::atomic<int64_t> fileBytesSent { 0 };
    std::atomic<int64_t> fileRequests { 0 };

private:
    std::optional<Fault> takeFault (const std::string& path);
    void record (const httplib::Request& req);
    bool handleControl (const httplib::Request& req, httplib::Response& res);
    bool seedDemoAccount (std::string& errorText);

    Answer route (const httplib::Request& req, const std::optional<Fault>& fault);
    Answer login (const httplib::Request& req);
    Answer registerAccount (const httplib::Request& req);
    Answer sessionFor (const Accounts::User& user);
    Answer me (const httplib::Request& req);
    Answer catalog (const httplib::Request& req);
    Answer appLatest();
    Answer ticket (const httplib::Request& req, const std::string& slug, const std::optional<Fault>& fault);
    Answer packageFile (const std::vector<std::string>& segments);
    Answer manifestFile (const httplib::Request& req, const std::vector<std::string>& segments);
    Answer banner (const httplib::Request& req, const std::vector<std::string>& segments);
    Answer tufFile (const std::vector<std::string>& segments);

    std::optional<Accounts::User> bearerUser (const httplib::Request& req);
};

namespace wire
{
    /** Puts an answer into the response, shaped by a transport fault if there is one. */
    void emit (Server::Impl& impl, const httplib::Request& req, httplib::Response& res,
               Answer answer, const std::optional<Fault>& fault);

    /** For faults that replace the answer entirely (status, body, huge); false for the others. */
    bool emitReplacement (httplib::Response& res, const Fault& fault);

    /** A fault from the control endpoint's JSON; false with a reason on bad input. */
    bool faultFromJson (const nlohmann::json& j, Fault& fault, std::string& reason);

    nlohmann::ordered_json requestToJson (const RecordedRequest& r);
}

} // namespace storeservice
