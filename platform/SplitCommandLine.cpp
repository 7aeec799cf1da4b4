/*
 * Splits a raw command line into arguments, with one index that only moves forward over its UTF-8
 * bytes. The first piece goes by simpler rules than the rest, as a backslash before a quote means
 * nothing special there. Text that is empty or all blanks gives an empty list.
 */
#include "platform/Platform.h"

#include <string>

// Pure text work, the same on every system.
namespace platform
{
    // The program name ends at the closing quote or the first blank, without escapes;
    // later arguments follow the C runtime's rules for quotes and backslashes.
    juce::StringArray splitCommandLine (const juce::String& commandLine)
    {
        juce::StringArray arguments;
        auto text = commandLine.toStdString();
        size_t i = 0;
        const size_t n = text.size();

        auto isBlank = [] (char c) { return c == ' ' || c == '\t'; };

        while (i < n && isBlank (text[i]))
            ++i;

        if (i == n)
            return arguments;

        std::string program;

        if (text[i] == '"')
        {
            ++i;

            while (i < n && text[i] != '"')
                program += text[i++];

            // Text right after the closing quote starts the next argument, even with no blank
            // between.
            if (i < n)
                ++i;
        }
        else
        {
            while (i < n && ! isBlank (text[i]))
                program += text[i++];
        }

        arguments.add (juce::String::fromUTF8 (program.c_str()));

        for (;;)
        {
            while (i < n && isBlank (text[i]))
                ++i;

            if (i == n)
                break;

            std::string argument;
            bool quoted = false;

            // An open quote keeps blanks inside the argument; one that is never closed runs to the
            // end of the text. A lone "" still adds an empty argument.
            while (i < n && (quoted || ! isBlank (text[i])))
            {
                if (text[i] == '\\')
                {
                    size_t slashes = 0;

                    while (i < n && text[i] == '\\')
                    {
                        ++slashes;
                        ++i;
                    }

                    if (i < n && text[i] == '"')
                    {
                        // Each pair of backslashes before a quote gives one backslash. An odd one
                        // left over makes the quote literal, so \\\" gives \". After an even run
                        // the quote stays unread, and the next turn handles it as a plain quote.
                        argument.append (slashes / 2, '\\');

                        if (slashes % 2 == 1)
                        {
                            argument += '"';
                            ++i;
                        }
                    }
                    else
                    {
                        argument.append (slashes, '\\');
                    }
                }
                else if (text[i] == '"')
                {
                    // Inside quotes, a doubled quote is one literal quote.
                    if (quoted && i + 1 < n && text[i + 1] == '"')
                    {
                        argument += '"';
                        i += 2;
                    }
                    else
                    {
                        quoted = ! quoted;
                        ++i;
                    }
                }
                else
                {
                    argument += text[i++];
                }
            }

            arguments.add (juce::String::fromUTF8 (argument.c_str()));
        }

        return arguments;
    }
}
