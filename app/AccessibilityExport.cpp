/*
 * Gives JUCE components numbers, answers an accessibility bus's questions about them and reports
 * what changes. Object 0 stands for the application, numbers from 1 up for components, and -1 for
 * none. An id leads through objects to a live component and on to its handler; where either is
 * missing, the object counts as gone. describe and childrenOf also record in seen what was handed
 * out, and sendChanges compares the present tree with that record on each timer tick. Focus
 * changes and announcements go out directly, without waiting for the timer.
 */
#include "app/AccessibilityExport.h"
#include "ui/Accessibility.h"

using accessbus::Node;
using accessbus::ObjectId;
using Role = accessbus::Role;

namespace
{
    // Key under which a component carries its number in its own property set, so idOf can find it
    // again without searching objects.
    constexpr const char* idProperty = "vessa-accessible-id";

    using Type = juce::AccessibilityActionType;

    /** The actions in the order the reader numbers them, with their AT-SPI names. */
    constexpr std::pair<Type, const char*> actionNames[] = {
        { Type::press, "press" }, { Type::toggle, "toggle" }, { Type::showMenu, "showMenu" }, { Type::focus, "focus" },
    };

    // The switch has no default, so a JUCE role that is not listed drops out of it and becomes
    // unknown. Listed roles with no closer match, such as group, become panel.
    Role roleOf (const juce::AccessibilityHandler& h)
    {
        switch (h.getRole())
        {
            case juce::AccessibilityRole::button:        return Role::pushButton;
            case juce::AccessibilityRole::toggleButton:  return Role::checkBox;
            case juce::AccessibilityRole::radioButton:   return Role::radioButton;
            case juce::AccessibilityRole::comboBox:      return Role::comboBox;
            case juce::AccessibilityRole::image:         return Role::image;
            case juce::AccessibilityRole::slider:        return Role::slider;
            case juce::AccessibilityRole::label:
            case juce::AccessibilityRole::staticText:    return Role::label;
            case juce::AccessibilityRole::editableText:
                // The text interface is optional, hence the null test first. A field is
                // passwordText only while it hides its text, so the answer can change during the
                // component's life.
                return h.getTextInterface() != nullptr && h.getTextInterface()->isDisplayingProtectedText() ? Role::passwordText
                                                                                                           : Role::text;
            case juce::AccessibilityRole::menuItem:      return Role::menuItem;
            case juce::AccessibilityRole::menuBar:       return Role::menuBar;
            case juce::AccessibilityRole::popupMenu:     return Role::popupMenu;
            case juce::AccessibilityRole::table:         return Role::table;
            case juce::AccessibilityRole::tableHeader:   return Role::columnHeader;
            case juce::AccessibilityRole::column:        return Role::columnHeader;
            case juce::AccessibilityRole::row:           return Role::tableRow;
            case juce::AccessibilityRole::cell:          return Role::tableCell;
            case juce::AccessibilityRole::hyperlink:     return Role::link;
            case juce::AccessibilityRole::list:          return Role::list;
            case juce::AccessibilityRole::listItem:      return Role::listItem;
            case juce::AccessibilityRole::tree:          return Role::tree;
            case juce::AccessibilityRole::treeItem:      return Role::treeItem;
            case juce::AccessibilityRole::progressBar:   return Role::progressBar;
            case juce::AccessibilityRole::dialogWindow:  return Role::dialog;
            case juce::AccessibilityRole::window:
            case juce::AccessibilityRole::splashScreen:  return Role::window;
            case juce::AccessibilityRole::scrollBar:     return Role::scrollBar;
            case juce::AccessibilityRole::tooltip:       return Role::toolTip;
            case juce::AccessibilityRole::group:
            case juce::AccessibilityRole::ignored:
            case juce::AccessibilityRole::unspecified:   return Role::panel;
        }

        return Role::unknown;
    }

