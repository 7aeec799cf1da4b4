/*
 * Keyboard focus helpers shared by the screens. A screen lists its stops; ListedFocusOrder filters
 * that list through canTakeFocus on each request and moves through it for Tab. InitialFocus
 * listens to the desktop's focus changes, remembers the last stop inside its screen, and hands the
 * focus back when a component around the screen receives it. The free functions draw the ring,
 * scroll a control into view and stop buttons from taking the focus on a click.
 */
#include "ui/Focus.h"
#include "ui/Theme.h"

#include <algorithm>

namespace th
{
    void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float corner)
    {
        // Inside the control's bounds, where a parent's clip cannot cut it off.
        g.setColour (accentHi);
        g.drawRoundedRectangle (area.reduced (1.0f), juce::jmax (0.0f, corner - 1.0f), 2.0f);
    }

    // Moves vertically only and by the least amount. With a view from 0 to 100 and a control from
    // 150 to 180, y becomes 180 - 100 = 80.
    void scrollIntoView (juce::Component& component)
    {
        auto* viewport = component.findParentComponentOfClass<juce::Viewport>();

        if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
            return;

        auto* viewed = viewport->getViewedComponent();

        // The viewport also parents its own scroll bars, which lie outside the scrolled content
        // and have no position in it.
        if (viewed != &component && ! viewed->isParentOf (&component))
            return;

        // Both rectangles are in the viewed component's coordinates, so they compare directly.
        const auto bounds = viewed->getLocalArea (&component, component.getLocalBounds());
        const auto view = viewport->getViewArea();
        auto y = view.getY();

        if (bounds.getBottom() > view.getBottom())
            y = bounds.getBottom() - view.getHeight();

        // Tested second so that the top edge wins when the control is taller than the view.
        if (bounds.getY() < y)
            y = bounds.getY();

        if (y != view.getY())
            viewport->setViewPosition (view.getX(), y);
    }

    // Walks the whole subtree as it is now, so call it after the children are added; later buttons
    // keep JUCE's default.
    void focusByKeyboardOnly (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (dynamic_cast<juce::Button*> (child) != nullptr)
                child->setMouseClickGrabsKeyboardFocus (false);

            focusByKeyboardOnly (*child);
        }
    }

    bool canTakeFocus (const juce::Component& component)
    {
        return component.getWantsKeyboardFocus() && component.isShowing() && component.isEnabled();
    }

    //==============================================================================
    ListedFocusOrder::ListedFocusOrder (Lister l, std::function<juce::Component*()> f)
        : lister (std::move (l)), first (std::move (f)) {}

    std::vector<juce::Component*> ListedFocusOrder::getAllComponents (juce::Component*)
    {
        // The lister runs afresh each time, so controls shown, hidden or disabled since the last
        // Tab are accounted for.
        auto all = lister();
        all.erase (std::remove_if (all.begin(), all.end(), [] (juce::Component* c) { return c == nullptr || ! canTakeFocus (*c); }),
                   all.end());
        return all;
    }

    juce::Component* ListedFocusOrder::getDefaultComponent (juce::Component* parent)
    {
        if (first != nullptr)
            if (auto* c = first(); c != nullptr && canTakeFocus (*c))
                return c;

        auto all = getAllComponents (parent);
        return all.empty() ? nullptr : all.front();
    }

    juce::Component* ListedFocusOrder::step (juce::Component* current, int direction)
    {
        auto all = getAllComponents (nullptr);

        if (all.empty())
            return nullptr;

        const auto count = (int) all.size();
        auto it = std::find (all.begin(), all.end(), current);

        // From somewhere off the list (the screen itself, say): the first or the last stop.
        if (it == all.end())
            return direction > 0 ? all.front() : all.back();

        const auto index = (int) std::distance (all.begin(), it);
        // Adding count keeps the sum from going negative: with three stops, going back from index
        // 0 gives (0 - 1 + 3) % 3 = 2.
        return all[(size_t) ((index + direction + count) % count)];
    }

    juce::Component* ListedFocusOrder::getNextComponent (juce::Component* current)      { return step (current, 1); }
    juce::Component* ListedFocusOrder::getPreviousComponent (juce::Component* current)  { return step (current, -1); }

    std::vector<juce::Component*> childrenInReadingOrder (juce::Component& parent)
    {
        std::vector<juce::Component*> children;

        for (auto* child : parent.getChildren())
            children.push_back (child);

        // Rows are matched by exact y, so a control one pixel higher comes first whatever its x.
        // Nothing is filtered here.
        std::stable_sort (children.begin(), children.end(), [] (juce::Component* a, juce::Component* b)
        {
            if (a->getY() != b->getY())
                return a->getY() < b->getY();

            return a->getX() < b->getX();
        });

        return children;
    }

    //==============================================================================
    InitialFocus::InitialFocus (juce::Component& s, std::function<juce::Component*()> t)
        : screen (s), target (std::move (t))
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    InitialFocus::~InitialFocus()
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }

    // The target is called unchecked, so the constructor must be given a callable one; it may
    // return null.
    void InitialFocus::apply()
    {
        if (! screen.isShowing())
            return;

        if (auto* c = target(); c != nullptr && canTakeFocus (*c))
            c->grabKeyboardFocus();
    }

    void InitialFocus::globalFocusChanged (juce::Component* focused)
    {
        // Null means no component has the focus, as when the window is deactivated; last is kept
        // for the return.
        if (focused == nullptr)
            return;

        if (focused == &screen || screen.isParentOf (focused))
        {
            last = focused;
            return;
        }

        // The window itself (an ancestor of the screen) took the focus, as it does when
        // it is activated again: back to where the keyboard was, else to the start.
        if (focused->isParentOf (&screen))
        {
            // last is a weak reference, so a control deleted meanwhile reads as null and apply()
            // takes over.
            if (auto* previous = last.get(); previous != nullptr && canTakeFocus (*previous))
                previous->grabKeyboardFocus();
            else
                apply();
        }
    }
}
