#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// A password handed to a command-line run without putting it on the command line.
namespace platform
{
    // Both copies of the environment lose it: the system's, which children inherit,
    // and the C runtime's.
    std::optional<juce::String> takeEnvironmentVariable (const char* name)
    {
        const auto wideName = windows::wide (name);

        if (GetEnvironmentVariableW (wideName.c_str(), nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return std::nullopt;

        auto text = windows::environmentVariable (wideName.c_str());
        SetEnvironmentVariableW (wideName.c_str(), nullptr);
        _putenv_s (name, "");
        return text;
    }

    // A console gives the line as wide text, not echoed; a pipe or file gives UTF-8 bytes.
    std::optional<juce::String> readPasswordLine()
    {
        auto input = GetStdHandle (STD_INPUT_HANDLE);
        DWORD mode = 0;

        if (input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode (input, &mode))
        {
            SetConsoleMode (input, (mode | ENABLE_LINE_INPUT) & ~(DWORD) ENABLE_ECHO_INPUT);
            std::wstring line;
            wchar_t c = 0;
            DWORD got = 0;

            bool tooLong = false;

            while (ReadConsoleW (input, &c, 1, &got, nullptr) && got == 1 && c != L'\n')
            {
                if (line.size() == longestPasswordLine)
                {
                    tooLong = true;
                    break;
                }

                if (c != L'\r')
                    line += c;
            }

            SetConsoleMode (input, mode);
            std::fputs ("\n", stderr);

            if ((line.empty() && got == 0) || tooLong)
                return std::nullopt;

            return windows::fromWide (line.c_str(), line.size());
        }

        std::string line;
        int c = 0;
        bool any = false;

        while ((c = std::fgetc (stdin)) != EOF)
        {
            any = true;

            if (c == '\n')
                break;

            if (line.size() == longestPasswordLine)
                return std::nullopt;

            line += (char) c;
        }

        if (! any)
            return std::nullopt;

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        return juce::String::fromUTF8 (line.c_str(), (int) line.size());
    }
}