    // Works the bits out afresh on each call and keeps nothing; sendChanges finds state changes by
    // comparing two such results bit by bit.
    juce::uint32 statesOf (const juce::AccessibilityHandler& h, const juce::Component& c)
    {
        using namespace accessbus;
        const auto s = h.getCurrentState();
        juce::uint32 states = 0;
        auto set = [&states] (bool on, juce::uint32 bit) { if (on) states |= bit; };

        // JUCE calls everything in its tree focusable; the keyboard only stops where a component wants it.
        set (c.isEnabled(), enabled);
        set (c.isVisible(), visible);
        // A visible component may still not be showing, for instance when a parent is hidden or it
        // lies outside the part of the parent that can be seen.
        set (c.isShowing() && h.isVisibleWithinParent(), showing);
        set (s.isFocusable() && c.getWantsKeyboardFocus() && c.isEnabled(), focusable);
        set (c.hasKeyboardFocus (false), focused);
        set (s.isCheckable(), checkable);
        set (s.isChecked(), checked);
        set (s.isSelectable(), selectable);
        set (s.isSelected(), selected);
        set (s.isExpandable(), expandable);
        // Both bits depend on isExpandable, so an item that cannot open is reported neither as
        // expanded nor as collapsed.
        set (s.isExpandable() && s.isExpanded(), expanded);
        set (s.isExpandable() && s.isCollapsed(), collapsed);
        set (s.isMultiSelectable(), multiSelectable);
        // With false, a modal component counts even while another modal one lies in front of it.
        set (c.isCurrentlyModal (false), modal);

        if (auto* text = h.getTextInterface())
        {
            set (! text->isReadOnly(), editable);
            set (text->isReadOnly(), readOnly);
            const auto* editor = dynamic_cast<const juce::TextEditor*> (&c);
            set (editor != nullptr && editor->isMultiLine(), multiLine);
            // Text that does not belong to a juce::TextEditor counts as single line, so an object
            // with text has exactly one of the two line bits.
            set (editor == nullptr || ! editor->isMultiLine(), singleLine);
        }

        // Only a component that is itself a desktop window can be active; what lies inside it does
        // not carry the bit.
        if (c.isOnDesktop())
            set (c.getPeer() != nullptr && c.getPeer()->isFocused(), active);

        return states;
    }
}

//==============================================================================
std::unique_ptr<AccessibilityExport> AccessibilityExport::start()
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<AccessibilityExport> exported (new AccessibilityExport());
    exported->bus = accessbus::Bus::connect (*exported);

    // Listeners and timer are set up only after the connection succeeds. On this return the
    // destructor finds a null bus and leaves the global listeners alone.
    if (exported->bus == nullptr)
        return nullptr;

    juce::Desktop::getInstance().addFocusChangeListener (exported.get());
    // The listener keeps a bare pointer, which stays valid only because the destructor clears the
    // listener.
    auto* self = exported.get();
    a11y::setAnnouncementListener ([self] (const juce::String& text) {
        // With nothing focused the member is -1, which is no object, so the announcement goes out
        // on object 0, the application.
        self->bus->announce (self->focused >= 0 ? self->focused : 0, text);
    });
    exported->startTimer (100);
    return exported;
}

std::unique_ptr<AccessibilityExport> AccessibilityExport::withoutBus()
{
    // bus stays null, so sendChanges and globalFocusChanged send nothing; describe and childrenOf
    // need no bus and work as usual.
    return std::unique_ptr<AccessibilityExport> (new AccessibilityExport());
}

AccessibilityExport::AccessibilityExport() = default;

AccessibilityExport::~AccessibilityExport()
{
    stopTimer();

    // An export without a bus never set the announcement listener, so it must not clear it either:
    // that would silence another export that did.
    if (bus != nullptr)
    {
        a11y::setAnnouncementListener (nullptr);
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }
}

// The stored number is believed only if this export's own table leads back to the same component.
// A 7 left in the properties by an earlier export finds no entry here, or another component's, and
// is replaced by a new number.
ObjectId AccessibilityExport::idOf (juce::Component& c)
{
    auto& properties = c.getProperties();

    if (properties.contains (idProperty))
    {
        const auto id = (ObjectId) (juce::int64) properties[idProperty];

        if (objects.count (id) != 0 && objects[id].getComponent() == &c)
            return id;
    }

    // Numbers only count up, so an id that a reader still holds after its component died does not
    // come to mean a different one.
    const auto id = nextId++;
    properties.set (idProperty, (juce::int64) id);
    objects[id] = &c;
    return id;
}

juce::AccessibilityHandler* AccessibilityExport::handlerOf (ObjectId id) const
{
    // Object 0 is never in the table, so the application has no handler and the methods that need
    // one treat it like a missing object. The SafePointer turns null by itself when the component
    // is deleted.
    const auto found = objects.find (id);

    if (found == objects.end() || found->second.getComponent() == nullptr)
        return nullptr;

    return found->second->getAccessibilityHandler();
}

juce::String AccessibilityExport::applicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return "Zelvor Labs Vessa";
}

//==============================================================================
bool AccessibilityExport::describe (ObjectId id, Node& n)
{
    if (! fill (id, n))
        return false;

    // What a reader is told when it asks does not count as told to every reader: the
    // events go out from what was last sent, so another reader (Orca beside a script) hears them too.
    if (seen.count (id) == 0 || ! seen[id].described)
    {
        // The first description becomes the baseline. If it held the name A and the component is
        // now called B, a later question answers B but leaves A here, and the next sendChanges
        // still reports the change. The described flag is tested too because childrenOf can create
        // an entry whose node is still empty.
        seen[id].node = n;
        seen[id].described = true;
    }

    return true;
}

