#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/AccessibilityBus.h"

#include <map>

/** The window's accessibility tree, as JUCE's handlers describe it, exported on the
    desktop's accessibility bus (the Linux screen readers' way in; Windows' go through
    the framework's own UIA backend instead).

    Each component the reader meets gets a number of its own. What the reader has seen
    is looked at again ten times a second, and each change is sent as an event; a
    focus change and an announcement are sent at once. Message thread only. */
class AccessibilityExport : private accessbus::Model,
                            private juce::FocusChangeListener,
                            private juce::Timer
{
public:
    /** The export on the desktop's bus, or nullptr (at no further cost) when there is none. */
    static std::unique_ptr<AccessibilityExport> start();

    /** The same tree with no bus to send to: for measuring what a walk of it costs. */
    static std::unique_ptr<AccessibilityExport> withoutBus();

    ~AccessibilityExport() override;

    /** The object the reader knows the component by (given one now if it had none). */
    accessbus::ObjectId idOf (juce::Component&);

    /** Describes the object as the reader is told it; false when it is gone. */
    bool describe (accessbus::ObjectId, accessbus::Node&) override;
    std::vector<accessbus::ObjectId> childrenOf (accessbus::ObjectId) override;

    /** Looks at everything seen again and sends what changed. */
    void sendChanges();

    /** For the benchmark: how many objects the reader has seen. */
    size_t seenCount() const noexcept     { return seen.size(); }

private:
    AccessibilityExport();

    juce::String applicationName() override;
    accessbus::ObjectId parentOf (accessbus::ObjectId) override;
    accessbus::ObjectId objectAt (accessbus::ObjectId, int screenX, int screenY) override;
    bool doAction (accessbus::ObjectId, int index) override;
    bool grabFocus (accessbus::ObjectId) override;
    bool setValue (accessbus::ObjectId, double) override;
    bool setText (accessbus::ObjectId, const juce::String&) override;
    bool setCaret (accessbus::ObjectId, int offset) override;

    void globalFocusChanged (juce::Component*) override;
    void timerCallback() override;

    juce::AccessibilityHandler* handlerOf (accessbus::ObjectId) const;

    /** The object's description now, without counting it as told. */
    bool fill (accessbus::ObjectId, accessbus::Node&) const;

    /** What the reader was last told of an object. */
    struct Seen
    {
        accessbus::Node node;
        std::vector<accessbus::ObjectId> children;
        bool described = false, childrenKnown = false;
    };

    std::unique_ptr<accessbus::Bus> bus;
    std::map<accessbus::ObjectId, juce::Component::SafePointer<juce::Component>> objects;
    std::map<accessbus::ObjectId, Seen> seen;
    accessbus::ObjectId nextId = 1, focused = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessibilityExport)
};
