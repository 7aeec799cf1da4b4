#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The shell's sidebar parts that are components of their own: the keyboard stops
// over the rows, and the list of categories that scrolls in its own viewport. They
// know of the screen around them only what it hands them.
namespace sidebar
{
    /** A sidebar row as a stop for the keyboard. The row itself is painted underneath
        (by the shell or the category list); the stop draws the focus ring over it and
        answers Return and Space. The mouse goes through it to what lies beneath. */
    class NavStop : public juce::Component
    {
    public:
        explicit NavStop (std::function<void()> press);

        /** Whether the row is the filter shown now: a screen reader hears the rows as
            radio buttons, the chosen one checked. Unset (the settings link): a button. */
        std::function<bool()> isChosen;

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;

    private:
        std::function<void()> onPress;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NavStop)
    };

    /** The category rows, inside their own viewport between the filters and the pinned
        settings link. The screen that owns it paints the rows (in the list's
        coordinates) and gets the mouse, in the owner's coordinates. */
    class CategoryList : public juce::Component
    {
    public:
        /** overRow: whether the mouse is over a row now (for the cursor);
            onExit: the mouse left the list. */
        CategoryList (juce::Component& owner,
                      std::function<void (juce::Graphics&)> paintRows,
                      std::function<bool()> overRow,
                      std::function<void()> onExit);

        /** Row j of the list, in the list's coordinates. */
        static juce::Rectangle<int> rowBounds (int j);

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        juce::Component& owner;
        std::function<void (juce::Graphics&)> paintRows;
        std::function<bool()> overRow;
        std::function<void()> onExit;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoryList)
    };
}
