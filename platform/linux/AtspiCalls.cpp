/*
 * Answers method calls made on the application's accessible objects. answer turns the message's
 * path into an object id, has the model describe that object into a Call, checks the requested
 * interface and passes the Call to the function for that interface. Those functions compare the
 * member name and return a reply that the caller must release, or null for a method they do not
 * know. What an object offers is worked out from its node by interfacesOf, which serves
 * GetInterfaces, property reads and the dispatch alike, so the three agree. Object 0 is the
 * application: it has no node, and its answers are special cases throughout.
 */
#include "platform/linux/AtspiWire.h"

#include <cstring>

// The screen reader's questions and requests: each method call on one of our
// objects, answered from the model. The interfaces are those of at-spi2-core's
// xml/ folder; what an object cannot do is answered as an unknown method.

using accessbus::Node;
using accessbus::ObjectId;
using accessbus::Role;

namespace atspi
{
    namespace
    {
        // These names are compared with what callers send and are also sent out by GetInterfaces,
        // so they have to match the standard's letter for letter.
        constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
        constexpr const char* applicationInterface = "org.a11y.atspi.Application";
        constexpr const char* componentInterface = "org.a11y.atspi.Component";
        constexpr const char* actionInterface = "org.a11y.atspi.Action";
        constexpr const char* valueInterface = "org.a11y.atspi.Value";
        constexpr const char* textInterface = "org.a11y.atspi.Text";
        constexpr const char* editableTextInterface = "org.a11y.atspi.EditableText";
        constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";


        // Derives the interfaces from what the node holds. A node with one action and neither
        // value nor text gives Accessible, Component and Action; an editable text without actions
        // or value gives Accessible, Component, Text and EditableText. A new interface needs an
        // entry here as well as in the dispatch, or its calls are turned away.
        std::vector<juce::String> interfacesOf (const Call& c)
        {
            // The application is never described, so the tests on the node below would say nothing
            // about it. It has no Component either, and so no extents or focus to ask for.
            if (c.object == 0)
                return { accessibleInterface, applicationInterface };

            std::vector<juce::String> list { accessibleInterface, componentInterface };

            if (! c.node.actions.empty())
                list.push_back (actionInterface);

            if (c.node.hasValue)
                list.push_back (valueInterface);

            if (c.node.hasText)
            {
                list.push_back (textInterface);

                // The editable state counts only together with text; on its own it adds no
                // interface.
                if ((c.node.states & accessbus::editable) != 0)
                    list.push_back (editableTextInterface);
            }

            return list;
        }

        // Builds the list anew for each question, so the result follows the node of this Call. The
        // Properties interface is not in the list and would give false.
        bool hasInterface (const Call& c, const juce::String& name)
        {
            for (auto& i : interfacesOf (c))
                if (i == name)
                    return true;

            return false;
        }

