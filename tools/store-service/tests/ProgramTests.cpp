/*
 * Runs the service executable as a child process and checks what only a real process can show: the
 * line it prints, the port file, the exit codes and the reaction to SIGTERM. The path is the same
 * in the tests that talk to it: Child spawns the program with its output on a pipe, the port is
 * cut from the first line, and requests then go to that port. The last test instead starts a
 * Server inside the test process, with a certificate made on the spot. Test folders are declared
 * before the child or server, so they are removed after it has ended.
 */
#include "TestSupport.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace storeservice::test
{

namespace
{
    /** vessa-store-service as a child process, with its standard output on a pipe. */
    class Child
    {
    public:
        explicit Child (std::vector<std::string> args)
        {
            int out[2];

            // O_CLOEXEC keeps both pipe descriptors out of the spawned program; the copy that dup2
            // makes on descriptor 1 does not carry the flag, so it survives. If the pipe fails,
            // pid stays -1 and exitCode() gives -2.
            if (::pipe2 (out, O_CLOEXEC) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, out[1], 1);

            // The program's name goes in as argv[0] before any pointer is taken, since an
            // insertion may move the strings that argv points into.
            args.insert (args.begin(), STORE_SERVICE_BINARY);
            std::vector<char*> argv;

            for (auto& a : args)
                argv.push_back (a.data());

            argv.push_back (nullptr);

            // posix_spawn returns an error number, and pid has no defined value after a failure,
            // so it is put back to -1 for the pid > 0 tests elsewhere.
            if (posix_spawn (&pid, STORE_SERVICE_BINARY, &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;

            // The parent's write end is closed next; while it stayed open, read() would not report
            // end of file after the child ended.
            posix_spawn_file_actions_destroy (&actions);
            ::close (out[1]);
            outFd = out[0];
        }

        ~Child()
        {
            // A code of -2 means the child has not been collected. Once it has, its pid may belong
            // to another process, so it must not be signalled. The WNOHANG call collects a child
            // that has already ended; otherwise it is killed and waited for, leaving no zombie.
            if (pid > 0 && code == -2 && ::waitpid (pid, nullptr, WNOHANG) != pid)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }

            if (outFd >= 0)
                ::close (outFd);
        }

        /** The first line of standard output, waiting up to 10 s. */
        std::string firstLine()
        {
            std::string text;

            // 100 rounds of at most 100 ms each make up the 10 s.
            for (int i = 0; i < 100 && text.find ('\n') == std::string::npos; ++i)
            {
                pollfd p { outFd, POLLIN, 0 };

                if (::poll (&p, 1, 100) <= 0)
                    continue;

                char buffer[512];
                const ssize_t n = ::read (outFd, buffer, sizeof (buffer));

                // Zero is end of file: the child closed its output before a full line came, and
                // the text so far is returned.
                if (n <= 0)
                    break;

                text.append (buffer, size_t (n));
            }

            return text.substr (0, text.find ('\n'));
        }

        /** Exit code once it has ended (waiting up to 10 s), -2 while it runs. */
        int exitCode()
        {
            // A child can be collected by waitpid only once, so later calls answer from the stored
            // code.
            if (code != -2 || pid <= 0)
                return code;

            for (int i = 0; i < 1000; ++i)
            {
                int status = 0;

                if (::waitpid (pid, &status, WNOHANG) == pid)
                {
                    // A death by signal follows the shell's convention: SIGTERM is 15, giving 143,
                    // which cannot be taken for a normal exit with 0.
                    code = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                    return code;
                }

                ::usleep (10000);
            }

            return code;
        }

        // Needs pid > 0, because kill() with -1 addresses every process the caller may signal.
        void terminate() { ::kill (pid, SIGTERM); }

        pid_t pid = -1;
        int outFd = -1;
        int code = -2;
    };

    /** A self-signed certificate and key for 127.0.0.1, written as PEM files. */
    bool writeSelfSignedCertificate (const std::string& certPath, const std::string& keyPath)
    {
        EVP_PKEY* key = EVP_EC_gen ("P-256");
        X509* cert = X509_new();

        if (key == nullptr || cert == nullptr)
            return false;

        ASN1_INTEGER_set (X509_get_serialNumber (cert), 1);
        X509_gmtime_adj (X509_getm_notBefore (cert), 0);
        X509_gmtime_adj (X509_getm_notAfter (cert), 3600);
        X509_set_pubkey (cert, key);
        auto* name = X509_get_subject_name (cert);
        X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("127.0.0.1"), -1, -1, 0);
        // Issuer equal to subject is what makes it self-signed, so the name must be filled in
        // first. Signing comes last because the signature covers all these fields.
        X509_set_issuer_name (cert, name);
        // X509_sign returns the signature's size, or 0 on failure.
        const bool signedOk = X509_sign (cert, key, EVP_sha256()) > 0;

        FILE* c = std::fopen (certPath.c_str(), "w");
        FILE* k = std::fopen (keyPath.c_str(), "w");
        const bool ok = signedOk && c != nullptr && k != nullptr && PEM_write_X509 (c, cert) == 1
                         && PEM_write_PrivateKey (k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;

        if (c != nullptr) std::fclose (c);
        if (k != nullptr) std::fclose (k);
        X509_free (cert);
        EVP_PKEY_free (key);
        return ok;
    }
}

TEST (ProgramTest, ListensOnLoopbackWritesThePortFileAndStopsOnSigterm)
{
    TempDir data;
    writeSampleData (data.path());

    // Port 0 lets the system choose a free port; the real number is read back from the first line.
    Child child ({ "--data", data.path(), "--port", "0", "--port-file", data / "port", "--quiet" });
    ASSERT_GT (child.pid, 0);

    const auto line = child.firstLine();
    const std::string prefix = "vessa-store-service listening on http://127.0.0.1:";
    // rfind from position 0 can match only at the start, so this is a "starts with" test.
    ASSERT_EQ (line.rfind (prefix, 0), 0u) << line;

    const int port = std::stoi (line.substr (prefix.size()));
    EXPECT_EQ (readFile (data / "port"), std::to_string (port) + "\n");

    httplib::Client c ("127.0.0.1", port);
    auto r = c.Get ("/api/catalog");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 200);

    // Without --test-controls there is neither a control endpoint nor a record of requests.
    EXPECT_EQ (c.Post ("/_test/faults", R"({"path": "/", "kind": "status"})", "application/json")->status, 404);

    child.terminate();
    // 0 rather than 143 shows that the program handled the signal and ended by itself.
    EXPECT_EQ (child.exitCode(), 0);
}

TEST (ProgramTest, TestControlsWorkOverHttp)
{
    TempDir data;
    writeSampleData (data.path());

    Child child ({ "--data", data.path(), "--test-controls", "--quiet" });
    const auto line = child.firstLine();
    const int port = std::stoi (line.substr (line.rfind (':') + 1));

    httplib::Client c ("127.0.0.1", port);
    ASSERT_EQ (c.Post ("/_test/faults", R"({"path": "/api/catalog", "kind": "cut-short", "bytes": 5})", "application/json")->status, 200);

    // The raw socket shows exactly the bytes that arrived and how the connection ended.
    const auto reply = rawExchange (port, "GET /api/catalog HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ (reply.body.size(), 5u);
    EXPECT_TRUE (reply.endedByClose);

    const auto list = nlohmann::json::parse (c.Get ("/_test/requests")->body)["requests"];
    // One entry: neither the request that set the fault nor the one reading the list is expected
    // in it.
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0]["path"], "/api/catalog");
}

