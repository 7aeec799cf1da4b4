#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test binary gets a message thread: the Store posts its results there.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
