#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** What the keyboard needs from every screen: the focus ring, the Tab order of a
    screen as an explicit list, and scrolling the focused control into view. */
namespace th
{
    /** The ring around the control that has the keyboard focus. */
    void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float corner);

    /** Scrolls the nearest enclosing viewport, if any, until the component is in view. */
    void scrollIntoView (juce::Component& component);

    /** Clicks on the buttons inside the component no longer move the keyboard focus,
        so the ring appears only where the keyboard put it. */
    void focusByKeyboardOnly (juce::Component& root);

    /** Whether the component can take the focus now: shown, enabled and asking for it. */
    bool canTakeFocus (const juce::Component& component);

    //==============================================================================
    /** Tab order as a list the screen gives (its reading order), skipping what cannot
        take the focus now; the last stop leads back to the first. */
    class ListedFocusOrder : public juce::ComponentTraverser
    {
    public:
        using Lister = std::function<std::vector<juce::Component*>()>;

        /** first, when given, names the stop the screen starts at (else the first one listed). */
        explicit ListedFocusOrder (Lister lister, std::function<juce::Component*()> first = {});

        juce::Component* getDefaultComponent (juce::Component* parent) override;
        juce::Component* getNextComponent (juce::Component* current) override;
        juce::Component* getPreviousComponent (juce::Component* current) override;
        std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;

    private:
        juce::Component* step (juce::Component* current, int direction);

        Lister lister;
        std::function<juce::Component*()> first;
    };

    /** Keeps the keyboard inside a screen: whenever the window around it takes the
        focus itself (as it does when it appears or is activated again), the focus
        goes back to where it last was in the screen, or else to the screen's first control. */
    class InitialFocus : private juce::FocusChangeListener
    {
    public:
        InitialFocus (juce::Component& screen, std::function<juce::Component*()> target);
        ~InitialFocus() override;

        /** Focuses the target now, if the screen is on display and the target can take it. */
        void apply();

    private:
        void globalFocusChanged (juce::Component* focused) override;

        juce::Component& screen;
        std::function<juce::Component*()> target;
        juce::WeakReference<juce::Component> last;     // where the focus was inside the screen

        JUCE_DECLARE_NON_COPYABLE (InitialFocus)
    };

    /** The children that can take the focus, top to bottom and left to right. */
    std::vector<juce::Component*> childrenInReadingOrder (juce::Component& parent);
}
