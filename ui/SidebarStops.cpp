/*
 * Gives sidebar rows their keyboard, screen reader and mouse handling, while the owner keeps the
 * drawing and the selection. A stop lets clicks fall through, so keys and pointer reach a row by
 * separate routes. The callbacks passed to the constructors are called unchecked and must be set;
 * isChosen alone may stay empty.
 */
#include "ui/SidebarStops.h"
#include "ui/Accessibility.h"
#include "ui/Focus.h"

namespace sidebar
{
    NavStop::NavStop (std::function<void()> press) : onPress (std::move (press))
    {
        setInterceptsMouseClicks (false, false);
        setWantsKeyboardFocus (true);
        setMouseClickGrabsKeyboardFocus (false);
    }

    std::unique_ptr<juce::AccessibilityHandler> NavStop::createAccessibilityHandler()
    {
        // Decided when the handler is created, so isChosen has to be assigned before then; left
        // empty, it gives no checked state.
        std::function<bool()> chosen;

        if (isChosen != nullptr)
            chosen = [this] { return isChosen(); };

        return a11y::choiceHandler (*this, [this] {
            // Called through a copy for the same reason as in keyPressed.
            auto press = onPress;
            press();
        }, chosen);
    }

    void NavStop::paint (juce::Graphics& g)
    {
        if (hasKeyboardFocus (false))
            th::drawFocusRing (g, getLocalBounds().toFloat(), 9.0f);
    }

    bool NavStop::keyPressed (const juce::KeyPress& key)
    {
        if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey))
        {
            // The press may rebuild the sidebar; nothing of this stop is used after it.
            auto press = onPress;
            press();
            return true;
        }

        return false;
    }

    void NavStop::focusGained (FocusChangeType)
    {
        th::scrollIntoView (*this);
        repaint();
    }

    void NavStop::focusLost (FocusChangeType)
    {
        repaint();
    }

    //==============================================================================
    CategoryList::CategoryList (juce::Component& o,
                                std::function<void (juce::Graphics&)> paint,
                                std::function<bool()> over,
                                std::function<void()> exit)
        : owner (o), paintRows (std::move (paint)), overRow (std::move (over)), onExit (std::move (exit))
    {
    }

    juce::Rectangle<int> CategoryList::rowBounds (int j)
    {
        // The same rows as above the list: 38 high, 42 apart.
        return { 14, 42 * j, 222, 38 };
    }

    void CategoryList::paint (juce::Graphics& g)
    {
        paintRows (g);
    }

    void CategoryList::mouseMove (const juce::MouseEvent& e)
    {
        // The owner handles the move first, so overRow then answers for the new position and the
        // cursor does not lag a move behind.
        owner.mouseMove (e.getEventRelativeTo (&owner));
        setMouseCursor (overRow() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    }

    void CategoryList::mouseExit (const juce::MouseEvent&)
    {
        onExit();
    }

    void CategoryList::mouseDown (const juce::MouseEvent& e)
    {
        // Converted to the owner's coordinates, because Shell::rowAt adds the scroll offset
        // itself.
        owner.mouseDown (e.getEventRelativeTo (&owner));
    }
}
