/*
 * Supplies the tests with a throwaway data folder, sample products and releases, a raw socket
 * exchange and a fixture that runs the service. The fixture writes the sample data first and then
 * starts a Server on it; its requests go through a new client each time, aimed at the current
 * server's port. rawExchange bypasses the HTTP client and keeps the bytes as they came, which
 * parseReply then splits, so that broken or truncated answers can be examined too.
 */
#include "TestSupport.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace storeservice::test
{

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and afterwards pattern
    // holds the real name.
    std::string pattern = (fs::temp_directory_path() / "vessa-service-test-XXXXXX").string();

    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("mkdtemp failed");

    dir = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, which a destructor must not
    // do.
    fs::remove_all (dir, ec);
}

void writeFile (const std::string& path, const std::string& content)
{
    fs::create_directories (fs::path (path).parent_path());
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened reads as an empty string; use fileExists to tell the two apart.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists (const std::string& path)
{
    std::error_code ec;
    return fs::exists (path, ec);
}

std::string sha256 (const std::string& bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest (bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);

    static const char* digits = "0123456789abcdef";
    std::string hex;

    for (unsigned int i = 0; i < len; ++i)
    {
        // The high four bits come first: byte 0xAB becomes "ab". SHA-256's 32 bytes give 64
        // characters.
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }

    return hex;
}

void publish (const std::string& dataDir, const std::string& slug, const std::string& version,
              const std::string& file, const std::string& content, const std::string& package)
{
    // For example packages/zelvor-gate/1.0.0/ holds the zip and, beside it, the release.json that
    // names it.
    const auto folder = dataDir + "/packages/" + slug + "/" + version;
    writeFile (folder + "/" + file, content);

    nlohmann::json release;
    release["file"] = file;
    release["notes"] = "Notas da versão " + version;
    release["package"] = package;
    writeFile (folder + "/release.json", release.dump());
}

// The products differ on purpose-built edges: zelvor-rack names a banner file that is not written,
// and em-breve has neither banner nor release. vessa has a release but no entry in the catalog.
void writeSampleData (const std::string& dir)
{
    auto product = [] (const char* slug, const char* name, const char* kind, const char* banner)
    {
        nlohmann::ordered_json p;
        p["slug"] = slug;
        p["name"] = name;
        p["kind"] = kind;
        p["category"] = std::string (kind) == "plugin" ? "Dinâmica" : "";
        p["tagline"] = "Uma frase";
        p["description"] = "Um texto mais longo.";
        // A plugin's bundle gets a suffix, as in "ZelvorGate.vst3"; an application's is its plain
        // name.
        p["bundle"] = std::string (kind) == "plugin" ? std::string (name) + ".vst3" : std::string (name);
        p["install_args"] = "";
        p["banner"] = banner;
        return p;
    };

    nlohmann::ordered_json catalog;
    catalog["products"] = { product ("zelvor-gate", "ZelvorGate", "plugin", "zelvor-gate.png"),
                            product ("zelvor-rack", "Zelvor Rack", "app", "missing.png"),
                            product ("em-breve", "EmBreve", "app", "") };
    writeFile (dir + "/catalog.json", catalog.dump (2));

    publish (dir, "zelvor-gate", "1.0.0", "ZelvorGate-1.0.0.zip", "abc");
    publish (dir, "zelvor-rack", "2.1.0", "ZelvorRack-2.1.0.sh", std::string (300000, 'r'), "installer");
    publish (dir, "vessa", "1.1.0", "vessa-setup-1.1.0.sh", "#!/bin/sh\nexit 0\n", "installer");

    // A banner larger than 1000 bytes, like the real pictures.
    writeFile (dir + "/banners/zelvor-gate.png", "\x89PNG\r\n\x1a\n" + std::string (4000, 'p'));
    writeFile (dir + "/secret.txt", "not for download");
}

int runProgram (const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    // posix_spawn takes pointers to non-const characters, hence the copies. The pointers below
    // refer into them, so the copies must not change afterwards.
    std::vector<std::string> args = argv, env = environment;
    std::vector<char*> argp, envp;

    for (auto& a : args)
        argp.push_back (a.data());

    for (auto& e : env)
        envp.push_back (e.data());

    argp.push_back (nullptr);
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Only standard output is discarded; standard error is still the test's own.
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    // args[0] is used as a path without a search through PATH, and argv must hold at least that
    // one entry.
    const int rc = posix_spawn (&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    if (rc != 0)
        return -1;

    int status = 0;

    // A program killed by a signal also gives -1, which no exit code (0 to 255) can equal.
    if (::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return -1;

    return WEXITSTATUS (status);
}

//==============================================================================
void parseReply (RawReply& reply)
{
    // Without the blank line that ends the headers, only bytes is filled and headersComplete stays
    // false.
    const auto end = reply.bytes.find ("\r\n\r\n");

    if (end == std::string::npos)
        return;

    reply.headersComplete = true;
    std::istringstream lines (reply.bytes.substr (0, end));
    std::string line;
    std::getline (lines, line);

    // In "HTTP/1.1 200 OK" the code starts at index 9, and atoi stops at the space after it.
    if (line.size() > 12)
        reply.status = std::atoi (line.c_str() + 9);

    while (std::getline (lines, line))
    {
        // getline splits at the line feed and leaves the carriage return behind.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        const auto colon = line.find (':');

        if (colon == std::string::npos)
            continue;

        auto name = line.substr (0, colon);

        // Header names are case-insensitive in HTTP, so tests look them up in lower case. The cast
        // matters because tolower is undefined for negative values.
        for (auto& c : name)
            c = char (std::tolower ((unsigned char) c));

        auto value = line.substr (colon + 1);
        // A value of spaces alone gives npos here, and erase then empties it.
        value.erase (0, value.find_first_not_of (' '));
        // A repeated header keeps its last value.
        reply.headers[name] = value;
    }

    // The body is what followed the blank line, with any chunk framing still in it.
    reply.body = reply.bytes.substr (end + 4);
}

RawReply rawExchange (int port, const std::string& request)
{
    RawReply reply;
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);

    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons (uint16_t (port));
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0)
    {
        ::close (fd);
        // A refused connection gives an empty reply with neither end flag set.
        return reply;
    }

    ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);

    // The loop ends when the peer does, so a request should ask for "Connection: close"; a
    // connection kept open costs the full 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    char buffer[65536];

    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd p { fd, POLLIN, 0 };

        if (::poll (&p, 1, 100) <= 0)
            continue;

        const ssize_t n = ::recv (fd, buffer, sizeof (buffer), 0);

        if (n > 0)
        {
            reply.bytes.append (buffer, size_t (n));
            continue;
        }

        // After a timeout or another error both flags stay false.
        if (n == 0)
            reply.endedByClose = true;
        else if (errno == ECONNRESET)
            reply.endedByReset = true;

        break;
    }

    ::close (fd);
    parseReply (reply);
    return reply;
}

