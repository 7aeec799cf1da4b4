#include "store/Store.h"

// A zip package moved into the VST3 folder through a staging folder.
juce::Result Store::installPackage (const Product&, const juce::File&, const juce::String&)
{
    return juce::Result::fail ("not yet available");
}