        //==============================================================================
        bool appendProperty (Call& c, DBusMessageIter& it, const juce::String& interface, const juce::String& name)
        {
            // A property value travels inside a variant, whose signature must name the one value
            // that fill appends. The constant true lets each branch below append and report
            // success in one return.
            auto variant = [&it] (const char* signature, auto fill) {
                DBusMessageIter v;
                dbus_message_iter_open_container (&it, DBUS_TYPE_VARIANT, signature, &v);
                fill (v);
                dbus_message_iter_close_container (&it, &v);
                return true;
            };
            auto text = [&] (const juce::String& s) { return variant ("s", [&] (DBusMessageIter& v) { appendString (v, s); }); };
            auto integer = [&] (juce::int32 i) { return variant ("i", [&] (DBusMessageIter& v) { appendInt (v, i); }); };
            auto real = [&] (double d) {
                return variant ("d", [&] (DBusMessageIter& v) { dbus_message_iter_append_basic (&v, DBUS_TYPE_DOUBLE, &d); });
            };
            const auto& n = c.node;

            if (interface == accessibleInterface)
            {
                // The root's node is empty, so its name comes from the model. Its Description and
                // HelpText are read from that node.
                if (name == "Name")         return text (c.object == 0 ? c.link.model->applicationName() : n.name);
                if (name == "Description")  return text (n.description);
                if (name == "HelpText")     return text (n.help);
                // GetLocale returns the same text; the two have to be changed together.
                if (name == "Locale")       return text ("pt_BR.UTF-8");
                // The id in decimal, so object 12 answers "12". The application answers with an
                // empty string.
                if (name == "AccessibleId") return text (c.object == 0 ? juce::String() : juce::String (c.object));
                // Counts the same list that GetChildAtIndex indexes, so the valid indices run from
                // 0 to one less than this.
                if (name == "ChildCount")   return integer ((juce::int32) c.link.model->childrenOf (c.object).size());
                if (name == "Parent")
                    return variant ("(so)", [&] (DBusMessageIter& v) {
                        // The root's parent is the desktop, whose name and path came with the
                        // Embed reply. Other objects have a parent within the application, so an
                        // id is enough for them.
                        if (c.object == 0)
                            appendReference (v, c.link.desktopName, c.link.desktopPath);
                        else
                            appendReference (v, c.link, c.link.model->parentOf (c.object));
                    });
            }
            else if (interface == applicationInterface)
            {
                if (name == "ToolkitName")  return text ("JUCE");
                // Keeps what follows the first "v" of JUCE's version text, which is the bare
                // number.
                if (name == "Version")      return text (juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf ("v", false, false));
                if (name == "AtspiVersion") return text ("2.1");
                // The number last written through Set.
                if (name == "Id")           return integer (c.link.applicationId);
            }
            else if (interface == actionInterface)
            {
                if (name == "NActions")     return integer ((juce::int32) n.actions.size());
            }
            else if (interface == valueInterface)
            {
                if (name == "MinimumValue")     return real (n.minimum);
                if (name == "MaximumValue")     return real (n.maximum);
                if (name == "MinimumIncrement") return real (n.step);
                if (name == "CurrentValue")     return real (n.value);
                if (name == "Text")             return text (n.valueText);
            }
            else if (interface == textInterface)
            {
                // The length is in characters, not in UTF-8 bytes: "ação" counts 4, though it
                // takes 6 bytes.
                if (name == "CharacterCount")   return integer (n.text.length());
                if (name == "CaretOffset")      return integer (n.caret);
            }

            // Nothing has been appended when this is reached, so the caller may drop its message
            // or put an error in its place.
            return false;
        }

        // The names GetAll lists. Each needs a branch in appendProperty under the same interface:
        // GetAll does not look at the result, and a name without a branch would leave a dictionary
        // entry with a key and no value.
        std::vector<const char*> propertyNames (const juce::String& interface)
        {
            if (interface == accessibleInterface)
                return { "Name", "Description", "HelpText", "Locale", "AccessibleId", "ChildCount", "Parent" };
            if (interface == applicationInterface)
                return { "ToolkitName", "Version", "AtspiVersion", "Id" };
            if (interface == actionInterface)
                return { "NActions" };
            if (interface == valueInterface)
                return { "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text" };
            if (interface == textInterface)
                return { "CharacterCount", "CaretOffset" };
            return {};
        }

