#pragma once

// What every benchmark needs around its measurement: timing child programs and its own
// work, medians, options, a scratch home, and the local file servers on 127.0.0.1.

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace benchsupport
{
    struct Sample
    {
        double seconds = 0;     // wall clock
        double cpu = 0;         // user + system, of the process or the child
        double started = 0;     // on the now() clock
    };

    /** Seconds on a steady clock. */
    double now();

    /** User + system CPU seconds of this process so far. */
    double selfCpu();

    /** Starts a program (found on PATH); stdout goes to stdoutPath when given. -1 if it cannot start. */
    pid_t spawn (const std::vector<std::string>& args, const char* stdoutPath = nullptr);

    /** Runs a program to its end; wall time and the CPU time of it and its children. Exits on failure. */
    Sample runTimed (const std::vector<std::string>& args, const char* stdoutPath = "/dev/null");

    /** Wall and CPU time of work done in this process (threads it starts and joins included). */
    template <typename Work>
    Sample timeHere (Work&& work)
    {
        Sample s;
        const auto cpu0 = selfCpu();
        s.started = now();
        work();
        s.seconds = now() - s.started;
        s.cpu = selfCpu() - cpu0;
        return s;
    }

    /** The sample of median wall time. */
    Sample median (std::vector<Sample> samples);

    juce::StringArray arguments (int argc, char** argv);

    /** The value after an option's name, or the fallback. */
    juce::String option (const juce::StringArray& args, const char* name, const char* fallback);

    /** An empty home below the work folder, with HOME and the XDG folders pointed at it,
        so the client's data never lands in the real home. */
    juce::File useScratchHome (const juce::File& work);

    struct ServiceData
    {
        juce::File folder, package;
    };

    /** The store service's data folder below the work folder with one published product,
        "bench" 1.0.0, and no accounts. writePackage makes the package file, whose name is
        packageName; release.json follows it. */
    ServiceData makeServiceData (const juce::File& work, const char* catalogue, const char* packageName,
                                 const std::function<void (const juce::File&)>& writePackage);

    /** The store service (it answers the download tickets) and, unless the service should serve
        the files itself, nginx serving the data folder's packages under /files/. Both run as
        child processes, so the CPU time of the benchmark process is the client's alone. */
    class FileServers
    {
    public:
        FileServers() = default;
        ~FileServers() { stop(); }

        /** Starts both and registers a bench account; prints why on failure. */
        bool start (const juce::File& work, const juce::File& data, bool viaNginx, const char* serviceProgram);

        void stop();

        /** Body bytes the file server has sent so far. With nginx this is exact, from its
            access log (its file requests alone); with the store service as file server it is
            the loopback interface's counter: all of the machine's loopback traffic, headers
            included, so never less than what was sent. */
        juce::int64 bytesServed() const;

        /** The requests nginx has logged so far (0 without nginx). */
        int requestsServed() const;

        /** True when the file server sent `expected` bytes since bytesServed() read `before`
            (exactly with nginx, at least that much otherwise); prints what it sent if not. */
        bool checkServed (juce::int64 before, juce::int64 expected, const char* what) const;

        juce::String serviceBase, fileBase, token;

        /** Set before start(): the tickets point at nginx's /paced/ copy of the files, sent at
            100 MB/s, so a benchmark can stop a transfer at a given point. */
        bool paced = false;

        /** Set before start(): more arguments for the store service program. */
        std::vector<std::string> serviceArguments;

        /** Set before start(), with the store service as file server: it sends package files at
            most this many bytes a second, all connections together (0: as fast as it goes). */
        juce::int64 filesRate = 0;

        /** The package file bytes the store service has sent so far, as it counts them; -1
            when it cannot say (started without filesRate). */
        juce::int64 serviceFileBytes() const;

    private:
        bool startNginx (const juce::File& work, const juce::File& data);
        bool startService (const juce::File& data, bool viaNginx, const char* serviceProgram);

        std::vector<pid_t> children;
        juce::File accessLog;

        JUCE_DECLARE_NON_COPYABLE (FileServers)
    };
}
