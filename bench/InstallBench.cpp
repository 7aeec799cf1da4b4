// The whole installation of a 300 MB plug-in package of about 1500 files from a local
// HTTP server: Store::installProduct (ticket, transfer, SHA-256, unpacking, move into the
// VST3 folder) against the shell pipeline `curl -o f && sha256sum f && bsdtar -xf f`.
//
// The file comes from Debian's nginx (default) or from the local store service itself;
// the store service always answers the download ticket. Both run as child processes.
//
//   vessa_bench_install [--rounds N] [--work DIR] [--server nginx|service] [--steps]

#include "BundleBench.h"
#include "store/Store.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <thread>

using namespace bundlebench;

namespace
{
    pid_t spawnQuiet (const std::vector<std::string>& args)
    {
        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

        pid_t pid = -1;

        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        return pid;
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

    juce::String nginxConfig (const juce::File& prefix, int port, const juce::File& packages)
    {
        const auto p = prefix.getFullPathName();
        return juce::String()
            + "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            + "pid " + p + "/nginx.pid;\nerror_log " + p + "/error.log;\n"
            + "events { worker_connections 64; }\n"
            + "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  default_type application/octet-stream;\n"
            + "  client_body_temp_path " + p + "/tmp/body;\n  proxy_temp_path " + p + "/tmp/proxy;\n"
            + "  fastcgi_temp_path " + p + "/tmp/fastcgi;\n  uwsgi_temp_path " + p + "/tmp/uwsgi;\n"
            + "  scgi_temp_path " + p + "/tmp/scgi;\n"
            + "  server {\n    listen 127.0.0.1:" + juce::String (port) + ";\n"
            + "    location /files/ { alias " + packages.getFullPathName() + "/; }\n  }\n}\n";
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    auto option = [&args] (const char* name, const char* fallback)
    {
        const auto i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String (fallback);
    };

    const int rounds = juce::jmax (1, option ("--rounds", "5").getIntValue());
    const juce::File work (option ("--work", "/tmp/vessa-bench-install"));
    const bool viaNginx = option ("--server", "nginx") == "nginx";

    // The client's folders go into the work folder, never the real home.
    auto home = work.getChildFile ("home");
    home.deleteRecursively();
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_STATE_HOME", home.getChildFile ("state").getFullPathName().toRawUTF8(), 1);

    // The store's data folder with the package published.
    auto data = work.getChildFile ("data");
    data.getChildFile ("accounts.sqlite").deleteFile();
    data.createDirectory();
    data.getChildFile ("catalog.json").replaceWithText (
        R"({"products": [{"slug": "bench", "name": "Bench", "kind": "plugin", "bundle": "Bench.vst3"}]})");
    auto release = data.getChildFile ("packages/bench/1.0.0");
    auto package = release.getChildFile ("bench.zip");
    const auto files = makeBundle();
    writePackage (package, files);
    release.getChildFile ("release.json").replaceWithText (R"({"file": "bench.zip", "notes": "", "package": "zip"})");

    std::vector<pid_t> children;

    auto stopChildren = [&children]
    {
        for (auto pid : children)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    };

    juce::String fileBase;

    if (viaNginx)
    {
        const int port = freePort();
        auto prefix = work.getChildFile ("nginx");
        prefix.deleteRecursively();
        prefix.getChildFile ("tmp").createDirectory();
        auto conf = prefix.getChildFile ("nginx.conf");
        conf.replaceWithText (nginxConfig (prefix, port, data.getChildFile ("packages")));

        const auto pid = spawnQuiet ({ "/usr/sbin/nginx", "-p", prefix.getFullPathName().toStdString(),
                                       "-c", conf.getFullPathName().toStdString() });

        if (pid < 0 || ! waitForPort (port, 5000))
        {
            std::fprintf (stderr, "nginx did not start (apt-get install nginx-light), or use --server service\n");
            stopChildren();
            return 1;
        }

        children.push_back (pid);
        fileBase = "http://127.0.0.1:" + juce::String (port);
    }

    const int servicePort = freePort();
    std::vector<std::string> serviceArgs { VESSA_STORE_SERVICE_PROGRAM, "--data", data.getFullPathName().toStdString(),
                                           "--port", std::to_string (servicePort), "--quiet" };

    if (viaNginx)
    {
        serviceArgs.push_back ("--public-url");
        serviceArgs.push_back (fileBase.toStdString());
    }

    const auto servicePid = spawnQuiet (serviceArgs);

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

    const auto vst3 = work.getChildFile ("vst3");
    const auto pipelineOut = work.getChildFile ("pipeline");
    const auto pipelineFile = work.getChildFile ("pipeline.zip");

    auto store = std::make_unique<Store>();
    store->saveEnabled = false;
    store->setServer (serviceBase);
    store->setToken (token);
    store->setVst3Dir (vst3);
    store->setKeepBackup (false);

    Product product;
    product.slug = "bench";
    product.name = "Bench";
    product.kind = "plugin";
    product.bundle = "Bench.vst3";
    product.package = "zip";

    // Where the time goes: the download ends where the package installation starts.
    std::vector<std::pair<std::string, double>> marks;

    if (args.contains ("--steps"))
        store->onWorkerStep = [&marks] (const char* step) { marks.emplace_back (step, now()); };

    // A first installation each time: nothing installed, nothing downloaded yet.
    auto ours = [&]() -> Sample
    {
        dropFolder (vst3);
        marks.clear();
        Sample s;
        juce::Result result = juce::Result::ok();
        const auto cpu0 = selfCpu();
        const auto start = now();
        std::thread ([&] { result = store->installProduct (product); }).join();
        s.seconds = now() - start;
        s.cpu = selfCpu() - cpu0;

        if (result.failed())
        {
            std::fprintf (stderr, "install failed: %s\n", result.getErrorMessage().toRawUTF8());
            std::exit (1);
        }

        for (size_t i = 0; i < marks.size(); ++i)
            std::printf ("    %-24s at %6.3f s\n", marks[i].first.c_str(), marks[i].second - start);

        return s;
    };

    const auto url = fileBase + "/files/bench/1.0.0/bench.zip";
    const auto script = "curl -s -f -o '" + pipelineFile.getFullPathName() + "' '" + url + "' && sha256sum '"
                        + pipelineFile.getFullPathName() + "' && bsdtar -xf '" + pipelineFile.getFullPathName()
                        + "' -C '" + pipelineOut.getFullPathName() + "'";

    auto pipeline = [&]() -> Sample
    {
        dropFolder (pipelineOut);
        pipelineFile.deleteFile();
        pipelineOut.createDirectory();
        return runTimed ({ "/bin/sh", "-c", script.toStdString() });
    };

    const double megabytes = (double) totalSize (files) / 1e6;
    std::printf ("%d files, %.0f MB unpacked, %.0f MB package from %s on 127.0.0.1; %d rounds, median shown\n",
                 (int) files.size(), megabytes, (double) package.getSize() / 1e6,
                 viaNginx ? "nginx" : "the store service", rounds);

    // Warm-up: the service digests the package for its first ticket; both trees must match.
    pipeline();
    ours();

    if (census (vst3.getChildFile ("Bench.vst3")) != census (pipelineOut.getChildFile ("Bench.vst3")))
    {
        std::fprintf (stderr, "the installed trees differ\n");
        stopChildren();
        return 1;
    }

    std::vector<Sample> shell, mine;

    for (int r = 0; r < rounds; ++r)
    {
        shell.push_back (pipeline());
        mine.push_back (ours());
    }

    const auto a = median (shell), b = median (mine);
    std::printf ("\n  %-40s %8s %9s\n", "", "wall", "CPU");
    std::printf ("  %-40s %7.3fs %8.3fs\n", "curl -o f && sha256sum f && bsdtar -xf f", a.seconds, a.cpu);
    std::printf ("  %-40s %7.3fs %8.3fs\n", "Store::installProduct", b.seconds, b.cpu);
    std::printf ("\n  installProduct / pipeline: %.2f of the time\n", b.seconds / a.seconds);

    store = nullptr;
    stopChildren();
    dropFolder (vst3);
    dropFolder (pipelineOut);
    pipelineFile.deleteFile();
    home.deleteRecursively();
    return 0;
}