        // Serves property access for all the interfaces. The first argument names the interface
        // the property belongs to, the second the property; GetAll uses only the first.
        DBusMessage* answerProperties (Call& c)
        {
            const auto interface = stringArgument (c.message, 0);
            const auto name = stringArgument (c.message, 1);

            if (c.member == "Get")
            {
                // An interface the object does not offer ends as an unknown method, while a wrong
                // name within an offered one gets the more exact error below.
                if (! hasInterface (c, interface))
                    return nullptr;

                // The reply is made before it is known whether the property exists, as
                // appendProperty needs a message to write into. If the name is unknown, this reply
                // is released and an error sent instead.
                auto* r = reply (c);
                DBusMessageIter it;
                dbus_message_iter_init_append (r, &it);

                if (appendProperty (c, it, interface, name))
                    return r;

                dbus_message_unref (r);
                return dbus_message_new_error (c.message, DBUS_ERROR_UNKNOWN_PROPERTY, "No such property");
            }

            if (c.member == "GetAll")
            {
                return replyWith (c, [&] (DBusMessageIter& it) {
                    DBusMessageIter dict;
                    dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "{sv}", &dict);

                    // An interface the object does not offer gives an empty dictionary and no
                    // error.
                    if (hasInterface (c, interface))
                    {
                        for (auto* property : propertyNames (interface))
                        {
                            DBusMessageIter entry;
                            // A dictionary entry takes no signature of its own; the array's "{sv}"
                            // already fixes it. Key first, then the variant, is the order that
                            // signature demands.
                            dbus_message_iter_open_container (&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                            dbus_message_iter_append_basic (&entry, DBUS_TYPE_STRING, &property);
                            appendProperty (c, entry, interface, property);
                            dbus_message_iter_close_container (&dict, &entry);
                        }
                    }

                    dbus_message_iter_close_container (&it, &dict);
                });
            }

            if (c.member == "Set")
            {
                DBusMessageIter it, v;
                // The new value is the third argument, so two steps pass over the interface and
                // the name, which were read above.
                dbus_message_iter_init (c.message, &it);
                dbus_message_iter_next (&it);
                dbus_message_iter_next (&it);

                if (dbus_message_iter_get_arg_type (&it) == DBUS_TYPE_VARIANT)
                {
                    dbus_message_iter_recurse (&it, &v);

                    // The registry numbers the application; a screen reader may set a value.
                    if (c.object == 0 && interface == applicationInterface && name == "Id"
                        && dbus_message_iter_get_arg_type (&v) == DBUS_TYPE_INT32)
                    {
                        // get_basic writes whatever type is on the wire, not the type of the
                        // variable. The INT32 test above is what makes this local the right size.
                        dbus_int32_t id = 0;
                        dbus_message_iter_get_basic (&v, &id);
                        c.link.applicationId = id;
                        return reply (c);
                    }

                    if (interface == valueInterface && name == "CurrentValue" && dbus_message_iter_get_arg_type (&v) == DBUS_TYPE_DOUBLE)
                    {
                        double d = 0;
                        dbus_message_iter_get_basic (&v, &d);
                        // The object's id is enough for the model to find its target. The reply is
                        // empty and does not tell what the model made of the value.
                        c.link.model->setValue (c.object, d);
                        return reply (c);
                    }
                }

                // All other writes end here, including the two accepted properties with a value of
                // the wrong type: a CurrentValue sent as an integer is refused, not converted.
                return dbus_message_new_error (c.message, DBUS_ERROR_PROPERTY_READ_ONLY, "Read-only property");
            }

            return nullptr;
        }

        //==============================================================================
        DBusMessage* answerAccessible (Call& c)
        {
            // The children and parents below are asked of the model on each call, so an index a
            // client remembers may name another object once the tree has changed.
            auto& model = *c.link.model;

            if (c.member == "GetChildren")
            {
                return replyWith (c, [&] (DBusMessageIter& it) {
                    DBusMessageIter list;
                    // The element type is given when the array is opened, so an object without
                    // children still sends a well-typed empty list.
                    dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "(so)", &list);

                    for (auto child : model.childrenOf (c.object))
                        appendReference (list, c.link, child);

                    dbus_message_iter_close_container (&it, &list);
                });
            }

            if (c.member == "GetChildAtIndex")
            {
                const auto args = intArguments (c.message);
                const auto children = model.childrenOf (c.object);
                // A missing argument becomes -1 and meets the same error as an index out of range.
                // With three children 0 to 2 pass and 3 is refused. The size is cast to a signed
                // type, so that a negative index is compared as negative.
                const auto index = args.empty() ? -1 : args[0];

                if (index < 0 || index >= (juce::int64) children.size())
                    return dbus_message_new_error (c.message, DBUS_ERROR_INVALID_ARGS, "No child at that index");

                return replyWith (c, [&] (DBusMessageIter& it) { appendReference (it, c.link, children[(size_t) index]); });
            }

