// vessa-store-service: the local store service for tests and the demo.

#include "StoreService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <string>

namespace
{
    // Printed to stdout for --help and to stderr when the arguments are wrong. The option chain in
    // main does not read this text, so an option added or removed there has to be changed here by
    // hand.
    const char* const usage =
        "usage: vessa-store-service --data DIR [--host HOST] [--port N] [--port-file FILE]\n"
        "                          [--cert FILE --key FILE] [--public-url URL] [--tuf-timestamp-seconds N]\n"
        "                          [--pace-bytes-per-second N] [--pace-shared] [--test-controls] [--quiet]\n"
        "\n"
        "  --data DIR         the data folder (see tools/store-service/README.md)\n"
        "  --host HOST        address to listen on; default 127.0.0.1. Only loopback unless given\n"
        "  --port N           port; 0 (default) picks a free one\n"
        "  --port-file FILE   write the port there once listening\n"
        "  --cert, --key      serve HTTPS with this certificate and private key (PEM)\n"
        "  --public-url URL   base of the URLs in download tickets and banners\n"
        "  --tuf-timestamp-seconds N  how long a signed timestamp holds (default 86400)\n"
        "  --pace-bytes-per-second N  send package files no faster than this (a slow link)\n"
        "  --pace-shared      the pace is the whole link's: all package transfers together\n"
        "  --test-controls    enable the /_test/ endpoints (faults, request record); loopback only\n"
        "  --quiet            no request log on stderr\n";

    bool isLoopback (const std::string& host)
    {
        return host == "localhost" || host == "::1" || host.rfind ("127.", 0) == 0;
    }

    // Leaves port untouched when it returns false. An empty text and a tail such as the "a" in
    // "80a" are refused, and a number too big for long is clamped by strtol and so fails the range
    // check.
    bool parsePort (const char* text, int& port)
    {
        char* end = nullptr;
        const long v = std::strtol (text, &end, 10);

        if (end == text || *end != '\0' || v < 0 || v > 65535)
            return false;

        port = int (v);
        return true;
    }

    bool writePortFile (const std::string& path, int port)
    {
        // Written under another name and renamed, so a reader never sees half a number.
        const auto temporary = path + ".tmp";

        {
            // The inner block ends the stream's life before the rename, so the file is closed by
            // the time it gets its final name.
            std::ofstream out (temporary, std::ios::trunc);
            out << port << "\n";

            // Flushing here brings a write error, such as a full disk, to light. The destructor
            // would drop it silently.
            if (! out.flush())
                return false;
        }

        // The temporary name lies in the same folder as the target, which keeps both on one file
        // system; rename cannot move a file across two. An existing port file is replaced in one
        // step.
        return std::rename (temporary.c_str(), path.c_str()) == 0;
    }
}

// Exit codes: 2 for arguments that cannot be used, 1 when the server cannot start or the port file
// cannot be written, 0 after a stop signal or --help.
int main (int argc, char** argv)
{
    storeservice::Options options;
    options.logRequests = true;
    std::string portFile;
    bool hostGiven = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Moves i on to the value, so the loop's own ++i then steps past it. Call it once per
        // option, as a second call would consume the next argument too. When nothing follows the
        // option, it ends the process.
        auto value = [&]() -> const char*
        {
            if (i + 1 >= argc)
            {
                std::cerr << "vessa-store-service: " << arg << " needs a value\n" << usage;
                std::exit (2);
            }

            return argv[++i];
        };

        if (arg == "--data")                options.dataDir = value();
        else if (arg == "--host")         { options.host = value(); hostGiven = true; }
        else if (arg == "--port")
        {
            if (! parsePort (value(), options.port))
            {
                std::cerr << "vessa-store-service: --port takes a number from 0 to 65535\n";
                return 2;
            }
        }
        else if (arg == "--port-file")      portFile = value();
        else if (arg == "--cert")           options.certFile = value();
        else if (arg == "--key")            options.keyFile = value();
        else if (arg == "--public-url")     options.publicUrl = value();
        else if (arg == "--tuf-timestamp-seconds")
        {
            options.timestampSeconds = std::atoll (value());

            // atoll gives 0 for text that does not start with a number, so this one check refuses
            // "abc" as well as "0" and "-5".
            if (options.timestampSeconds < 1)
            {
                std::cerr << "vessa-store-service: --tuf-timestamp-seconds takes a number of seconds above 0\n";
                return 2;
            }
        }
        else if (arg == "--pace-bytes-per-second")
        {
            options.paceBytesPerSecond = std::atoll (value());

            if (options.paceBytesPerSecond < 1)
            {
                std::cerr << "vessa-store-service: --pace-bytes-per-second takes a number above 0\n";
                return 2;
            }
        }
        else if (arg == "--pace-shared")    options.paceShared = true;
        else if (arg == "--test-controls")  options.testControls = true;
        else if (arg == "--quiet")          options.logRequests = false;
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        else
        {
            std::cerr << "vessa-store-service: unknown argument " << arg << "\n" << usage;
            return 2;
        }
    }

    if (options.dataDir.empty())
    {
        std::cerr << "vessa-store-service: --data is required\n" << usage;
        return 2;
    }

    // Any address is accepted once --host is given. Without it, the host is whatever Options
    // starts with, and this stops a default that is not loopback from being used unnoticed.
    if (! hostGiven && ! isLoopback (options.host))
    {
        std::cerr << "vessa-store-service: refusing to listen on " << options.host << " without --host\n";
        return 2;
    }

    // Unlike the check above, this one holds even when --host was given.
    if (options.testControls && ! isLoopback (options.host))
    {
        std::cerr << "vessa-store-service: --test-controls is only allowed on a loopback address\n";
        return 2;
    }

    options.recordRequests = options.testControls;

    // Block the stop signals before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGHUP);
    // A new thread inherits the mask of the thread that creates it, so this call has to stay ahead
    // of the server's construction and start.
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed raises SIGPIPE, which would end the process.
    // Ignored, it leaves the write to fail with an error instead.
    std::signal (SIGPIPE, SIG_IGN);

    storeservice::Server server (options);

    if (! server.start())
    {
        std::cerr << "vessa-store-service: " << server.lastError() << "\n";
        return 1;
    }

    // Has to follow start(): with --port 0 the number is not known until the server is listening.
    if (! portFile.empty() && ! writePortFile (portFile, server.port()))
    {
        std::cerr << "vessa-store-service: cannot write " << portFile << ": " << std::strerror (errno) << "\n";
        server.stop();
        return 1;
    }

    const bool tls = ! options.certFile.empty();
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's: "::1" is
    // shown as "[::1]".
    const auto shownHost = options.host.find (':') != std::string::npos ? "[" + options.host + "]" : options.host;
    // endl flushes, so a script reading this line through a pipe gets it before the main thread
    // blocks below.
    std::cout << "vessa-store-service listening on " << (tls ? "https://" : "http://")
              << shownHost << ":" << server.port() << std::endl;

    int received = 0;
    // The main thread rests here while the server answers. A stop signal that came during start-up
    // is still pending because of the mask, and makes this return at once.
    sigwait (&stopSignals, &received);

    server.stop();
    return 0;
}