bool AccessibilityExport::fill (ObjectId id, Node& n) const
{
    auto* h = handlerOf (id);

    if (h == nullptr)
        return false;

    auto& c = h->getComponent();
    // The reset comes after the check for a handler, so a failed call leaves the caller's node as
    // it was. It also clears the optional value and text fields of a node that is used again.
    n = {};
    n.role = roleOf (*h);
    n.name = h->getTitle();
    n.description = h->getDescription();
    n.help = h->getHelp();
    n.states = statesOf (*h, c);

    const auto bounds = c.getScreenBounds();
    n.x = bounds.getX();
    n.y = bounds.getY();
    n.width = bounds.getWidth();
    n.height = bounds.getHeight();

    // An action's number is its position among those the component supports, in table order.
    // doAction counts the same way, so both loops must keep using the same table and the same
    // test.
    for (auto& [type, name] : actionNames)
        if (h->getActions().contains (type))
            n.actions.push_back ({ name, {} });

    if (auto* value = h->getValueInterface())
    {
        n.hasValue = true;
        n.value = value->getCurrentValue();
        n.valueText = value->getCurrentValueAsString();

        // Without a valid range the limits and the step keep what the reset gave them.
        if (const auto range = value->getRange(); range.isValid())
        {
            n.minimum = range.getMinimumValue();
            n.maximum = range.getMaximumValue();
            n.step = range.getInterval();
        }
    }

    if (auto* text = h->getTextInterface())
    {
        // A password is never read out, not even its length in dots.
        n.hasText = true;
        // Text and caret stay fixed while the field hides its text, so typing a password leads to
        // no text or caret event in sendChanges either.
        n.text = text->isDisplayingProtectedText() ? juce::String() : text->getText ({ 0, text->getTotalNumCharacters() });
        n.caret = text->isDisplayingProtectedText() ? 0 : text->getTextInsertionOffset();
    }

    return true;
}

std::vector<ObjectId> AccessibilityExport::childrenOf (ObjectId id)
{
    std::vector<ObjectId> children;

    if (id == 0)
    {
        // The application's children are the windows on the desktop.
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible()
                                                         && window->getAccessibilityHandler() != nullptr)
                children.push_back (idOf (*window));
    }
    else if (auto* h = handlerOf (id))
    {
        // idOf numbers children met for the first time, so listing them also puts them into
        // objects.
        for (auto* child : h->getChildren())
            children.push_back (idOf (child->getComponent()));
    }

    // The list handed out becomes the baseline for the next child comparison in sendChanges. For
    // an object that is gone this makes an entry with no children, which sendChanges drops again.
    auto& s = seen[id];
    s.children = children;
    s.childrenKnown = true;
    return children;
}

// The answer is 0 for a top-level object, whose parent is the application, and also for an id that
// no longer leads to a handler.
ObjectId AccessibilityExport::parentOf (ObjectId id)
{
    if (auto* h = handlerOf (id))
        if (auto* parent = h->getParent())
            return idOf (parent->getComponent());

    return 0;
}

ObjectId AccessibilityExport::objectAt (ObjectId id, int x, int y)
{
    if (auto* h = handlerOf (id))
        if (auto* found = h->getChildAt ({ x, y }))
            return idOf (found->getComponent());

    // Not 0, because 0 is a valid object, the application.
    return -1;
}

bool AccessibilityExport::doAction (ObjectId id, int index)
{
    auto* h = handlerOf (id);

    if (h == nullptr)
        return false;

    // Counts supported actions only. If a component offers press and showMenu, index 0 is press
    // and index 1 is showMenu, since toggle is passed over without using a number. A negative or
    // too large index matches nothing and gives false.
    int number = 0;

    for (auto& [type, name] : actionNames)
    {
        juce::ignoreUnused (name);

        if (! h->getActions().contains (type))
            continue;

        // The action may close what it belongs to; the reader hears of that by the events.
        if (number++ == index)
            return h->getActions().invoke (type);
    }

    return false;
}

bool AccessibilityExport::grabFocus (ObjectId id)
{
    auto* h = handlerOf (id);

    if (h == nullptr || ! h->getComponent().getWantsKeyboardFocus())
        return false;

    // True means that the focus was asked for; where it really goes is reported through
    // globalFocusChanged.
    h->grabFocus();
    return true;
}

bool AccessibilityExport::setValue (ObjectId id, double v)
{
    auto* h = handlerOf (id);

    if (h == nullptr || h->getValueInterface() == nullptr || h->getValueInterface()->isReadOnly())
        return false;

    h->getValueInterface()->setValue (v);
    return true;
}

