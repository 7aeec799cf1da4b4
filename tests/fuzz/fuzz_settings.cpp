#include "store/Settings.h"

#include <cstdint>

// settings.json as it may be found on disk: any bytes.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The way the file is read: UTF-8, or Windows-1252 when it is not valid UTF-8.
    auto text = juce::String::createStringFromData (data, (int) size);
    auto record = settings::parse (text);
    auto again = settings::parse (settings::serialise (record));

    if (again.server != record.server || again.email != record.email || again.name != record.name
        || again.storedToken != record.storedToken || again.keepBackup != record.keepBackup
        || again.vst3Dir != record.vst3Dir)
        __builtin_trap(); // what we write must read back the same

    return 0;
}
