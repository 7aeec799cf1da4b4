#include "BenchSupport.h"
#include "store/ApiClient.h"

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

extern char** environ;

namespace benchsupport
{
    namespace
    {
        // User plus system time, in seconds.
        double cpuOf (const rusage& u)
        {
            return (double) u.ru_utime.tv_sec + (double) u.ru_utime.tv_usec / 1e6
                 + (double) u.ru_stime.tv_sec + (double) u.ru_stime.tv_usec / 1e6;
        }

        // Binding to port 0 makes the kernel pick an unused port, which getsockname then reads
        // back. The socket is closed again, so the number is not reserved and should be used at
        // once.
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

        // Only the sleeps count towards the timeout: 5000 ms means at most 250 attempts, 20 ms
        // apart. Each attempt takes a new socket, since one whose connect failed cannot be reused
        // portably.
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
                + "http {\n  log_format moved '$status $body_bytes_sent';\n"
                + "  access_log " + p + "/access.log moved;\n  sendfile on;\n  tcp_nopush on;\n  default_type application/octet-stream;\n"
                + "  client_body_temp_path " + p + "/tmp/body;\n  proxy_temp_path " + p + "/tmp/proxy;\n"
                + "  fastcgi_temp_path " + p + "/tmp/fastcgi;\n  uwsgi_temp_path " + p + "/tmp/uwsgi;\n"
                + "  scgi_temp_path " + p + "/tmp/scgi;\n"
                + "  server {\n    listen 127.0.0.1:" + juce::String (port) + ";\n"
                + "    location /files/ { alias " + packages.getFullPathName() + "/; }\n"
                + "    location /paced/files/ { alias " + packages.getFullPathName() + "/; limit_rate 100m; }\n  }\n}\n";
        }
    }

    // Seconds on a clock that never steps back. Its zero point is arbitrary, so only differences
    // mean anything.
    double now()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Covers all threads of this process but not its children, whose time runTimed gets from
    // wait4.
    double selfCpu()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return cpuOf (u);
    }

    // Starts args[0], looked up in PATH, and returns its pid or -1. args must not be empty, and
    // the caller has to wait for the child. A null stdoutPath leaves standard output shared with
    // this process; standard error is shared either way.
    pid_t spawn (const std::vector<std::string>& args, const char* stdoutPath)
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

    // The measured time includes starting the process. A child that cannot start or fails ends the
    // whole benchmark, so no failed run enters the results.
    Sample runTimed (const std::vector<std::string>& args, const char* stdoutPath)
    {
        Sample s;
        s.started = now();
        const auto pid = spawn (args, stdoutPath);

        if (pid < 0)
        {
            std::fprintf (stderr, "cannot start %s\n", args[0].c_str());
            std::exit (1);
        }

        int status = 0;
        rusage usage {};
        // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up all those
        // waited for so far.
        wait4 (pid, &status, 0, &usage);
        s.seconds = now() - s.started;
        s.cpu = cpuOf (usage);

        // A child killed by a signal has no exit status, so WIFEXITED is tested first.
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            std::fprintf (stderr, "%s failed\n", args[0].c_str());
            std::exit (1);
        }

        return s;
    }

    // Sorts its own copy by wall time and returns a whole sample, so cpu and seconds come from the
    // same run. Needs at least one sample; with four it takes index 2, the third fastest.
    Sample median (std::vector<Sample> samples)
    {
        std::sort (samples.begin(), samples.end(), [] (auto& a, auto& b) { return a.seconds < b.seconds; });
        return samples[samples.size() / 2];
    }

    juce::StringArray arguments (int argc, char** argv)
    {
        juce::StringArray args;

        for (int i = 1; i < argc; ++i)
            args.add (argv[i]);

        return args;
    }

    // The value is the word after the first match of name. The fallback is used when name is
    // absent or is the last word.
    juce::String option (const juce::StringArray& args, const char* name, const char* fallback)
    {
        const auto i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String (fallback);
    }

    juce::File useScratchHome (const juce::File& work)
    {
        auto home = work.getChildFile ("home");
        home.deleteRecursively();
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_STATE_HOME", home.getChildFile ("state").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
        return home;
    }

    ServiceData makeServiceData (const juce::File& work, const char* catalogue, const char* packageName,
                                 const std::function<void (const juce::File&)>& writePackage)
    {
        auto data = work.getChildFile ("data");
        // Removed so that start() can register the same e-mail address again in each run.
        data.getChildFile ("accounts.sqlite").deleteFile();
        data.createDirectory();
        data.getChildFile ("catalog.json").replaceWithText (catalogue);
        auto release = data.getChildFile ("packages/bench/1.0.0");
        auto package = release.getChildFile (packageName);
        // The release folder has not been created here at this point, so writePackage must cope
        // with a missing parent folder.
        writePackage (package);
        // packageName goes into the JSON unescaped, so it must not contain quotes or backslashes.
        release.getChildFile ("release.json").replaceWithText (
            juce::String (R"({"file": ")") + packageName + R"(", "notes": "", "package": "zip"})");
        return { data, package };
    }

    //==============================================================================
    bool FileServers::start (const juce::File& work, const juce::File& data, bool viaNginx, const char* serviceProgram)
    {
        // nginx comes first because startService passes its address on. If the service then fails,
        // nginx is still in children for stop() to end.
        if ((viaNginx && ! startNginx (work, data)) || ! startService (data, viaNginx, serviceProgram))
            return false;

        const auto registration = requestJson (serviceBase + "/api/auth/register",
                                               R"({"name": "Bench", "email": "bench@example.com", "password": "correct horse"})", {});
        // A failed request and an answer without a token both end up as an empty string here.
        token = registration.json["token"].toString();

        if (token.isEmpty())
        {
            std::fprintf (stderr, "no account: %s\n", registration.error.toRawUTF8());
            return false;
        }

        return true;
    }

    bool FileServers::startNginx (const juce::File& work, const juce::File& data)
    {
        const int port = freePort();
        auto prefix = work.getChildFile ("nginx");
        prefix.deleteRecursively();
        prefix.getChildFile ("tmp").createDirectory();
        auto conf = prefix.getChildFile ("nginx.conf");
        conf.replaceWithText (nginxConfig (prefix, port, data.getChildFile ("packages")));

        const auto pid = spawn ({ "/usr/sbin/nginx", "-p", prefix.getFullPathName().toStdString(),
                                  "-c", conf.getFullPathName().toStdString() }, "/dev/null");

        if (pid < 0 || ! waitForPort (port, 5000))
        {
            std::fprintf (stderr, "nginx did not start (apt-get install nginx-light), or use --server service\n");
            return false;
        }

        children.push_back (pid);
        accessLog = prefix.getChildFile ("access.log");
        fileBase = "http://127.0.0.1:" + juce::String (port);
        return true;
    }

    bool FileServers::startService (const juce::File& data, bool viaNginx, const char* serviceProgram)
    {
        const int port = freePort();
        std::vector<std::string> args { serviceProgram, "--data", data.getFullPathName().toStdString(),
                                        "--port", std::to_string (port), "--quiet" };
        args.insert (args.end(), serviceArguments.begin(), serviceArguments.end());

        if (viaNginx)
        {
            args.push_back ("--public-url");
            args.push_back ((fileBase + (paced ? "/paced" : "")).toStdString());
        }

        // The rate, and the count of what went out that comes with the test controls.
        if (filesRate > 0)
            for (const auto& a : { std::string ("--pace-bytes-per-second"), std::to_string (filesRate), std::string ("--pace-shared"),
                                   std::string ("--test-controls") })
                args.push_back (a);

        const auto pid = spawn (args, "/dev/null");

        if (pid < 0 || ! waitForPort (port, 10000))
        {
            std::fprintf (stderr, "the store service did not start\n");
            return false;
        }

        children.push_back (pid);
        serviceBase = "http://127.0.0.1:" + juce::String (port);

        if (! viaNginx)
            fileBase = serviceBase;

        return true;
    }

    juce::int64 FileServers::serviceFileBytes() const
    {
        if (filesRate <= 0)
            return -1;

        const auto answer = requestJson (serviceBase + "/_test/served", {}, {});
        const auto& bytes = answer.json["file_bytes"];

        if (answer.error.isNotEmpty() || ! (bytes.isInt() || bytes.isInt64()))
            return -1;

        return (juce::int64) bytes;
    }

    juce::int64 FileServers::bytesServed() const
    {
        juce::int64 total = 0;

        if (accessLog != juce::File())
        {
            // One line per request: the status and the body bytes nginx sent.
            juce::StringArray lines;
            accessLog.readLines (lines);

            for (auto& line : lines)
                total += line.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();

            return total;
        }

        return juce::File ("/sys/class/net/lo/statistics/tx_bytes").loadFileAsString().trim().getLargeIntValue();
    }

    int FileServers::requestsServed() const
    {
        juce::StringArray lines;

        if (accessLog != juce::File())
            accessLog.readLines (lines);

        lines.removeEmptyStrings();
        return lines.size();
    }

    bool FileServers::checkServed (juce::int64 before, juce::int64 expected, const char* what) const
    {
        // nginx writes its log line just after the last byte went out: wait for it, bounded.
        juce::int64 moved = 0;

        for (int waited = 0; waited < 5000; waited += 10)
        {
            moved = bytesServed() - before;

            if (moved >= expected)
                break;

            juce::Thread::sleep (10);
        }

        const bool exact = accessLog != juce::File();

        if (exact ? moved == expected : moved >= expected)
            return true;

        std::fprintf (stderr, "%s: the server sent %lld bytes where it should have sent %s%lld; no figure printed\n",
                      what, (long long) moved, exact ? "" : "at least ", (long long) expected);
        return false;
    }

    void FileServers::stop()
    {
        for (auto pid : children)
        {
            kill (pid, SIGTERM);
            // Waiting reaps the child and means it is gone when stop() returns; there is no time
            // limit.
            waitpid (pid, nullptr, 0);
        }

        // Forgetting the pids makes a second stop() do nothing, rather than signal a number the
        // system may have reused.
        children.clear();
    }
}
