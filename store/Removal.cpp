#include "store/Store.h"

// The removal job.
juce::Result Store::removeProduct (const Product&)
{
    return juce::Result::fail ("not yet available");
}
