#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace th
{
    /** The program's own dark look. */
    class Look : public juce::LookAndFeel_V4
    {
    public:
        Look();
    };
}
