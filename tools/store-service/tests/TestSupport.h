#pragma once

#include "StoreService.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace storeservice::test
{

/** A temporary folder, removed with everything in it at the end of the test. */
class TempDir
{
public:
    TempDir();
    ~TempDir();

    const std::string& path() const { return dir; }
    std::string operator/ (const std::string& relative) const { return dir + "/" + relative; }

    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

private:
    std::string dir;
};

void writeFile (const std::string& path, const std::string& content);
std::string readFile (const std::string& path);
bool fileExists (const std::string& path);
std::string sha256 (const std::string& bytes);

/** Writes a small data folder: three products, one without a release, a client package and a banner. */
void writeSampleData (const std::string& dir);

/** Publishes a release folder for a slug. */
void publish (const std::string& dataDir, const std::string& slug, const std::string& version,
              const std::string& file, const std::string& content, const std::string& package = "zip");

/** Runs a program directly (no shell) with exactly this environment; its exit code, or -1. */
int runProgram (const std::vector<std::string>& argv, const std::vector<std::string>& environment);

/** What came back on a raw socket. */
struct RawReply
{
    std::string bytes;
    bool headersComplete = false;
    int status = 0;
    std::map<std::string, std::string> headers;   // names lower-cased
    std::string body;
    bool endedByReset = false;     // ECONNRESET rather than an orderly close
    bool endedByClose = false;     // orderly close (FIN)
};

/** Sends the text as is and reads until the peer closes or resets (or 10 s pass). */
RawReply rawExchange (int port, const std::string& request);

/** Splits received bytes into status, headers and body. */
void parseReply (RawReply& reply);

/** A running service on a sample data folder, and a client for it. */
class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Starts (or restarts) the service with these options on the sample data. */
    void startService (Options options = {});

    httplib::Client client();

    httplib::Result get (const std::string& path, const std::string& token = {});
    httplib::Result post (const std::string& path, const nlohmann::json& body);

    /** Registers an account and returns its token. */
    std::string registerAndGetToken (const std::string& email = "ana@example.com",
                                     const std::string& password = "correct horse");

    static nlohmann::json parse (const httplib::Result& r);

    TempDir data;
    std::unique_ptr<Server> server;
};

} // namespace storeservice::test
