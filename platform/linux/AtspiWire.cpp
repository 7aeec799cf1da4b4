#include "platform/linux/AtspiWire.h"

#include <cstring>

// The pieces of AT-SPI's messages: object paths, role numbers and names, state words
// and references, with the numbers of at-spi2-core's atspi-constants.h; replies and
// the arguments of calls.

namespace atspi
{
    juce::String pathOf (accessbus::ObjectId id)
    {
        if (id == 0)
            return rootPath;

        if (id < 0)
            return nullPath;

        return juce::String (objectPrefix) + juce::String (id);
    }

    accessbus::ObjectId objectOf (const char* path)
    {
        if (std::strcmp (path, rootPath) == 0)
            return 0;

        const auto prefix = std::strlen (objectPrefix);

        if (std::strncmp (path, objectPrefix, prefix) != 0)
            return -1;

        const auto digits = juce::String::fromUTF8 (path + prefix);

        if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 15)
            return -1;

        return digits.getLargeIntValue();
    }

    namespace
    {
        struct RoleEntry
        {
            accessbus::Role role;
            juce::uint32 number;
            const char* name;
        };

        constexpr RoleEntry roles[] = {
            { accessbus::Role::unknown,      67, "unknown" },
            { accessbus::Role::application,  75, "application" },
            { accessbus::Role::window,       23, "frame" },
            { accessbus::Role::dialog,       16, "dialog" },
            { accessbus::Role::panel,        39, "panel" },
            { accessbus::Role::list,         31, "list" },
            { accessbus::Role::listItem,     32, "list item" },
            { accessbus::Role::pushButton,   43, "push button" },
            { accessbus::Role::toggleButton, 62, "toggle button" },
            { accessbus::Role::radioButton,  44, "radio button" },
            { accessbus::Role::checkBox,      7, "check box" },
            { accessbus::Role::comboBox,     11, "combo box" },
            { accessbus::Role::text,         61, "text" },
            { accessbus::Role::passwordText, 40, "password text" },
            { accessbus::Role::label,        29, "label" },
            { accessbus::Role::image,        27, "image" },
            { accessbus::Role::slider,       51, "slider" },
            { accessbus::Role::progressBar,  42, "progress bar" },
            { accessbus::Role::scrollBar,    48, "scroll bar" },
            { accessbus::Role::menu,         33, "menu" },
            { accessbus::Role::menuBar,      34, "menu bar" },
            { accessbus::Role::menuItem,     35, "menu item" },
            { accessbus::Role::popupMenu,    41, "popup menu" },
            { accessbus::Role::table,        55, "table" },
            { accessbus::Role::tableRow,     90, "table row" },
            { accessbus::Role::tableCell,    56, "table cell" },
            { accessbus::Role::columnHeader, 57, "table column header" },
            { accessbus::Role::tree,         65, "tree" },
            { accessbus::Role::treeItem,     91, "tree item" },
            { accessbus::Role::link,         88, "link" },
            { accessbus::Role::toolTip,      64, "tool tip" },
        };

        const RoleEntry& entryFor (accessbus::Role role)
        {
            for (auto& e : roles)
                if (e.role == role)
                    return e;

            return roles[0];
        }
    }

    juce::uint32 roleNumber (accessbus::Role role)    { return entryFor (role).number; }
    const char* roleName (accessbus::Role role)       { return entryFor (role).name; }

    void stateWords (juce::uint32 states, juce::uint32 words[2])
    {
        using namespace accessbus;

        // Our bit, and the AT-SPI state numbers it stands for (-1: none).
        struct StateEntry
        {
            juce::uint32 bit;
            int first, second;
        };

        static constexpr StateEntry map[] = {
            { enabled, 8, 24 },         // enabled, sensitive
            { visible, 30, -1 },
            { showing, 25, -1 },
            { focusable, 11, -1 },
            { focused, 12, -1 },
            { checkable, 41, -1 },
            { checked, 4, -1 },
            { selectable, 22, -1 },
            { selected, 23, -1 },
            { editable, 7, -1 },
            { singleLine, 26, -1 },
            { multiLine, 17, -1 },
            { readOnly, 43, -1 },
            { expandable, 9, -1 },
            { expanded, 10, -1 },
            { collapsed, 5, -1 },
            { modal, 16, -1 },
            { active, 1, -1 },
            { multiSelectable, 18, -1 },
        };

        words[0] = words[1] = 0;

        for (auto& e : map)
            if ((states & e.bit) != 0)
                for (auto n : { e.first, e.second })
                    if (n >= 0)
                        words[n / 32] |= 1u << (n % 32);
    }

    void appendString (DBusMessageIter& it, const juce::String& s)
    {
        const char* utf8 = s.toRawUTF8();
        dbus_message_iter_append_basic (&it, DBUS_TYPE_STRING, &utf8);
    }

    void appendReference (DBusMessageIter& it, const juce::String& name, const juce::String& path)
    {
        DBusMessageIter ref;
        dbus_message_iter_open_container (&it, DBUS_TYPE_STRUCT, nullptr, &ref);
        appendString (ref, name);
        const char* p = path.toRawUTF8();
        dbus_message_iter_append_basic (&ref, DBUS_TYPE_OBJECT_PATH, &p);
        dbus_message_iter_close_container (&it, &ref);
    }

    void appendReference (DBusMessageIter& it, const Link& link, accessbus::ObjectId id)
    {
        // The null object belongs to nobody.
        appendReference (it, id < 0 ? juce::String() : link.uniqueName, pathOf (id));
    }

    //==============================================================================
    DBusMessage* reply (Call& c)
    {
        return dbus_message_new_method_return (c.message);
    }

    DBusMessage* replyBool (Call& c, bool b)
    {
        dbus_bool_t v = b ? TRUE : FALSE;
        return replyWith (c, [&] (DBusMessageIter& it) { dbus_message_iter_append_basic (&it, DBUS_TYPE_BOOLEAN, &v); });
    }

    DBusMessage* replyInt (Call& c, juce::int32 i)
    {
        dbus_int32_t v = i;
        return replyWith (c, [&] (DBusMessageIter& it) { dbus_message_iter_append_basic (&it, DBUS_TYPE_INT32, &v); });
    }

    DBusMessage* replyString (Call& c, const juce::String& s)
    {
        return replyWith (c, [&] (DBusMessageIter& it) { appendString (it, s); });
    }

    void appendInt (DBusMessageIter& it, juce::int32 i)
    {
        dbus_int32_t v = i;
        dbus_message_iter_append_basic (&it, DBUS_TYPE_INT32, &v);
    }

    void appendEmptyDictionary (DBusMessageIter& it)
    {
        DBusMessageIter dict;
        dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "{ss}", &dict);
        dbus_message_iter_close_container (&it, &dict);
    }

    /** The integer arguments of a call, in order (missing ones are 0). */
    std::vector<juce::int64> intArguments (DBusMessage* m)
    {
        std::vector<juce::int64> values;
        DBusMessageIter it;

        if (! dbus_message_iter_init (m, &it))
            return values;

        do
        {
            const auto type = dbus_message_iter_get_arg_type (&it);

            if (type == DBUS_TYPE_INT32)
            {
                dbus_int32_t v = 0;
                dbus_message_iter_get_basic (&it, &v);
                values.push_back (v);
            }
            else if (type == DBUS_TYPE_UINT32)
            {
                dbus_uint32_t v = 0;
                dbus_message_iter_get_basic (&it, &v);
                values.push_back (v);
            }
            else
            {
                values.push_back (0);
            }
        } while (dbus_message_iter_next (&it));

        return values;
    }

    juce::String stringArgument (DBusMessage* m, int index)
    {
        DBusMessageIter it;

        if (! dbus_message_iter_init (m, &it))
            return {};

        for (int i = 0; i < index; ++i)
            if (! dbus_message_iter_next (&it))
                return {};

        if (dbus_message_iter_get_arg_type (&it) != DBUS_TYPE_STRING)
            return {};

        const char* s = nullptr;
        dbus_message_iter_get_basic (&it, &s);
        return juce::String::fromUTF8 (s);
    }

    //==============================================================================
    /** The window the object lies in, for coordinates relative to it. */
    void windowOrigin (Call& c, int& x, int& y)
    {
        x = y = 0;
        auto id = c.object;

        for (int depth = 0; id > 0 && depth < 64; ++depth)
        {
            const auto parent = c.link.model->parentOf (id);

            if (parent <= 0)
            {
                accessbus::Node window;

                if (c.link.model->describe (id, window))
                {
                    x = window.x;
                    y = window.y;
                }

                return;
            }

            id = parent;
        }
    }

    void toCoordinates (Call& c, juce::uint32 type, int& x, int& y)
    {
        // 0: the screen; 1: the window; 2: the parent (taken as the window here).
        if (type == 0)
            return;

        int wx = 0, wy = 0;
        windowOrigin (c, wx, wy);
        x -= wx;
        y -= wy;
    }
}
