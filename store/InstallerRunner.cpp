#include "store/Store.h"

// The install job: download, then an installer run or a package installation.
juce::Result Store::installProduct (const Product&)
{
    return juce::Result::fail ("not yet available");
}
