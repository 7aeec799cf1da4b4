#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct Job;

/** What the screens tell a screen reader beyond what JUCE's widgets say by themselves:
    spoken announcements, progress as a value with a text, and painted areas (the status
    strip, the offline and new-version bar) as objects of their own. */
namespace a11y
{
    /** Speaks the text through the framework's backend (UIA on Windows) and hands it
        to whoever listens (the Linux bridge). Message thread. */
    void announce (const juce::String& text);

    /** The one listener of announce(); nullptr removes it. Message thread. */
    void setAnnouncementListener (std::function<void (const juce::String&)> listener);

    /** A job's progress as spoken: the step's first word, the percentage and the rate,
        as in "Baixando 42%, 3,1 MB/s"; without a fraction only the step's text. */
    juce::String progressText (const Job& job);

    /** The job's progress as 0 to 100 (0 while no fraction is known). */
    double progressValue (const Job& job);

    //==============================================================================
    /** A read-only value 0 to 100 with a text, read through the two functions on every question. */
    class ProgressValue : public juce::AccessibilityValueInterface
    {
    public:
        ProgressValue (std::function<double()> value, std::function<juce::String()> text);

        bool isReadOnly() const override                                { return true; }
        double getCurrentValue() const override                         { return value(); }
        juce::String getCurrentValueAsString() const override           { return text(); }
        void setValue (double) override                                 {}
        void setValueAsString (const juce::String&) override            {}
        AccessibleValueRange getRange() const override                  { return { { 0.0, 100.0 }, 1.0 }; }

    private:
        std::function<double()> value;
        std::function<juce::String()> text;
    };

    //==============================================================================
    /** A text button that is one of a row of tabs: a radio button for a screen reader,
        checked while its page is the one shown. Its look does not change with it. */
    class TabButton : public juce::TextButton
    {
    public:
        void setSelected (bool isSelected);
        bool isSelected() const noexcept    { return selected; }

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    private:
        bool selected = false;
    };

    /** The handler of a control that is pressed and may be the chosen one of a group:
        a radio button checked while selected() says so, or a plain button without it. */
    std::unique_ptr<juce::AccessibilityHandler> choiceHandler (juce::Component&, std::function<void()> press,
                                                               std::function<bool()> selected);

    //==============================================================================
    /** A painted part of a screen as an object of its own: it lies over the area, lets
        the mouse through, never takes the focus, and reads its name (and, given one,
        its value) from its owner on every question. */
    class PaintedArea : public juce::Component
    {
    public:
        PaintedArea (juce::AccessibilityRole role,
                     std::function<juce::String()> name,
                     std::function<double()> value = {},
                     std::function<juce::String()> valueText = {});

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    private:
        juce::AccessibilityRole role;
        std::function<juce::String()> name;
        std::function<double()> value;
        std::function<juce::String()> valueText;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaintedArea)
    };
}
