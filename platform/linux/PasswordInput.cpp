/*
 * Takes a password from an environment variable or from one line of standard input and returns it
 * as text, or nullopt when there is none. Each source is used up by the call: the variable is
 * removed and the line consumed.
 */
#include "platform/Platform.h"
#include "base/TextDecoding.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <termios.h>
#include <unistd.h>

// A password handed to a command-line run without putting it on the command line.

namespace platform
{
    std::optional<juce::String> takeEnvironmentVariable (const char* name)
    {
        auto* value = std::getenv (name);

        if (value == nullptr)
            return std::nullopt;

        // The text is copied first, because value points into the environment that unsetenv
        // changes.
        auto text = juce::String::fromUTF8 (value);
        unsetenv (name);
        return text;
    }

    std::optional<juce::String> readPasswordLine()
    {
        // Typed at a terminal, the password is not echoed.
        termios saved {};
        const bool terminal = isatty (STDIN_FILENO) && tcgetattr (STDIN_FILENO, &saved) == 0;

        if (terminal)
        {
            auto quiet = saved;
            quiet.c_lflag &= (tcflag_t) ~ECHO;
            // TCSAFLUSH also discards input typed before echo went off.
            tcsetattr (STDIN_FILENO, TCSAFLUSH, &quiet);
        }

        std::string line;
        bool any = false, tooLong = false;

        for (int c = 0; (c = std::fgetc (stdin)) != EOF;)
        {
            any = true;

            if (c == '\n')
                break;

            // Tested after the line feed, so a line of exactly longestPasswordLine bytes still
            // passes.
            if (line.size() == longestPasswordLine)
            {
                tooLong = true;
                break;
            }

            line += (char) c;
        }

        if (terminal)
        {
            tcsetattr (STDIN_FILENO, TCSAFLUSH, &saved);
            std::fputs ("\n", stderr);
        }

        // An empty line gives an empty password; only end of input before any byte gives nullopt.
        if (! any || tooLong)
            return std::nullopt;

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        return textFromBytes (line.data(), line.size());
    }
}
