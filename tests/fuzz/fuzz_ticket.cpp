#include "FuzzSupport.h"
#include "store/Download.h"

// A /api/download answer (the ticket) read as the download reads it, and a ticket's
// file name on its own.
namespace
{
    void checkFileName (const juce::String& name)
    {
        if (name.isEmpty())
            return;

        // The package and its ".part" file must both be plain files of the downloads folder.
        if (name == "." || name == ".." || name.containsAnyOf ("/\\") || ! fuzzing::staysDirectlyInside (name)
            || ! fuzzing::staysDirectlyInside (name + ".part"))
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto json = fuzzing::answerJson (data, size);

    if (json.isObject())
        checkFileName (readTicket (json).fileName);

    checkFileName (packageFileName (fuzzing::fileText (data, size)));
    return 0;
}
