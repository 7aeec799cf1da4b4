// Compiled with the engine's include folders only, and expected not to compile:
// the engine sees JUCE's modules without juce_gui_basics.
#include "store/Product.h"

#include <juce_gui_basics/juce_gui_basics.h>

juce::Component* makeComponent()
{
    return new juce::Component();
}
