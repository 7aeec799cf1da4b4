#include "FuzzSupport.h"

// An answer body: the nesting pre-scan, then JUCE's parser.
namespace
{
    int depthOf (const juce::var& v)
    {
        int deepest = 0;

        if (auto* array = v.getArray())
        {
            for (auto& item : *array)
                deepest = juce::jmax (deepest, depthOf (item));

            return deepest + 1;
        }

        if (auto* object = v.getDynamicObject())
        {
            for (auto& property : object->getProperties())
                deepest = juce::jmax (deepest, depthOf (property.value));

            return deepest + 1;
        }

        return 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto json = fuzzing::answerJson (data, size);

    if (json.isVoid())
        return 0;

    // What the parser built can be no deeper than the pre-scan counted, else it counts
    // differently from the way the parser descends and a deep text could get through.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto scanned = jsonNestingDepth (text);

    if (scanned > maximumJsonNesting || depthOf (json) > scanned)
        __builtin_trap();

    return 0;
}