bool AccessibilityExport::setText (ObjectId id, const juce::String& text)
{
    auto* h = handlerOf (id);

    // Text in a disabled field is refused here even when its text interface is not read-only.
    if (h == nullptr || h->getTextInterface() == nullptr || h->getTextInterface()->isReadOnly()
        || ! h->getComponent().isEnabled())
        return false;

    h->getTextInterface()->setText (text);
    return true;
}

bool AccessibilityExport::setCaret (ObjectId id, int offset)
{
    auto* h = handlerOf (id);

    if (h == nullptr || h->getTextInterface() == nullptr)
        return false;

    // An empty selection, with start and end at the same offset, places the caret without marking
    // text.
    h->getTextInterface()->setSelection ({ offset, offset });
    return true;
}

//==============================================================================
void AccessibilityExport::globalFocusChanged (juce::Component* component)
{
    // The focus lies in a component with a handler, or inside one (a field's inner parts).
    while (component != nullptr && component->getAccessibilityHandler() == nullptr)
        component = component->getParentComponent();

    // A null component, or one with no handler in itself or its parents, becomes -1. Moves between
    // the inner parts of one field end at the same id and so send nothing.
    const auto now = component != nullptr ? idOf (*component) : (ObjectId) -1;

    if (now == focused || bus == nullptr)
        return;

    // The qualified name is the state bit, the bare one the member holding the object's id. The
    // old object is told first, while the member still names it, and only if it still exists.
    if (focused >= 0 && handlerOf (focused) != nullptr)
        bus->stateChanged (focused, accessbus::focused, false);

    focused = now;

    if (focused >= 0)
    {
        bus->focusChanged (focused);

        // Seen from here on, so what changes in it is told.
        Node n;
        describe (focused, n);
    }
}

void AccessibilityExport::timerCallback()
{
    sendChanges();
}

void AccessibilityExport::sendChanges()
{
    using namespace accessbus;

    if (bus == nullptr)
        return;

    // Objects gone since the last look are forgotten.
    for (auto it = objects.begin(); it != objects.end();)
        it = it->second.getComponent() == nullptr ? objects.erase (it) : std::next (it);

    // The ids are copied because the loop erases entries from seen and adds new ones through
    // describe. Objects added during this pass are first compared in the next one.
    std::vector<ObjectId> ids;

    for (auto& entry : seen)
        ids.push_back (entry.first);

    for (auto id : ids)
    {
        // The application is never in objects, so 0 is exempt here; for it only the list of
        // windows is compared.
        if (id != 0 && objects.count (id) == 0)
        {
            seen.erase (id);
            continue;
        }

        // A copy, not a reference: both the new node and childrenOf overwrite the entry while the
        // old contents are still being compared.
        const auto before = seen[id];

        if (id != 0 && before.described)
        {
            Node now;

            // The component can still exist but have no handler any more. Its record goes, and
            // nothing more is sent about it until it is seen again.
            if (! fill (id, now))
            {
                seen.erase (id);
                continue;
            }

            seen[id].node = now;

            const auto& was = before.node;

            if (now.name != was.name)
                bus->propertyChanged (id, Property::name, now);

            if (now.description != was.description)
                bus->propertyChanged (id, Property::description, now);

            if (now.hasValue && (now.value != was.value || now.valueText != was.valueText))
                bus->propertyChanged (id, Property::value, now);

            // Focus has its own event, sent at once.
            for (auto bit : { enabled, visible, showing, focusable, checkable, checked, selectable, selected,
                              editable, expanded, collapsed, modal, active })
                if ((now.states & bit) != (was.states & bit))
                    bus->stateChanged (id, bit, (now.states & bit) != 0);

            if (now.hasText && now.text != was.text)
            {
                // Text is replaced as a whole, not by its smallest difference: going from "ab" to
                // "abc" sends the removal of "ab" at 0 and then the insertion of "abc" at 0.
                bus->textChanged (id, false, 0, was.text);
                bus->textChanged (id, true, 0, now.text);
            }

            if (now.hasText && now.caret != was.caret)
                bus->caretMoved (id, now.caret);
        }

        // Nobody has asked for this object's children yet, so there is no list to compare with.
        if (! before.childrenKnown)
            continue;

        const auto children = childrenOf (id);

        // Positions in removals refer to the old list, those in insertions below to the new one.
        // Only membership is compared, by id.
        for (size_t i = 0; i < before.children.size(); ++i)
            if (std::find (children.begin(), children.end(), before.children[i]) == children.end())
                bus->childrenChanged (id, false, (int) i, before.children[i]);

        for (size_t i = 0; i < children.size(); ++i)
        {
            if (std::find (before.children.begin(), before.children.end(), children[i]) == before.children.end())
            {
                bus->childrenChanged (id, true, (int) i, children[i]);

                // The reader may take in what the new object says now; its later changes are told too.
                Node added;
                describe (children[i], added);
            }
        }
    }
}
