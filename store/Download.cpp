#include "store/Store.h"

// The download ticket, the transfer and its verification.
juce::Result Store::downloadPackage (const juce::String&, juce::File&, juce::String&)
{
    return juce::Result::fail ("not yet available");
}
