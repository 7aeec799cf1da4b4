/*
 * Tells whether a standard stream is a terminal and how wide it is.
 */
#include "platform/Platform.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform
{
    bool isTerminal (int standardStream)
    {
        return standardStream >= 0 && standardStream <= 2 && isatty (standardStream) == 1;
    }

    int terminalColumns()
    {
        winsize size {};

        if (ioctl (STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;

        // Used when standard output is redirected or reports no width.
        return 80;
    }
}
