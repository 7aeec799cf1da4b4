#include "FuzzSupport.h"
#include "store/Settings.h"

// settings.json as it may be found on disk: any bytes.
namespace
{
    // Raw surrogate halves (CESU-8, which JUCE takes for UTF-8) are written as a \u pair,
    // which reads back as the one character the pair stands for: a repair, not a loss.
    bool hasSurrogatePair (const juce::String& text)
    {
        bool afterHigh = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (afterHigh && c >= 0xdc00 && c <= 0xdfff)
                return true;

            afterHigh = c >= 0xd800 && c <= 0xdbff;
        }

        return false;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The way the file is read: UTF-8, or Windows-1252 when it is not valid UTF-8.
    auto text = fuzzing::fileText (data, size);
    auto record = settings::parse (text);

    for (auto* field : { &record.server, &record.email, &record.name, &record.storedToken, &record.vst3Dir })
        if (hasSurrogatePair (*field))
            return 0;

    auto again = settings::parse (settings::serialise (record));

    if (again.server != record.server || again.email != record.email || again.name != record.name
        || again.storedToken != record.storedToken || again.keepBackup != record.keepBackup
        || again.vst3Dir != record.vst3Dir)
        __builtin_trap(); // what we write must read back the same

    return 0;
}
