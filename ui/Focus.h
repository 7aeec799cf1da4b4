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

    /** The one rule of the keyboard focus in a window: it is never nowhere. When the
        focus is lost (the control that had it was hidden or deleted: a message box, a
        page or a screen went away) or lands on the window or on the open layer itself,
        it goes back to the control it was last on in that layer (the one that opened
        what closed) if that can take it now, else to the layer's first stop.
        Nothing moves while a message box or a menu is up, or while the window is not
        the active one: the next activation brings the focus back the same way. */
    class FocusKeeper : private juce::FocusChangeListener
    {
    public:
        /** root is the window's content; layer names where the keyboard belongs now
            (the screen, or the page open over it), inside root. */
        FocusKeeper (juce::Component& root, std::function<juce::Component*()> layer);
        ~FocusKeeper() override;

        /** Applies the rule now (it runs by itself on every change of focus). */
        void keep();

    private:
        void globalFocusChanged (juce::Component* focused) override;
        juce::Component* destination (juce::Component& open);

        juce::Component& root;
        std::function<juce::Component*()> layer;
        struct Visit
        {
            juce::WeakReference<juce::Component> layer, control;
        };

        std::vector<Visit> visited;                     // the last control of each layer
        juce::WeakReference<juce::Component> opened;    // the layer open at the last change

        JUCE_DECLARE_NON_COPYABLE (FocusKeeper)
    };

    /** The children that can take the focus, top to bottom and left to right. */
    std::vector<juce::Component*> childrenInReadingOrder (juce::Component& parent);
}
