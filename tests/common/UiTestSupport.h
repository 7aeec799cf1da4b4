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

    /** Handles every event the display has sent up to now, before returning: the
        display is asked for a reply (so all that came before it has arrived), then
        the framework reads and handles all of it. */
    void deliverDisplayEvents();

    /** Handles what the display has sent and every message posted, round after round,
        until a round moves the keyboard focus no more (a focus change is announced
        by a message, and a listener may move the focus again). False when the rounds
        never end. */
    inline bool settleFocus()
    {
        for (int round = 0; round < 50; ++round)
        {
            auto* before = juce::Component::getCurrentlyFocusedComponent();
            deliverDisplayEvents();

            if (! deliverQueuedMessages())
                return false;

            if (juce::Component::getCurrentlyFocusedComponent() == before)
                return true;
        }

        return false;
    }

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
            focused = pumpUntil ([this] { return component.getPeer() != nullptr && component.getPeer()->isFocused(); }, 30000);

            // The display has moved its focus, but its FocusIn reaches the framework
            // later, and the framework then gives the keyboard focus to the window
            // again, from wherever the test has put it by then. So it is handled now.
            focused = settleFocus() && focused;
        }

        ~OnScreen()     { component.removeFromDesktop(); }

        /** Whether the window got the keyboard focus from the display. */
        bool isFocused() const noexcept     { return focused; }

        /** A key press as the window receives it: to the focused component, then
            up through its parents, Tab moving the focus when nobody used it. */
        bool press (const juce::KeyPress& key)
        {
            auto used = component.getPeer() != nullptr && component.getPeer()->handleKeyPress (key);
            settleFocus();
            return used;
        }

    private:
        juce::Component& component;
        bool focused = false;

        JUCE_DECLARE_NON_COPYABLE (OnScreen)
    };
}

namespace testing_support
{
    /** The message box on top of the modal stack, if one is showing. */
    inline juce::AlertWindow* shownAlert()
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        return modal->getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (0))
                                                  : nullptr;
    }

    /** Closes the message box on top and waits until it has deleted itself. */
    inline bool dismissAlert()
    {
        if (auto* alert = shownAlert())
            alert->exitModalState (0);

        return pumpUntil ([] { return shownAlert() == nullptr; });
    }
}
