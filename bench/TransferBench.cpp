// Package transfer and verification against the usual command-line tools, side by side:
//
//   1. Store::downloadPackage (ticket, transfer, SHA-256, final move) against `curl -o`,
//      both fetching the same file from the same local HTTP server on 127.0.0.1;
//   2. sha256OfFile against `openssl dgst -sha256` and `sha256sum` on that file.
//
// The file server is Debian's nginx (default) or the local store service itself; the
// store service always answers the download ticket. Both servers run as child processes,
// so the CPU time of this process is the client's alone.
//
//   vessa_bench_transfer [--mib N] [--rounds N] [--work DIR] [--server nginx|service]

#include "store/Download.h"
#include "store/Sha256.h"
#include "store/Store.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    struct Sample
    {
        double seconds = 0;     // wall-clock
        double cpu = 0;         // user + system
    };

    double now()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    double cpuOf (const rusage& u)
    {
        return (double) u.ru_utime.tv_sec + (double) u.ru_utime.tv_usec / 1e6
             + (double) u.ru_stime.tv_sec + (double) u.ru_stime.tv_usec / 1e6;
    }

    double selfCpu()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return cpuOf (u);
    }

    pid_t spawn (const std::vector<std::string>& args, const char* stdoutPath = nullptr)
    {
        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);

        if (stdoutPath != nullptr)
            posix_spawn_file_actions_addopen (&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);

        pid_t pid = -1;

        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        return pid;
    }

    /** Runs a command to its end; wall time and the child's own CPU time. */
    Sample runTimed (const std::vector<std::string>& args, const char* stdoutPath = "/dev/null")
    {
        Sample s;
        const auto start = now();
        const auto pid = spawn (args, stdoutPath);

        if (pid < 0)
        {
            std::fprintf (stderr, "cannot start %s\n", args[0].c_str());
            std::exit (1);
        }

        int status = 0;
        rusage usage {};
        wait4 (pid, &status, 0, &usage);
        s.seconds = now() - start;
        s.cpu = cpuOf (usage);

        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            std::fprintf (stderr, "%s failed\n", args[0].c_str());
            std::exit (1);
        }

        return s;
    }

    int freePort()
    {
        const int fd = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr));
        socklen_t length = sizeof (addr);
        getsockname (fd, reinterpret_cast<sockaddr*> (&addr), &length);
        close (fd);
        return ntohs (addr.sin_port);
    }

    bool waitForPort (int port, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20)
        {
            const int fd = socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons ((uint16_t) port);
            addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            const bool ok = connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
            close (fd);

            if (ok)
                return true;

            juce::Thread::sleep (20);
        }

        return false;
    }

    /** The package, made once and kept for later runs. */
    void makePackage (const juce::File& file, juce::int64 bytes)
    {
        if (file.existsAsFile() && file.getSize() == bytes)
            return;

        std::printf ("writing a %lld MiB test package...\n", (long long) (bytes >> 20));
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        juce::Random random (2024);
        juce::HeapBlock<char> block (1 << 20);

        for (juce::int64 done = 0; done < bytes; done += (1 << 20))
        {
            const auto n = (size_t) std::min<juce::int64> (1 << 20, bytes - done);
            random.fillBitsRandomly (block.get(), n);
            out.write (block.get(), n);
        }
    }

    Sample median (std::vector<Sample> samples)
    {
        std::sort (samples.begin(), samples.end(), [] (auto& a, auto& b) { return a.seconds < b.seconds; });
        return samples[samples.size() / 2];
    }

    void row (const char* name, const Sample& s, double megabytes, const Sample& reference)
    {
        std::printf ("  %-28s %8.3f s %8.0f MB/s %8.3f s CPU   %5.2fx throughput  %5.2fx CPU\n",
                     name, s.seconds, megabytes / s.seconds, s.cpu,
                     reference.seconds / s.seconds, reference.cpu > 0 ? s.cpu / reference.cpu : 0.0);
    }

    juce::String argument (const juce::StringArray& args, const char* name, const char* fallback)
    {
        const auto i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String (fallback);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto mib = argument (args, "--mib", "1024").getLargeIntValue();
    const int rounds = juce::jmax (1, argument (args, "--rounds", "3").getIntValue());
    const juce::File work (argument (args, "--work", "/tmp/vessa-bench-transfer"));
    const bool viaNginx = argument (args, "--server", "nginx") == "nginx";
    const juce::int64 bytes = mib << 20;
    const double megabytes = (double) bytes / 1e6;

    // The client's data folders go into the work folder, never the real home.
    auto home = work.getChildFile ("home");
    home.deleteRecursively();
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_STATE_HOME", home.getChildFile ("state").getFullPathName().toRawUTF8(), 1);

    // The store service's data folder with one published package.
    auto data = work.getChildFile ("data");
    data.getChildFile ("accounts.sqlite").deleteFile();
    data.createDirectory();
    data.getChildFile ("catalog.json").replaceWithText (R"({"products": [{"slug": "bench", "name": "Bench", "kind": "plugin"}]})");
    auto release = data.getChildFile ("packages/bench/1.0.0");
    auto package = release.getChildFile ("bench.bin");
    makePackage (package, bytes);
    release.getChildFile ("release.json").replaceWithText (R"({"file": "bench.bin", "notes": "", "package": "zip"})");

    std::vector<pid_t> children;

    auto stopChildren = [&children]
    {
        for (auto pid : children)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    };

    // nginx serves the packages folder under /files/, as the service would.
    juce::String fileBase;

    if (viaNginx)
    {
        const int port = freePort();
        auto prefix = work.getChildFile ("nginx");
        prefix.deleteRecursively();
        prefix.getChildFile ("tmp").createDirectory();
        auto conf = prefix.getChildFile ("nginx.conf");
        conf.replaceWithText (juce::String()
            + "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            + "pid " + prefix.getFullPathName() + "/nginx.pid;\n"
            + "error_log " + prefix.getFullPathName() + "/error.log;\n"
            + "events { worker_connections 64; }\n"
            + "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  default_type application/octet-stream;\n"
            + "  client_body_temp_path " + prefix.getFullPathName() + "/tmp/body;\n"
            + "  proxy_temp_path " + prefix.getFullPathName() + "/tmp/proxy;\n"
            + "  fastcgi_temp_path " + prefix.getFullPathName() + "/tmp/fastcgi;\n"
            + "  uwsgi_temp_path " + prefix.getFullPathName() + "/tmp/uwsgi;\n"
            + "  scgi_temp_path " + prefix.getFullPathName() + "/tmp/scgi;\n"
            + "  server {\n    listen 127.0.0.1:" + juce::String (port) + ";\n"
            + "    location /files/ { alias " + data.getChildFile ("packages").getFullPathName() + "/; }\n  }\n}\n");

        const auto pid = spawn ({ "/usr/sbin/nginx", "-p", prefix.getFullPathName().toStdString(),
                                  "-c", conf.getFullPathName().toStdString() });

        if (pid < 0 || ! waitForPort (port, 5000))
        {
            std::fprintf (stderr, "nginx did not start (apt-get install nginx-light)\n");
            stopChildren();
            return 1;
        }

        children.push_back (pid);
        fileBase = "http://127.0.0.1:" + juce::String (port);
    }

    // The store service answers the ticket (and in --server service mode the file too).
    const int servicePort = freePort();
    std::vector<std::string> serviceArgs { VESSA_STORE_SERVICE_PROGRAM, "--data", data.getFullPathName().toStdString(),
                                           "--port", std::to_string (servicePort), "--quiet" };

    if (viaNginx)
    {
        serviceArgs.push_back ("--public-url");
        serviceArgs.push_back (fileBase.toStdString());
    }

    const auto servicePid = spawn (serviceArgs, "/dev/null");

    if (servicePid < 0 || ! waitForPort (servicePort, 10000))
    {
        std::fprintf (stderr, "the store service did not start\n");
        stopChildren();
        return 1;
    }

    children.push_back (servicePid);
    const auto serviceBase = "http://127.0.0.1:" + juce::String (servicePort);

    if (! viaNginx)
        fileBase = serviceBase;

    const auto registration = requestJson (serviceBase + "/api/auth/register",
                                           R"({"name": "Bench", "email": "bench@example.com", "password": "correct horse"})", {});
    const auto token = registration.json["token"].toString();

    if (token.isEmpty())
    {
        std::fprintf (stderr, "no account: %s\n", registration.error.toRawUTF8());
        stopChildren();
        return 1;
    }

    auto store = std::make_unique<Store>();
    store->saveEnabled = false;
    store->setServer (serviceBase);
    store->setToken (token);

    const auto url = fileBase + "/files/bench/1.0.0/bench.bin";
    auto curlOut = work.getChildFile ("curl.out");

    // Runs the whole download on its own thread, as the worker would.
    auto ours = [&]() -> Sample
    {
        juce::File destination;
        juce::String version;
        destination = home.getChildFile ("data/Zelvor Labs Vessa/downloads/bench.bin");
        destination.deleteFile();

        Sample s;
        juce::Result result = juce::Result::ok();
        const auto cpu0 = selfCpu();
        const auto start = now();
        std::thread ([&] { result = store->downloadPackage ("bench", destination, version); }).join();
        s.seconds = now() - start;
        s.cpu = selfCpu() - cpu0;

        if (result.failed())
        {
            std::fprintf (stderr, "download failed: %s\n", result.getErrorMessage().toRawUTF8());
            std::exit (1);
        }

        return s;
    };

    auto curl = [&]() -> Sample
    {
        curlOut.deleteFile();
        return runTimed ({ "curl", "-s", "-f", "-o", curlOut.getFullPathName().toStdString(), url.toStdString() });
    };

    std::printf ("%lld MiB from %s on 127.0.0.1, %d rounds (median shown)\n",
                 (long long) mib, viaNginx ? "nginx" : "the store service", rounds);

    // Warm-up: the service digests the package for its first ticket, and the page cache fills.
    ours();
    curl();

    std::vector<Sample> curlSamples, ourSamples;

    for (int i = 0; i < rounds; ++i)
    {
        curlSamples.push_back (curl());
        ourSamples.push_back (ours());
    }

    curlOut.deleteFile();

    // Verification speed on the warm file.
    const auto path = package.getFullPathName().toStdString();
    const auto expected = sha256OfFile (package);
    std::vector<Sample> openssl, sha256sum, mine;

    for (int i = 0; i < rounds; ++i)
    {
        openssl.push_back (runTimed ({ "openssl", "dgst", "-sha256", path }));
        sha256sum.push_back (runTimed ({ "sha256sum", path }));

        Sample s;
        const auto cpu0 = selfCpu();
        const auto start = now();
        const auto digest = sha256OfFile (package);
        s.seconds = now() - start;
        s.cpu = selfCpu() - cpu0;

        if (digest != expected || digest.isEmpty())
        {
            std::fprintf (stderr, "digest differs\n");
            std::exit (1);
        }

        mine.push_back (s);
    }

    const auto curlMedian = median (curlSamples);
    const auto opensslMedian = median (openssl);
    const Sample curlThenOpenssl { curlMedian.seconds + opensslMedian.seconds, curlMedian.cpu + opensslMedian.cpu };

    std::printf ("\ndownload (the client's figure covers ticket, transfer, SHA-256, fsync and rename)\n");
    row ("curl -o", curlMedian, megabytes, curlMedian);
    row ("curl -o, then openssl dgst", curlThenOpenssl, megabytes, curlMedian);
    row ("Store::downloadPackage", median (ourSamples), megabytes, curlMedian);

    std::printf ("\nSHA-256 of the package (warm page cache)\n");
    row ("openssl dgst -sha256", opensslMedian, megabytes, opensslMedian);
    row ("sha256sum", median (sha256sum), megabytes, opensslMedian);
    row ("sha256OfFile", median (mine), megabytes, opensslMedian);

    store = nullptr;
    stopChildren();
    home.deleteRecursively();
    return 0;
}
