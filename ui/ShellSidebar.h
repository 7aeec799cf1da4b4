#pragma once

#include "ui/Shell.h"

// The shell's sidebar parts that are components of their own: the keyboard stops
// over the rows, and the list of categories that scrolls in its own viewport.

/** A sidebar row as a stop for the keyboard. The row itself is painted underneath
    (by the shell or the category list); the stop draws the focus ring over it and
    answers Return and Space. The mouse goes through it to what lies beneath. */
class Shell::NavStop : public juce::Component
{
public:
    explicit NavStop (std::function<void()> press);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    std::function<void()> onPress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NavStop)
};

/** The category rows, inside their own viewport between the filters and the pinned
    settings link. It paints the rows the way the shell paints the others and hands
    the mouse to the shell, in the shell's coordinates. */
class Shell::CategoryList : public juce::Component
{
public:
    explicit CategoryList (Shell& shell);

    /** Row j of the list, in the list's coordinates. */
    static juce::Rectangle<int> rowBounds (int j);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    Shell& shell;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoryList)
};
