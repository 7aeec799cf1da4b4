#include "platform/Platform.h"
#include "common/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct CountsPaints : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            ++paints;
        }

        int paints = 0;
    };
}

// A window on the display is painted again each time it asks, not only when it is
// first shown: under a Wine whose vertical-blank wait fails at once, a JUCE window
// kept its first frame for good.
TEST (Repaint, EveryRequestReachesTheWindow)
{
    testing_support::ignoreXErrors();
    platform::paceRepaintsWhereVerticalBlankFails();

    CountsPaints component;
    component.setSize (240, 120);
    component.addToDesktop (0);
    component.setVisible (true);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return component.paints > 0; }, 20000));

    for (int request = 0; request < 3; ++request)
    {
        const auto before = component.paints;
        component.repaint();
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return component.paints > before; }, 10000))
            << "request " << request << " was never painted";
    }

    component.removeFromDesktop();
}
