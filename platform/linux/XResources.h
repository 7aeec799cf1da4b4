#pragma once

#include <juce_core/juce_core.h>

// The X resource database's scale: used by platform/linux and its tests.
namespace platform
{
    /** The scale an X resource database (as `xrdb -query` prints it) asks for
        through Xft.dpi, 96 dpi being 1; 0 when it names none from 1 to 8. */
    double scaleFromXResources (const juce::String& resources);
}