            if (c.member == "GetIndexInParent")
            {
                // The root's parent is the desktop, whose children are not in our model, so it has
                // no index to give.
                if (c.object == 0)
                    return replyInt (c, -1);

                // The position is searched in the parent's current list: among children 4, 9 and
                // 12, object 9 gives 1. An object its parent does not list gives -1.
                const auto siblings = model.childrenOf (model.parentOf (c.object));
                const auto found = std::find (siblings.begin(), siblings.end(), c.object);
                return replyInt (c, found == siblings.end() ? -1 : (juce::int32) (found - siblings.begin()));
            }

            if (c.member == "GetRelationSet")
            {
                return replyWith (c, [&] (DBusMessageIter& it) {
                    DBusMessageIter list;
                    // No relations are published. The empty array still carries the full element
                    // type, so that clients can read it as a relation set.
                    dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "(ua(so))", &list);
                    dbus_message_iter_close_container (&it, &list);
                });
            }

            // The empty node of object 0 holds no meaningful role, so the application's is put in
            // here. Both the number and the name below are taken from this one value, and so
            // agree.
            const auto role = c.object == 0 ? Role::application : c.node.role;

            if (c.member == "GetRole")
            {
                dbus_uint32_t number = roleNumber (role);
                return replyWith (c, [&] (DBusMessageIter& it) { dbus_message_iter_append_basic (&it, DBUS_TYPE_UINT32, &number); });
            }

            if (c.member == "GetRoleName" || c.member == "GetLocalizedRoleName")
                return replyString (c, roleName (role));