TEST (ProgramTest, RefusesBadCommandLines)
{
    TempDir data;
    writeSampleData (data.path());

    struct Case { std::vector<std::string> args; int code; };
    const std::vector<Case> cases = {
        { {}, 2 },                                                                     // no --data
        { { "--data", data.path(), "--port", "70000" }, 2 },
        { { "--data", data.path(), "--bogus" }, 2 },
        { { "--data", data.path(), "--host", "0.0.0.0", "--test-controls" }, 2 },    // controls never leave loopback
        { { "--data", data / "nowhere" }, 1 },
        { { "--data", data.path(), "--cert", data / "missing.pem", "--key", data / "missing.key" }, 1 },
        { { "--data", data.path(), "--cert", data / "only-cert.pem" }, 1 },
    };

    for (const auto& c : cases)
    {
        Child child (c.args);
        // A service that wrongly accepted its arguments would still be running after 10 s and give
        // -2; Child's destructor then kills it.
        EXPECT_EQ (child.exitCode(), c.code) << (c.args.empty() ? "(none)" : c.args.back());
    }
}

TEST (ProgramTest, ServesHttpsWithACertificateAndKey)
{
    TempDir data;
    writeSampleData (data.path());
    ASSERT_TRUE (writeSelfSignedCertificate (data / "cert.pem", data / "key.pem"));

    Options o;
    o.dataDir = data.path();
    o.certFile = data / "cert.pem";
    o.keyFile = data / "key.pem";
    Server server (o);
    ASSERT_TRUE (server.start()) << server.lastError();
    EXPECT_EQ (server.baseUrl(), "https://127.0.0.1:" + std::to_string (server.port()));

    httplib::SSLClient c ("127.0.0.1", server.port());
    // No authority vouches for a self-signed certificate, so verification would refuse the
    // connection.
    c.enable_server_certificate_verification (false);
    auto r = c.Get ("/api/catalog");
    ASSERT_TRUE (r) << httplib::to_string (r.error());
    EXPECT_EQ (r->status, 200);

    const auto banner = nlohmann::json::parse (r->body)["products"][0]["banner"].get<std::string>();
    // The catalog's links must carry the scheme the service is reached by, here https.
    EXPECT_EQ (banner.rfind ("https://127.0.0.1:", 0), 0u) << banner;

    // Plain HTTP on the TLS port gets no answer.
    EXPECT_FALSE (httplib::Client ("127.0.0.1", server.port()).Get ("/api/catalog"));
}

} // namespace storeservice::test
