#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The desktop's accessibility bus, through which a screen reader reads and drives
    the window: AT-SPI 2 over D-Bus on Linux. On Windows there is none to talk to
    (the framework's UIA backend does that work) and connect() gives nothing.

    The bus knows nothing of the screens: it asks a Model, in plain data, what each
    object is, and is told of changes. Objects are numbers; 0 is the application. */
namespace accessbus
{
    using ObjectId = juce::int64;

    /** What an object is, in the bus's own vocabulary. */
    enum class Role
    {
        unknown, application, window, dialog, panel, list, listItem, pushButton, toggleButton, radioButton,
        checkBox, comboBox, text, passwordText, label, image, slider, progressBar, scrollBar, menu, menuBar,
        menuItem, popupMenu, table, tableRow, tableCell, columnHeader, tree, treeItem, link, toolTip
    };

    /** The states an object is in, as bits. */
    enum State : juce::uint32
    {
        enabled      = 1u << 0,   // also "sensitive"
        visible      = 1u << 1,
        showing      = 1u << 2,
        focusable    = 1u << 3,
        focused      = 1u << 4,
        checkable    = 1u << 5,
        checked      = 1u << 6,
        selectable   = 1u << 7,
        selected     = 1u << 8,
        editable     = 1u << 9,
        singleLine   = 1u << 10,
        multiLine    = 1u << 11,
        readOnly     = 1u << 12,
        expandable   = 1u << 13,
        expanded     = 1u << 14,
        collapsed    = 1u << 15,
        modal        = 1u << 16,
        active       = 1u << 17,
        multiSelectable = 1u << 18
    };

    /** One action an object offers: its name as screen readers know it ("press",
        "showMenu") and a text to say. */
    struct Action
    {
        juce::String name, description;
    };

    /** Everything about an object that is not its place in the tree. */
    struct Node
    {
        Role role = Role::unknown;
        juce::String name, description, help;
        juce::uint32 states = 0;
        int x = 0, y = 0, width = 0, height = 0;    // on the screen, in pixels
        std::vector<Action> actions;

        bool hasValue = false;
        double value = 0.0, minimum = 0.0, maximum = 0.0, step = 0.0;
        juce::String valueText;

        bool hasText = false;                       // a text field (or a read-only text)
        juce::String text;                          // empty for a password field
        int caret = 0;
    };

    /** What the bus asks about the objects. Every call comes on the message thread. */
    class Model
    {
    public:
        virtual ~Model() = default;

        /** The application's name, as the desktop lists it. */
        virtual juce::String applicationName() = 0;

        /** Fills in the object; false when it no longer exists. Object 0 is never asked. */
        virtual bool describe (ObjectId, Node&) = 0;

        /** The object's parent (0: the application), and its children in order. */
        virtual ObjectId parentOf (ObjectId) = 0;
        virtual std::vector<ObjectId> childrenOf (ObjectId) = 0;

        /** The deepest object at a point on the screen inside this one, or -1. */
        virtual ObjectId objectAt (ObjectId, int screenX, int screenY) = 0;

        virtual bool doAction (ObjectId, int index) = 0;
        virtual bool grabFocus (ObjectId) = 0;
        virtual bool setValue (ObjectId, double) = 0;
        virtual bool setText (ObjectId, const juce::String&) = 0;
        virtual bool setCaret (ObjectId, int offset) = 0;
    };

    /** What changed about an object, for propertyChanged. */
    enum class Property { name, description, value };

    /** A connection to the accessibility bus, with the application registered on it. */
    class Bus
    {
    public:
        /** Connects and registers the application, when the desktop has an accessibility
            bus; nothing (at no cost beyond a look at the environment) when it has none.
            The model must outlive the bus. Message thread. */
        static std::unique_ptr<Bus> connect (Model& model);

        virtual ~Bus() = default;

        /** Events for the screen reader. Message thread. */
        virtual void focusChanged (ObjectId focused) = 0;
        virtual void stateChanged (ObjectId, State, bool on) = 0;
        virtual void childrenChanged (ObjectId parent, bool added, int index, ObjectId child) = 0;
        /** The property's new value goes with the event (readers present a changed
            description of the focused object from it). */
        virtual void propertyChanged (ObjectId, Property, const Node& now) = 0;
        virtual void textChanged (ObjectId, bool inserted, int offset, const juce::String& text) = 0;
        virtual void caretMoved (ObjectId, int offset) = 0;
        virtual void announce (ObjectId, const juce::String& text) = 0;

        /** How many calls the screen reader made (for the benchmark). */
        virtual juce::int64 callsAnswered() const = 0;
    };
}
