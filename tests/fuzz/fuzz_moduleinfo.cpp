#include "FuzzSupport.h"
#include "store/Detection.h"

// A bundle's Contents/Resources/moduleinfo.json: any bytes.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = fuzzing::fileText (data, size);
    const auto version = moduleInfoVersionFromText (text);

    if (! text.contains ("\"Version\""))
    {
        if (version != "?")
            __builtin_trap(); // no key, no version
    }
    else if (version.containsChar ('"') || ! text.contains (version))
    {
        __builtin_trap(); // the version is the inside of one string literal of the text
    }

    return 0;
}
