/*
 * Draws the focus ring, scrolls controls into view, and decides where the keyboard focus goes,
 * both on Tab and after it is lost. ListedFocusOrder asks its lister for the stops on each request
 * and filters them through canTakeFocus, so a change in visibility or enablement counts at the
 * next step. FocusKeeper listens to the desktop's focus changes, notes the last control used in
 * each layer, then calls keep() to bring back a focus that has strayed. The notes are weak
 * references, so a deleted layer or control reads as null.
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
        // A stroke 2 wide is centred on its path, so an inset of 1 puts its outer edge on the
        // bounds. The corner shrinks by the same 1 to stay concentric, and stops at 0 for square
        // controls.
        g.drawRoundedRectangle (area.reduced (1.0f), juce::jmax (0.0f, corner - 1.0f), 2.0f);
    }

    void scrollIntoView (juce::Component& component)
    {
        auto* viewport = component.findParentComponentOfClass<juce::Viewport>();

        if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
            return;

        auto* viewed = viewport->getViewedComponent();

        // A viewport's own parts, such as its scroll bars, are inside it but not in the content,
        // so scrolling could not move them into view.
        if (viewed != &component && ! viewed->isParentOf (&component))
            return;

        const auto bounds = viewed->getLocalArea (&component, component.getLocalBounds());
        const auto view = viewport->getViewArea();
        auto y = view.getY();

        if (bounds.getBottom() > view.getBottom())
            y = bounds.getBottom() - view.getHeight();

        // Checked last, so the top wins when the component is taller than the view. With a view at
        // 100 of height 200 and a component from 250 to 550, the first test gives 350 and this one
        // brings it back to 250.
        if (bounds.getY() < y)
            y = bounds.getY();

        if (y != view.getY())
            viewport->setViewPosition (view.getX(), y);
    }

    // Walks the tree as it is now; buttons added later need another call.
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
        auto all = lister();
        all.erase (std::remove_if (all.begin(), all.end(), [] (juce::Component* c) { return c == nullptr || ! canTakeFocus (*c); }),
                   all.end());
        return all;
    }

    juce::Component* ListedFocusOrder::getDefaultComponent (juce::Component* parent)
    {
        // The preferred stop is used only if it can take the focus now, even when it is not in the
        // list.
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
        // Adding count keeps the remainder from going negative: of 3 stops, going back from index
        // 0 gives (0 - 1 + 3) % 3 = 2, the last.
        return all[(size_t) ((index + direction + count) % count)];
    }

    juce::Component* ListedFocusOrder::getNextComponent (juce::Component* current)      { return step (current, 1); }
    juce::Component* ListedFocusOrder::getPreviousComponent (juce::Component* current)  { return step (current, -1); }

    // Takes direct children only, hidden ones included. Rows are told apart by exact y, so a
    // control one pixel lower comes after its whole neighbouring row; equal positions keep their
    // child order.
    std::vector<juce::Component*> childrenInReadingOrder (juce::Component& parent)
    {
        std::vector<juce::Component*> children;

        for (auto* child : parent.getChildren())
            children.push_back (child);

        std::stable_sort (children.begin(), children.end(), [] (juce::Component* a, juce::Component* b)
        {
            if (a->getY() != b->getY())
                return a->getY() < b->getY();

            return a->getX() < b->getX();
        });

        return children;
    }

    //==============================================================================
    FocusKeeper::FocusKeeper (juce::Component& r, std::function<juce::Component*()> l)
        : root (r), layer (std::move (l))
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    FocusKeeper::~FocusKeeper()
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }

    // Tries the remembered control, then the layer's default stop, then the layer itself, so the
    // result is never null.
    juce::Component* FocusKeeper::destination (juce::Component& open)
    {
        for (auto& v : visited)
            if (v.layer.get() == &open)
                if (auto* c = v.control.get(); c != nullptr && open.isParentOf (c) && canTakeFocus (*c)
                                               && ! c->isCurrentlyBlockedByAnotherModalComponent())
                    return c;

        if (auto traverser = open.createKeyboardFocusTraverser())
            if (auto* start = traverser->getDefaultComponent (&open))
                return start;

        return &open;
    }

    void FocusKeeper::keep()
    {
        auto* open = layer != nullptr ? layer() : nullptr;
        auto* peer = root.getPeer();

        if (open == nullptr || ! open->isShowing() || peer == nullptr || ! peer->isFocused()
            || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            return;

        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        // Somewhere in the open layer already, behind it, or in a window of its own (a
        // message box on the desktop, a chooser): nothing to do.
        if (focused != nullptr && focused != open && focused != &root && ! focused->isParentOf (&root))
            return;

        // Grabbing the focus sets off another focus change; skipping a target that already has it
        // lets that end.
        if (auto* target = destination (*open); target != nullptr && target != focused)
            target->grabKeyboardFocus();
    }

    void FocusKeeper::globalFocusChanged (juce::Component* focused)
    {
        visited.erase (std::remove_if (visited.begin(), visited.end(), [] (auto& v) { return v.layer.get() == nullptr; }),
                       visited.end());

        if (auto* open = layer != nullptr ? layer() : nullptr)
        {
            // A page opened anew: where the keyboard was on it the last time is past. A
            // page closing back to the layer under it finds that layer's control again.
            if (opened.get() != open)
            {
                // Parenthood tells the two cases apart: the layer just left lies inside the one it
                // was opened over. If the layer left has been deleted, the new layer's note is
                // dropped too.
                if (opened.get() == nullptr || ! open->isParentOf (opened.get()))
                    visited.erase (std::remove_if (visited.begin(), visited.end(), [open] (auto& v) { return v.layer.get() == open; }),
                                   visited.end());

                opened = open;
            }

            // Focus on the layer itself is not noted, so the control used before it stays
            // remembered for keep().
            if (focused != nullptr && open->isParentOf (focused))
            {
                auto it = std::find_if (visited.begin(), visited.end(), [open] (auto& v) { return v.layer.get() == open; });

                if (it == visited.end())
                    visited.push_back ({ open, focused });
                else
                    it->control = focused;
            }
        }

        // Runs last because destination() reads the notes updated above.
        keep();
    }
}