//==============================================================================
void ServiceTest::SetUp()
{
    writeSampleData (data.path());
    startService();
}

void ServiceTest::TearDown()
{
    // Ends the service while its data folder still exists.
    server.reset();
}

void ServiceTest::startService (Options options)
{
    // The old server goes before the new one is made, so two never share the folder. Whatever
    // dataDir the caller set is replaced.
    server.reset();
    options.dataDir = data.path();
    server = std::make_unique<Server> (options);
    // ASSERT_TRUE leaves only this function; a caller carries on after a failed start.
    ASSERT_TRUE (server->start()) << server->lastError();
}

httplib::Client ServiceTest::client()
{
    // The port is asked for on each call, so a client made after a restart reaches the new server.
    httplib::Client c ("127.0.0.1", server->port());
    c.set_connection_timeout (5, 0);
    c.set_read_timeout (10, 0);
    return c;
}

httplib::Result ServiceTest::get (const std::string& path, const std::string& token)
{
    httplib::Headers headers;

    if (! token.empty())
        headers.emplace ("Authorization", "Bearer " + token);

    return client().Get (path, headers);
}

httplib::Result ServiceTest::post (const std::string& path, const nlohmann::json& body)
{
    return client().Post (path, body.dump(), "application/json");
}

std::string ServiceTest::registerAndGetToken (const std::string& email, const std::string& password)
{
    auto r = post ("/api/auth/register", { { "name", "Ana" }, { "email", email }, { "password", password } });

    // An empty token stands for no answer as well as for a refused registration.
    if (! r || r->status != 200)
        return {};

    return parse (r).value ("token", "");
}

nlohmann::json ServiceTest::parse (const httplib::Result& r)
{
    if (! r)
        return nlohmann::json();

    // With exceptions off, malformed JSON gives a discarded value, while a missing answer gives
    // null above.
    return nlohmann::json::parse (r->body, nullptr, false);
}

} // namespace storeservice::test
