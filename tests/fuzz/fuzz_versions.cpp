#include "FuzzSupport.h"
#include "store/Versions.h"

// Two version texts from the catalogue or a module description, split at the first NUL.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto* text = reinterpret_cast<const char*> (data);
    auto* split = static_cast<const char*> (memchr (text, 0, size));
    auto firstSize = split != nullptr ? (size_t) (split - text) : size;

    // Texts arrive as JUCE reads them: UTF-8, or Windows-1252 when not valid UTF-8.
    auto a = fuzzing::fileText (text, firstSize);
    auto b = split != nullptr ? fuzzing::fileText (split + 1, size - firstSize - 1) : juce::String();

    auto ab = compareVersions (a, b);

    if (ab != -compareVersions (b, a) || compareVersions (a, a) != 0 || ab < -1 || ab > 1)
        __builtin_trap(); // the ordering must stay antisymmetric and reflexive

    return 0;
}
