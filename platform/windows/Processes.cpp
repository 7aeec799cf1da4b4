#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <shellapi.h>

namespace platform
{
    namespace
    {
        // One argument as the C runtime splits it back: quotes only where needed,
        // backslashes doubled before a quote.
        juce::String quoted (const juce::String& argument)
        {
            if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\""))
                return argument;

            juce::String out ("\"");
            int slashes = 0;

            for (auto c : argument)
            {
                if (c == '\\')
                {
                    ++slashes;
                    continue;
                }

                out << juce::String::repeatedString ("\\", c == '"' ? slashes * 2 + 1 : slashes);
                slashes = 0;
                out << juce::String::charToString (c);
            }

            return out + juce::String::repeatedString ("\\", slashes * 2) + "\"";
        }

        juce::String joined (const juce::StringArray& arguments)
        {
            juce::StringArray parts;

            for (auto& a : arguments)
                parts.add (quoted (a));

            return parts.joinIntoString (" ");
        }

        // CreateProcessW may write into the command line, so it gets its own copy.
        [[nodiscard]] bool start (const juce::String& commandLine, DWORD flags, PROCESS_INFORMATION& process)
        {
            auto buffer = windows::wide (commandLine);
            buffer.push_back (0);
            STARTUPINFOW startup {};
            startup.cb = sizeof (startup);
            process = {};

            return CreateProcessW (nullptr, buffer.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                   &startup, &process) != 0;
        }
    }

    // The program is the command line's first token, as Windows reads it; the
    // rest reaches the program unchanged.
    ProcessOutcome runAndWait (const juce::String& commandLine, int timeoutMs, const std::function<bool()>& shouldStop)
    {
        PROCESS_INFORMATION process {};

        if (! start (commandLine, 0, process))
            return { ProcessOutcome::Kind::startFailed, (int) GetLastError(), 0 };

        // In slices while someone may ask to stop; the program runs on either way.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
        bool stopped = false;
        DWORD waited = WAIT_TIMEOUT;

        for (;;)
        {
            DWORD slice = INFINITE;

            if (timeoutMs >= 0)
                slice = (DWORD) juce::jmax (0.0, deadline - juce::Time::getMillisecondCounterHiRes());

            if (shouldStop != nullptr)
                slice = juce::jmin (slice, (DWORD) 50);

            waited = WaitForSingleObject (process.hProcess, slice);

            if (waited != WAIT_TIMEOUT || (timeoutMs >= 0 && juce::Time::getMillisecondCounterHiRes() >= deadline))
                break;

            if (shouldStop != nullptr && shouldStop())
            {
                stopped = true;
                break;
            }
        }

        DWORD exitCode = 0;
        GetExitCodeProcess (process.hProcess, &exitCode);
        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);

        if (stopped)
            return { ProcessOutcome::Kind::stopped, 0, 0 };

        if (waited == WAIT_TIMEOUT)
            return { ProcessOutcome::Kind::timedOut, 0, 0 };

        return { ProcessOutcome::Kind::exited, 0, (int) exitCode };
    }

    // Each argument quoted as the C runtime splits it back, so it arrives as it is.
    ProcessOutcome runAndWait (const juce::StringArray& argv, int timeoutMs, const std::function<bool()>& shouldStop)
    {
        if (argv.isEmpty() || argv[0].isEmpty())
            return { ProcessOutcome::Kind::startFailed, ERROR_FILE_NOT_FOUND, 0 };

        return runAndWait (joined (argv), timeoutMs, shouldStop);
    }

    // Through the shell's default action, as a downloaded installer is opened.
    bool startDetached (const juce::File& program, const juce::StringArray& arguments)
    {
        const auto file = windows::wide (program.getFullPathName());
        const auto parameters = windows::wide (arguments.joinIntoString (" "));
        const auto result = ShellExecuteW (nullptr, nullptr, file.c_str(), parameters.c_str(), nullptr, SW_SHOWDEFAULT);
        return reinterpret_cast<INT_PTR> (result) > 32;
    }

    bool startDetached (const juce::StringArray& argv, bool quiet)
    {
        if (argv.isEmpty())
            return false;

        PROCESS_INFORMATION process {};

        if (! start (joined (argv), quiet ? (DWORD) (DETACHED_PROCESS | CREATE_NO_WINDOW) : (DWORD) DETACHED_PROCESS, process))
            return false;

        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
        return true;
    }

    // Windows runs any .exe it may read.
    bool makeExecutable (const juce::File& file)
    {
        return file.existsAsFile();
    }
}