            if (c.member == "GetState")
            {
                return replyWith (c, [&] (DBusMessageIter& it) {
                    // AT-SPI's state set is 64 bits wide and sent as an array of two 32-bit words.
                    // stateWords fills them from the model's own bits, whose layout need not be
                    // the standard's. The application passes no states of its own.
                    juce::uint32 words[2] {};
                    stateWords (c.object == 0 ? 0u : c.node.states, words);
                    DBusMessageIter list;
                    dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "u", &list);

                    for (auto w : words)
                    {
                        dbus_uint32_t word = w;
                        dbus_message_iter_append_basic (&list, DBUS_TYPE_UINT32, &word);
                    }

                    dbus_message_iter_close_container (&it, &list);
                });
            }

            if (c.member == "GetAttributes")
                return replyWith (c, [] (DBusMessageIter& it) { appendEmptyDictionary (it); });

            // Whichever object is asked, the application is object 0.
            if (c.member == "GetApplication")
                return replyWith (c, [&] (DBusMessageIter& it) { appendReference (it, c.link, 0); });

            if (c.member == "GetInterfaces")
            {
                return replyWith (c, [&] (DBusMessageIter& it) {
                    DBusMessageIter list;
                    dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "s", &list);

                    for (auto& i : interfacesOf (c))
                        appendString (list, i);

                    dbus_message_iter_close_container (&it, &list);
                });
            }

            return nullptr;
        }

        // Reached only for object 0, as interfacesOf lists this interface for no other object.
        DBusMessage* answerApplication (Call& c)
        {
            if (c.member == "GetLocale")
                return replyString (c, "pt_BR.UTF-8");

            // The screen reader stays on the accessibility bus: no connection of its own.
            if (c.member == "GetApplicationBusAddress")
                return dbus_message_new_error (c.message, DBUS_ERROR_NOT_SUPPORTED, "No bus of its own");

            // The registration is acknowledged and not recorded: the bus sends its signals without
            // looking at who listens.
            if (c.member == "RegisterEventListener" || c.member == "DeregisterEventListener")
                return reply (c);

            return nullptr;
        }

        // Answers questions of place and size. The node's position is in screen coordinates, and a
        // caller names the coordinates it wants or uses by a number, where 0 is the screen.
        DBusMessage* answerComponent (Call& c)
        {
            const auto args = intArguments (c.message);
            // An argument that is missing reads as 0, so a request without a coordinate type is
            // taken as one for the screen.
            auto arg = [&args] (size_t i) { return i < args.size() ? args[i] : (juce::int64) 0; };
            const auto& n = c.node;
            // Copies, as toCoordinates converts them in place while the node keeps its screen
            // position.
            auto x = n.x, y = n.y;

            if (c.member == "GetExtents" || c.member == "GetPosition")
            {
                toCoordinates (c, (juce::uint32) arg (0), x, y);

                // A position is two separate integers, while the extents below are a single struct
                // of four. Clients check the signature, so the two shapes cannot be swapped.
                if (c.member == "GetPosition")
                    return replyWith (c, [&] (DBusMessageIter& it) { appendInt (it, x); appendInt (it, y); });

                return replyWith (c, [&] (DBusMessageIter& it) {
                    DBusMessageIter box;
                    // A struct is opened with a null signature, since its type follows from what
                    // is appended.
                    dbus_message_iter_open_container (&it, DBUS_TYPE_STRUCT, nullptr, &box);
                    appendInt (box, x);
                    appendInt (box, y);
                    appendInt (box, n.width);
                    appendInt (box, n.height);
                    dbus_message_iter_close_container (&it, &box);
                });
            }

            if (c.member == "GetSize")
                return replyWith (c, [&] (DBusMessageIter& it) { appendInt (it, n.width); appendInt (it, n.height); });

            if (c.member == "Contains" || c.member == "GetAccessibleAtPoint")
            {
                int px = (int) arg (0), py = (int) arg (1);

                // The point comes in the given coordinates; the model works on the screen's.
                if (arg (2) != 0)
                {
                    // If windowOrigin gives 100 and 50, the point 10, 20 becomes 110, 70. Without
                    // this step a window's point would be compared with screen positions.
                    int wx = 0, wy = 0;
                    windowOrigin (c, wx, wy);
                    px += wx;
                    py += wy;
                }

                // The left and top edges belong to the object, the right and bottom ones do not:
                // with x 10 and width 20, 10 to 29 are inside and 30 is out. Two objects side by
                // side thus do not both claim the shared edge, and one of zero width contains
                // nothing.
                if (c.member == "Contains")
                    return replyBool (c, px >= n.x && py >= n.y && px < n.x + n.width && py < n.y + n.height);

                // The search is the model's and is given the object asked, not the root.
                const auto found = c.link.model->objectAt (c.object, px, py);
                return replyWith (c, [&] (DBusMessageIter& it) { appendReference (it, c.link, found); });
            }

            if (c.member == "GetLayer")
            {
                // 3: a widget; 7: a window.
                dbus_uint32_t layer = n.role == Role::window || n.role == Role::dialog ? 7u : 3u;
                return replyWith (c, [&] (DBusMessageIter& it) { dbus_message_iter_append_basic (&it, DBUS_TYPE_UINT32, &layer); });
            }

            if (c.member == "GetMDIZOrder")
            {
                // The wire type is a 16-bit integer, so the variable has to be 16 bits wide too.
                // The order is the same for each object.
                dbus_int16_t order = 0;
                return replyWith (c, [&] (DBusMessageIter& it) { dbus_message_iter_append_basic (&it, DBUS_TYPE_INT16, &order); });
            }

            if (c.member == "GetAlpha")
            {
                double alpha = 1.0;
                return replyWith (c, [&] (DBusMessageIter& it) { dbus_message_iter_append_basic (&it, DBUS_TYPE_DOUBLE, &alpha); });
            }

            if (c.member == "GrabFocus")
                return replyBool (c, c.link.model->grabFocus (c.object));

            // Moving, resizing and scrolling from outside are declined with false. The methods are
            // known, so the caller gets a regular result and no unknown-method error.
            if (c.member == "SetExtents" || c.member == "SetPosition" || c.member == "SetSize"
                || c.member == "ScrollTo" || c.member == "ScrollToPoint")
                return replyBool (c, false);

            return nullptr;
        }

        // Lists an object's actions and runs them. The index is read once for all members;
        // GetActions takes none and does not look at it.
        DBusMessage* answerAction (Call& c)
        {
            const auto args = intArguments (c.message);
            const auto index = args.empty() ? -1 : args[0];
            const auto& actions = c.node.actions;
            // Guards each use of the index below. With two actions 0 and 1 are valid; 2 is not,
            // nor is the -1 that stands for a missing argument. An invalid index gives an empty
            // text or false, not an error.
            const bool valid = index >= 0 && index < (juce::int64) actions.size();

            if (c.member == "GetActions")
            {
                return replyWith (c, [&] (DBusMessageIter& it) {
                    DBusMessageIter list;
                    dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "(sss)", &list);

                    for (auto& a : actions)
                    {
                        DBusMessageIter entry;
                        dbus_message_iter_open_container (&list, DBUS_TYPE_STRUCT, nullptr, &entry);
                        appendString (entry, a.name);
                        appendString (entry, a.description);
                        // The third text is the key binding, left empty as in GetKeyBinding. The
                        // struct needs it all the same to match "(sss)".
                        appendString (entry, {});
                        dbus_message_iter_close_container (&list, &entry);
                    }

                    dbus_message_iter_close_container (&it, &list);
                });
            }

            // There is one name per action, and it serves for both questions.
            if (c.member == "GetName" || c.member == "GetLocalizedName")
                return replyString (c, valid ? actions[(size_t) index].name : juce::String());

            if (c.member == "GetDescription")
                return replyString (c, valid ? actions[(size_t) index].description : juce::String());

            if (c.member == "GetKeyBinding")
                return replyString (c, {});

            // The test comes first, so the model is not asked to run an action that is not in the
            // list. It also keeps the index within the list's size before it is narrowed to int.
            if (c.member == "DoAction")
                return replyBool (c, valid && c.link.model->doAction (c.object, (int) index));

            return nullptr;
        }

    }

    //==============================================================================
    DBusMessage* answer (Link& link, DBusMessage* message)
    {
        // These texts belong to the message and stay valid as long as it does. D-Bus lets a call
        // leave out the interface, so that one may be null and is dealt with further down.
        const char* path = dbus_message_get_path (message);
        const char* interface = dbus_message_get_interface (message);
        const char* member = dbus_message_get_member (message);

        if (path == nullptr || member == nullptr)
            return nullptr;

        // The screen reader's cache asks for everything at once; it is filled object by object instead.
        if (std::strcmp (path, "/org/a11y/atspi/cache") == 0)
        {
            if (std::strcmp (member, "GetItems") != 0)
                return nullptr;

            // Built directly from the message, as there is no Call yet at this point. The long
            // signature is that of one cache item and must be complete even for an empty array.
            auto* r = dbus_message_new_method_return (message);
            DBusMessageIter it, list;
            dbus_message_iter_init_append (r, &it);
            dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &list);
            dbus_message_iter_close_container (&it, &list);
            return r;
        }

        const auto object = objectOf (path);

        // The path names none of our objects. Null leaves the call to libdbus, which reports the
        // error.
        if (object < 0)
            return nullptr;

        ++link.calls;
        // The node starts out empty and stays so for the application; describe fills it for the
        // others. An absent interface becomes an empty text, so that the comparisons below need no
        // null test.
        Call c { link, message, object, {}, juce::String::fromUTF8 (interface != nullptr ? interface : ""), member };

        // A client may still hold the id of an object that has gone. describe then returns false,
        // and the caller gets an error that tells it to forget the object, not the method.
        if (object != 0 && ! link.model->describe (object, c.node))
            return dbus_message_new_error (message, DBUS_ERROR_UNKNOWN_OBJECT, "The object is gone");

        // This comes before the check below because interfacesOf does not list Properties, and the
        // check would turn it away.
        if (c.interface == propertiesInterface)
            return answerProperties (c);

        // After this the functions can rely on the node having what their interface is about:
        // answerAction, for one, is reached only with at least one action.
        if (! c.interface.isEmpty() && ! hasInterface (c, c.interface))
            return nullptr;

        if (c.interface == accessibleInterface)     return answerAccessible (c);
        if (c.interface == applicationInterface)    return answerApplication (c);
        if (c.interface == componentInterface)      return answerComponent (c);
        if (c.interface == actionInterface)         return answerAction (c);
        if (c.interface == textInterface)           return answerText (c);
        if (c.interface == editableTextInterface)   return answerEditableText (c);

        // The Value interface ends here too, as it is served through properties alone.
        return nullptr;
    }
}
