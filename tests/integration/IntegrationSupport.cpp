/*
 * Gives the integration tests something to talk to on the loopback address. LocalService writes or
 * takes a data folder, starts a store service on it and filters the requests that service
 * recorded. RawServer runs its own accept loop on a thread, sharing only the recorded requests,
 * under a mutex, and an atomic stop flag with the test. Neither server can abort a test from its
 * constructor: a failed start is added as a test failure and the object lives on, so a test that
 * depends on it has to check. The free functions write release folders, split raw requests and
 * make a certificate.
 */
#include "IntegrationSupport.h"

#include "store/ApiClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace integration
{
    juce::File publishRelease (const juce::File& serviceData, const juce::String& slug, const juce::String& version,
                               const juce::String& file, const juce::String& package)
    {
        auto folder = serviceData.getChildFile ("packages").getChildFile (slug).getChildFile (version);
        folder.createDirectory();

        // The temporary juce::var below takes a reference to this object and frees it at the end
        // of that statement, so it needs no delete.
        auto* release = new juce::DynamicObject();
        release->setProperty ("file", file);
        release->setProperty ("notes", "");
        release->setProperty ("package", package);
        folder.getChildFile ("release.json").replaceWithText (juce::JSON::toString (juce::var (release)));

        return folder.getChildFile (file);
    }

    TempFolder::TempFolder()
    {
        // The random UUID gives each object its own folder, so tests running at the same time do
        // not share or delete each other's files.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vessa-it-" + juce::Uuid().toString());
        folder.createDirectory();
    }

    TempFolder::~TempFolder()
    {
        folder.deleteRecursively();
    }

    //==============================================================================
    LocalService::LocalService (storeservice::Options options)
    {
        // ownData is declared before service, so it is destroyed after it, and the folder outlasts
        // the server that reads from it.
        ownData.emplace();
        ownData->get().getChildFile ("catalog.json").replaceWithText (
            R"({"products": [{"slug": "zelvor-gate", "name": "ZelvorGate", "kind": "plugin"},)"
            R"( {"slug": "zelvor-rack", "name": "Zelvor Rack", "kind": "app"}]})");

        start (ownData->get(), std::move (options));
    }

    LocalService::LocalService (const juce::File& dataFolder, storeservice::Options options)
    {
        start (dataFolder, std::move (options));
    }

    void LocalService::start (const juce::File& dataFolder, storeservice::Options options)
    {
        // Overwrites any dataDir the caller put in the options; the folder argument decides.
        options.dataDir = dataFolder.getFullPathName().toStdString();
        service = std::make_unique<storeservice::Server> (options);

        if (! service->start())
            ADD_FAILURE() << "the local store service did not start: " << service->lastError();
    }

    LocalService::~LocalService()
    {
        service->stop();
    }

    std::vector<storeservice::RecordedRequest> LocalService::requestsTo (const std::string& path) const
    {
        std::vector<storeservice::RecordedRequest> matching;

        for (auto& r : service->requests())
            if (r.path == path)
                matching.push_back (r);

        return matching;
    }

    int LocalService::requestsStartingWith (const std::string& prefix) const
    {
        int n = 0;

        // rfind with position 0 can match only at the start, so this is a prefix test.
        // "/api/download/vessa" therefore also counts "/api/download/vessa-deb".
        for (auto& r : service->requests())
            n += r.path.rfind (prefix, 0) == 0 ? 1 : 0;

        return n;
    }

    juce::String LocalService::registerAccount (const juce::String& name, const juce::String& email,
                                                const juce::String& password)
    {
        // Goes through requestJson, the function under test elsewhere. A failed registration
        // raises no error here: without a "token" in the answer the result is an empty string.
        juce::DynamicObject::Ptr body (new juce::DynamicObject());
        body->setProperty ("name", name);
        body->setProperty ("email", email);
        body->setProperty ("password", password);

        auto answer = requestJson (url ("/api/auth/register"), juce::JSON::toString (juce::var (body.get()), true), {});
        return answer.json["token"].toString();
    }

    //==============================================================================
    RawServer::RawServer (Reply r)
        : reply (std::move (r))
    {
        listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname() below writes the chosen one
        // back into address.
        address.sin_port = 0;
        socklen_t length = sizeof (address);

        if (listenFd < 0
            || ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listenFd, 16) != 0
            || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            ADD_FAILURE() << "the raw test server could not listen";
            return;
        }

        boundPort = ntohs (address.sin_port);
        // Started last, because serve() uses listenFd at once. After the early return above there
        // is no thread and the port stays 0.
        thread = std::thread ([this] { serve(); });
    }

    RawServer::~RawServer()
    {
        // The order matters: serve() polls listenFd until it sees the flag, so the descriptor is
        // closed only after the join.
        stopping = true;

        if (thread.joinable())
            thread.join();

        if (listenFd >= 0)
            ::close (listenFd);
    }

    juce::String RawServer::base() const
    {
        return "http://127.0.0.1:" + juce::String (boundPort);
    }

    std::vector<std::string> RawServer::requests() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return received;
    }

    void RawServer::serve()
    {
        while (! stopping)
        {
            pollfd p { listenFd, POLLIN, 0 };

            // The 50 ms limit lets the loop notice stopping even when no client ever connects.
            if (::poll (&p, 1, 50) <= 0)
                continue;

            const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

            if (fd < 0)
                continue;

            std::string request;
            char buffer[4096];
            // npos means the end of the headers has not been seen yet, so the loop keeps reading
            // whatever the size.
            size_t wanted = std::string::npos;

            while (request.size() < wanted)
            {
                pollfd c { fd, POLLIN, 0 };

                // A client that sends nothing for two seconds ends the read; what has arrived by
                // then is still recorded and answered.
                if (stopping || ::poll (&c, 1, 2000) <= 0)
                    break;

                const auto got = ::recv (fd, buffer, sizeof (buffer), 0);

                if (got <= 0)
                    break;

                request.append (buffer, (size_t) got);
                const auto end = request.find ("\r\n\r\n");

                // Done once, when the blank line arrives. With it at offset 200 and
                // "Content-Length: 16", wanted becomes 200 + 4 + 16 = 220. Without that header the
                // body length is 0 and the request ends with its headers.
                if (end != std::string::npos && wanted == std::string::npos)
                {
                    size_t bodyLength = 0;
                    juce::StringArray lines;
                    lines.addTokens (juce::String (request.substr (0, end)), "\r\n", {});

                    for (auto& line : lines)
                        if (line.startsWithIgnoreCase ("content-length:"))
                            bodyLength = (size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

                    wanted = end + 4 + bodyLength;
                }
            }

            {
                // Recorded before the reply is sent, so a client that has its answer finds its
                // request in requests().
                const std::lock_guard<std::mutex> g (lock);
                received.push_back (request);
            }

            // Runs on the server thread without the lock held, so whatever the callback captured
            // must outlive this RawServer.
            const auto answer = reply (request);

            for (size_t sent = 0; sent < answer.size() && ! stopping;)
            {
                // send() may take only part of a large answer, hence the loop. MSG_NOSIGNAL turns
                // a closed connection into an error return instead of a SIGPIPE that would end the
                // test program.
                const auto n = ::send (fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);

                if (n <= 0)
                    break;

                sent += (size_t) n;
            }

            ::shutdown (fd, SHUT_WR);

            // Wait for the client to close first, so the reply is not cut by a reset.
            pollfd c { fd, POLLIN, 0 };
            ::poll (&c, 1, 500);
            ::close (fd);
        }
    }

    std::vector<std::string> headerLines (const std::string& request)
    {
        std::vector<std::string> lines;
        const auto end = request.find ("\r\n\r\n");
        size_t start = 0;

        // end is the start of the blank line. For "A\r\nB\r\n\r\n" it is 4: the lines begin at 0
        // and 3, then start becomes 6 and the loop stops before the body.
        while (start < end)
        {
            const auto next = request.find ("\r\n", start);
            lines.push_back (request.substr (start, next - start));
            start = next + 2;
        }

        return lines;
    }

    //==============================================================================
    bool makeSelfSignedCertificate (const juce::File& folder, juce::File& certificate, juce::File& key)
    {
        certificate = folder.getChildFile ("cert.pem");
        key = folder.getChildFile ("key.pem");

        // -nodes leaves the key without a passphrase, so a server can load it unattended. The
        // address is also given as a subjectAltName, so that the name matches and the missing
        // trust in the issuer is what remains to be refused.
        juce::StringArray command { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                    "-keyout", key.getFullPathName(), "-out", certificate.getFullPathName(),
                                    "-days", "1", "-subj", "/CN=127.0.0.1",
                                    "-addext", "subjectAltName=IP:127.0.0.1" };

        juce::ChildProcess openssl;

        // With no stream flags the program's output is not captured, so it cannot block on a pipe
        // that nobody reads.
        if (! openssl.start (command, 0))
            return false;

        openssl.waitForProcessToFinish (60000);
        return openssl.getExitCode() == 0 && certificate.existsAsFile() && key.existsAsFile();
    }
}
