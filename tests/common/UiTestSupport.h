#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Kept apart from TestSupport.h so the engine tests stay free of GUI code.
namespace testing_support
{
    /** A press or release of the main mouse at `at` on the component (its own coordinates),
        for calling mouseDown or mouseUp directly. The press began at `downAt`. */
    inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> at,
                                     juce::Point<float> downAt, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downAt, now, 1, dragged);
    }

    /** A click that did not move: pressed and released at the same point. */
    inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> at)
    {
        return mouseAt (component, at, at, false);
    }
}
