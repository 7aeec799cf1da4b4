#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "common/TestSupport.h"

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

namespace testing_support
{
    /** Lets X report an error without ending the test: the framework only handles
        them itself in a standalone application, and without a window manager some
        of its window queries name atoms that do not exist. */
    void ignoreXErrors();

    /** The component in a window of its own on the (virtual) display, with the
        keyboard focus in the window, so key presses reach it as they would a user's. */
    class OnScreen
    {
    public:
        explicit OnScreen (juce::Component& c) : component (c)
        {
            ignoreXErrors();
            component.addToDesktop (0);
            component.setVisible (true);
            component.toFront (true);
            focused = pumpUntil ([this] { return component.getPeer() != nullptr && component.getPeer()->isFocused(); }, 3000);

            // The framework tells its focus listeners asynchronously.
            pumpFor (300);
        }

        ~OnScreen()     { component.removeFromDesktop(); }

        /** Whether the window got the keyboard focus from the display. */
        bool isFocused() const noexcept     { return focused; }

        /** A key press as the window receives it: to the focused component, then
            up through its parents, Tab moving the focus when nobody used it. */
        bool press (const juce::KeyPress& key)
        {
            auto used = component.getPeer() != nullptr && component.getPeer()->handleKeyPress (key);
            pumpFor (30);
            return used;
        }

    private:
        juce::Component& component;
        bool focused = false;

        JUCE_DECLARE_NON_COPYABLE (OnScreen)
    };
}
