#include "FuzzSupport.h"
#include "store/DeltaManifest.h"

// Any bytes as a partial update's delta manifest: what it reads must describe entries that lie
// inside the package it names, or nothing at all.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String why;
    const auto manifest = delta::readManifest (data, size, why);

    if (! manifest)
        return 0;

    if (manifest->packageSize < 0 || manifest->packageSha256.length() != 64 || manifest->entries.empty())
        __builtin_trap();

    for (const auto& e : manifest->entries)
        if (e.name.isEmpty() || e.size < 0 || e.offset < 0 || e.compressedSize < 0
            || e.offset > manifest->packageSize || e.compressedSize > manifest->packageSize - e.offset
            || (e.method != 0 && e.method != 8) || (e.method == 0 && e.compressedSize != e.size) || e.sha256.length() != 64)
            __builtin_trap();

    return 0;
}
