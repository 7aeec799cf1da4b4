#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <shellapi.h>

#include <cstdio>

namespace platform
{
    namespace
    {
        // A stream the caller redirected (a pipe, a file) stays where it goes.
        bool isRedirected (DWORD which)
        {
            auto handle = GetStdHandle (which);
            return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType (handle) != FILE_TYPE_UNKNOWN;
        }
    }

    // A GUI program has no console: borrow the parent's, when there is one, for
    // the command-line runs' lines.
    void attachParentConsole()
    {
        const bool out = isRedirected (STD_OUTPUT_HANDLE);
        const bool err = isRedirected (STD_ERROR_HANDLE);
        const bool in = isRedirected (STD_INPUT_HANDLE);

        if ((out && err && in) || ! AttachConsole (ATTACH_PARENT_PROCESS))
            return;

        if (! out)
            std::freopen ("CONOUT$", "w", stdout);

        if (! err)
            std::freopen ("CONOUT$", "w", stderr);

        if (! in)
            std::freopen ("CONIN$", "r", stdin);
    }

    // The C runtime's argv is in the ANSI code page; the wide command line keeps
    // every character. CommandLineToArgvW splits it by the runtime's own rules.
    juce::StringArray programArguments (int, char**)
    {
        juce::StringArray arguments;
        int count = 0;

        if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
        {
            for (int i = 1; i < count; ++i)
                arguments.add (windows::fromWide (wide[i]));

            LocalFree (wide);
        }

        return arguments;
    }
}
