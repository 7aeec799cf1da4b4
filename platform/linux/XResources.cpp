/*
 * Finds the first Xft.dpi line and turns its value into a scale.
 */
#include "platform/linux/XResources.h"

// Pure text work on what xrdb -query prints.
namespace platform
{
    double scaleFromXResources (const juce::String& resources)
    {
        for (auto& line : juce::StringArray::fromLines (resources))
        {
            auto key = line.upToFirstOccurrenceOf (":", false, false).trim();

            if (key == "Xft.dpi")
            {
                auto dpi = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
                auto scale = dpi / 96.0;
                // 144 dpi gives 1.5; 72 gives 0.75, which is out of range and becomes 0, as does
                // text without a number.
                return scale >= 1.0 && scale <= 8.0 ? scale : 0.0;
            }
        }

        return 0.0;
    }
}
