#include "FuzzSupport.h"
#include "platform/linux/InstalledApplications.h"

// One *.desktop file as it may be found in the desktop entry folders: any bytes.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto entry = platform::parseDesktopEntry (fuzzing::fileText (data, size));

    // Unescaping never lengthens a value, and longer raw values read as empty.
    for (auto* field : { &entry.displayName, &entry.displayVersion, &entry.uninstallString, &entry.installLocation })
        if (field->getNumBytesAsUTF8() > 4096)
            __builtin_trap();

    return 0;
}
