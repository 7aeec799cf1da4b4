/*
 * Tells whether a standard stream (0 to 2) is a character device, and how many columns the console
 * window shows, or 80 without one.
 */
#include "platform/Platform.h"

#include <windows.h>
#include <io.h>

namespace platform
{
    bool isTerminal (int standardStream)
    {
        return standardStream >= 0 && standardStream <= 2 && _isatty (standardStream) != 0;
    }

    int terminalColumns()
    {
        CONSOLE_SCREEN_BUFFER_INFO info {};

        // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
        if (GetConsoleScreenBufferInfo (GetStdHandle (STD_OUTPUT_HANDLE), &info))
            return info.srWindow.Right - info.srWindow.Left + 1;

        return 80;
    }
}
