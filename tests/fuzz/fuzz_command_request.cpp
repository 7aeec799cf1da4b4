#include "FuzzSupport.h"
#include "app/CommandHandover.h"

// A request on the command socket, as the window's listener hands it over: the line's
// bytes as text, then the request's reader. A deep or broken text is no command at all.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    bool terminal = false;
    int columns = 0;
    const auto line = commandHandover::readRequest (fuzzing::fileText (data, size), terminal, columns);

    if (columns < 20 || columns > 1000 || (line.error.isEmpty() && ! line.isCommand()))
        __builtin_trap();

    return 0;
}
