/*
 * Puts the application's accessible objects on the AT-SPI bus and reports their changes there. An
 * address is looked up, a private connection opened and registered, and only then is the bus
 * object built and its root embedded in the desktop. Incoming data wakes a descriptor callback,
 * which dispatches messages to a filter; the filter gives method calls to atspi::answer and queues
 * the reply. Outgoing model changes all pass through emit, which builds one signal and flushes it.
 * Both directions share one Link with the connection, the model and the desktop's reference.
 */
#include "platform/AccessibilityBus.h"
#include "platform/linux/AtspiWire.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

// The AT-SPI 2 bridge: a private connection to the accessibility bus, read on the
// message thread through the framework's event loop, the application embedded in
// the registry's desktop, and the events a screen reader listens for.

namespace
{
    /** The accessibility bus's address: the environment's, else the one the session
        bus's launcher gives. Empty when there is neither (no session bus is started for it). */
    juce::String accessibilityBusAddress()
    {
        // A variable that is set but empty counts as unset, and the search goes on to the session
        // bus.
        if (const char* address = std::getenv ("AT_SPI_BUS_ADDRESS"); address != nullptr && *address != 0)
            return address;

        // Without a session bus, libdbus would try to start one through X: none is looked for.
        const char* session = std::getenv ("DBUS_SESSION_BUS_ADDRESS");

        // connect turns this empty string into a null bus.
        if (session == nullptr || *session == 0)
            return {};

        // libdbus wants an initialised, unset error on entry to the calls that may fill it.
        DBusError error;
        dbus_error_init (&error);
        // The connection is private because it is closed below; libdbus forbids closing a shared
        // one, which other code in the process might be using.
        auto* bus = dbus_connection_open_private (session, &error);
        juce::String address;

        // Registration is the bus's greeting and has to precede the method call. The null test
        // comes first so that a failed open is not registered.
        if (bus != nullptr && dbus_bus_register (bus, &error))
        {
            auto* call = dbus_message_new_method_call ("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
            // Holds the calling thread for at most 3000 ms. A timeout or an error reply gives
            // null, and the address stays empty.
            auto* reply = dbus_connection_send_with_reply_and_block (bus, call, 3000, &error);
            dbus_message_unref (call);
            const char* text = nullptr;

            // text points into the reply's memory, so it is copied into the string before the
            // reply is released.
            if (reply != nullptr && dbus_message_get_args (reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
                address = juce::String::fromUTF8 (text);

            if (reply != nullptr)
                dbus_message_unref (reply);
        }

        if (bus != nullptr)
        {
            // A private connection has to be closed before its last reference goes. This also runs
            // when registration failed.
            dbus_connection_close (bus);
            dbus_connection_unref (bus);
        }

        dbus_error_free (&error);
        return address;
    }

    // Gives the detail text of a StateChanged signal; listeners match on the exact spelling,
    // hyphens included. The switch has no default, so a compiler can warn about an enumerator
    // without a case. A value that is no single listed state falls out of the switch and gives
    // "invalid".
    const char* stateName (accessbus::State state)
    {
        switch (state)
        {
            case accessbus::enabled:        return "enabled";
            case accessbus::visible:        return "visible";
            case accessbus::showing:        return "showing";
            case accessbus::focusable:      return "focusable";
            case accessbus::focused:        return "focused";
            case accessbus::checkable:      return "checkable";
            case accessbus::checked:        return "checked";
            case accessbus::selectable:     return "selectable";
            case accessbus::selected:       return "selected";
            case accessbus::editable:       return "editable";
            case accessbus::singleLine:     return "single-line";
            case accessbus::multiLine:      return "multi-line";
            case accessbus::readOnly:       return "read-only";
            case accessbus::expandable:     return "expandable";
            case accessbus::expanded:       return "expanded";
            case accessbus::collapsed:      return "collapsed";
            case accessbus::modal:          return "modal";
            case accessbus::active:         return "active";
            case accessbus::multiSelectable: return "multiselectable";
        }

        return "invalid";
    }

    //==============================================================================
    class AtspiBus final : public accessbus::Bus
    {
    public:
        // Takes over the connection, which the destructor closes and releases. It must already be
        // registered, as its unique name exists only from then on. The model is kept as a pointer
        // and has to outlive this object.
        AtspiBus (DBusConnection* connection, accessbus::Model& model)
        {
            link.connection = connection;
            link.model = &model;
            link.uniqueName = juce::String::fromUTF8 (dbus_bus_get_unique_name (connection));
            dbus_connection_add_filter (connection, &AtspiBus::filter, this, nullptr);

            fd = -1;

            // The callback captures this, so it must be unregistered before the object dies. The
            // filter is already in place by now, and the first message read finds it.
            if (dbus_connection_get_unix_fd (connection, &fd) && fd >= 0)
                juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readAndDispatch(); });
        }

        // The descriptor callback goes first, so that the event loop cannot call into an object
        // half taken down. The filter is removed with the same function and pointer it was added
        // with, then the connection is closed before its release.
        ~AtspiBus() override
        {
            if (fd >= 0)
                juce::LinuxEventLoop::unregisterFdCallback (fd);

            dbus_connection_remove_filter (link.connection, &AtspiBus::filter, this);
            dbus_connection_close (link.connection);
            dbus_connection_unref (link.connection);
        }

        /** Embeds the application in the registry's desktop; false when the registry refused. */
        bool embed()
        {
            // Embed takes a reference to our root, object 0, and returns the desktop's. That
            // reference is kept in link, where the root's Parent property is answered from.
            auto* call = dbus_message_new_method_call ("org.a11y.atspi.Registry", atspi::rootPath,
                                                       "org.a11y.atspi.Socket", "Embed");
            DBusMessageIter it;
            dbus_message_iter_init_append (call, &it);
            atspi::appendReference (it, link, 0);

            DBusError error;
            dbus_error_init (&error);
            // Messages that arrive during this wait are queued by libdbus and not dispatched, so
            // the filter does not run inside the call.
            auto* reply = dbus_connection_send_with_reply_and_block (link.connection, call, 3000, &error);
            dbus_message_unref (call);
            bool embedded = false;

            if (reply != nullptr)
            {
                DBusMessageIter r, ref;

                // A reply that does not open with a struct leaves embedded false, as does no reply
                // at all.
                if (dbus_message_iter_init (reply, &r) && dbus_message_iter_get_arg_type (&r) == DBUS_TYPE_STRUCT)
                {
                    dbus_message_iter_recurse (&r, &ref);
                    const char* name = nullptr;
                    const char* path = nullptr;
                    dbus_message_iter_get_basic (&ref, &name);
                    dbus_message_iter_next (&ref);
                    dbus_message_iter_get_basic (&ref, &path);
                    // name and path borrow the reply's memory; these copies must come before the
                    // unref.
                    link.desktopName = juce::String::fromUTF8 (name);
                    link.desktopPath = juce::String::fromUTF8 (path);
                    embedded = true;
                }

                dbus_message_unref (reply);
            }

            dbus_error_free (&error);

            // What arrived while the call waited (the registry's number for us) is handled on the next turn.
            juce::MessageManager::callAsync ([safe = juce::WeakReference<AtspiBus> (this)] {
                // Those messages may already be off the socket, so the descriptor need not signal
                // again for them. The weak reference is null if connect has dropped the bus after
                // a refused Embed.
                if (auto* bus = safe.get())
                    bus->readAndDispatch();
            });

            return embedded;
        }

        //==============================================================================
        void focusChanged (accessbus::ObjectId focused) override
        {
            // Listeners may follow either the Focus event or the focused state, so both are sent.
            // The object that lost the focus takes a separate stateChanged with false.
            emit (focused, "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0);
            stateChanged (focused, accessbus::focused, true);
        }

        void stateChanged (accessbus::ObjectId id, accessbus::State state, bool on) override
        {
            // detail1 carries the new value: a box being cleared goes out as "checked" with 0.
            emit (id, "org.a11y.atspi.Event.Object", "StateChanged", stateName (state), on ? 1 : 0, 0);

            // Screen readers follow the active window by its own event.
            if (state == accessbus::active)
                emit (id, "org.a11y.atspi.Event.Window", on ? "Activate" : "Deactivate", "", 0, 0);
        }

        void childrenChanged (accessbus::ObjectId parent, bool added, int index, accessbus::ObjectId child) override
        {
            // The index travels in detail1 and the child's reference as the payload. The signature
            // at the end must describe exactly what the lambda appends.
            emit (parent, "org.a11y.atspi.Event.Object", "ChildrenChanged", added ? "add" : "remove", index, 0,
                  [&] (DBusMessageIter& v) { atspi::appendReference (v, link, child); }, "(so)");
        }

        void propertyChanged (accessbus::ObjectId id, accessbus::Property property, const accessbus::Node& now) override
        {
            // now is the node after the change, so listeners get the new value without asking
            // back. The value goes first because its payload is a double, while the others are
            // strings.
            if (property == accessbus::Property::value)
            {
                emit (id, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-value", 0, 0,
                      [&] (DBusMessageIter& v) { dbus_message_iter_append_basic (&v, DBUS_TYPE_DOUBLE, &now.value); }, "d");
                return;
            }

            // Whatever is neither value nor name goes out as the description, so a further
            // enumerator needs a branch of its own.
            const bool isName = property == accessbus::Property::name;
            emit (id, "org.a11y.atspi.Event.Object", "PropertyChange", isName ? "accessible-name" : "accessible-description", 0, 0,
                  [&] (DBusMessageIter& v) { atspi::appendString (v, isName ? now.name : now.description); }, "s");
        }

        void textChanged (accessbus::ObjectId id, bool inserted, int offset, const juce::String& text) override
        {
            // detail1 is where the change starts and detail2 its length in characters: "abc"
            // inserted at 5 sends "insert", 5, 3 and the text itself.
            emit (id, "org.a11y.atspi.Event.Object", "TextChanged", inserted ? "insert" : "delete", offset, text.length(),
                  [&] (DBusMessageIter& v) { atspi::appendString (v, text); }, "s");
        }

        void caretMoved (accessbus::ObjectId id, int offset) override
        {
            emit (id, "org.a11y.atspi.Event.Object", "TextCaretMoved", "", offset, 0);
        }

        void announce (accessbus::ObjectId id, const juce::String& text) override
        {
            // 1: polite, as a job's end or an empty search is no emergency.
            emit (id, "org.a11y.atspi.Event.Object", "Announcement", "", 1, 0,
                  [&] (DBusMessageIter& v) { atspi::appendString (v, text); }, "s");
        }

        // Counts calls on valid object paths, those that end in an error included; requests to the
        // cache path are left out.
        juce::int64 callsAnswered() const override      { return link.calls; }

    private:
        /** A signal of AT-SPI's event shape, (siiva{sv}), from the object. */
        void emit (accessbus::ObjectId id, const char* interface, const char* member, const char* detail, int detail1,
                   int detail2, std::function<void (DBusMessageIter&)> data = {}, const char* dataSignature = "i")
        {
            // A negative id stands for no object and the signal is dropped. Id 0 is the
            // application's root and passes.
            if (id < 0)
                return;

            // The path's temporary string lasts only for this statement, which is enough as
            // libdbus copies it into the message.
            auto* signal = dbus_message_new_signal (atspi::pathOf (id).toRawUTF8(), interface, member);
            DBusMessageIter it, variant, properties;
            dbus_message_iter_init_append (signal, &it);
            dbus_message_iter_append_basic (&it, DBUS_TYPE_STRING, &detail);
            // libdbus reads basic values through their address, hence locals of the exact wire
            // type.
            dbus_int32_t d1 = detail1, d2 = detail2;
            dbus_message_iter_append_basic (&it, DBUS_TYPE_INT32, &d1);
            dbus_message_iter_append_basic (&it, DBUS_TYPE_INT32, &d2);
            // The signature must match what data appends. Without data the caller's signature is
            // ignored and an integer 0 fills the variant.
            dbus_message_iter_open_container (&it, DBUS_TYPE_VARIANT, data != nullptr ? dataSignature : "i", &variant);

            if (data != nullptr)
            {
                data (variant);
            }
            else
            {
                dbus_int32_t zero = 0;
                dbus_message_iter_append_basic (&variant, DBUS_TYPE_INT32, &zero);
            }

            dbus_message_iter_close_container (&it, &variant);
            // The property dictionary stays empty, but the body would not have the event's
            // signature without it.
            dbus_message_iter_open_container (&it, DBUS_TYPE_ARRAY, "{sv}", &properties);
            dbus_message_iter_close_container (&it, &properties);
            dbus_connection_send (link.connection, signal, nullptr);
            dbus_message_unref (signal);
            // Writes the queue out now; otherwise the event could wait until the next incoming
            // message.
            dbus_connection_flush (link.connection);
        }

        // Runs when the descriptor has data and once after embed. The zero timeout keeps the read
        // from blocking the message thread.
        void readAndDispatch()
        {
            if (! dbus_connection_read_write (link.connection, 0))
            {
                // The bus went away: nobody is listening any more.
                if (fd >= 0)
                    juce::LinuxEventLoop::unregisterFdCallback (fd);

                // Keeps the destructor from unregistering the descriptor a second time.
                fd = -1;
                return;
            }

            // One dispatch handles one message, and a single read may bring several, so it is
            // repeated until the queue is empty.
            while (dbus_connection_dispatch (link.connection) == DBUS_DISPATCH_DATA_REMAINS)
            {
            }

            // The filter only queues its replies; they leave together here.
            dbus_connection_flush (link.connection);
        }

        // Sees the incoming messages before other handlers do. Signals and replies are passed on.
        // When answer gives null, the not-yet-handled result makes libdbus itself reply with an
        // unknown-method error.
        static DBusHandlerResult filter (DBusConnection*, DBusMessage* message, void* self)
        {
            if (dbus_message_get_type (message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
                return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

            auto& bus = *static_cast<AtspiBus*> (self);
            auto* reply = atspi::answer (bus.link, message);

            if (reply == nullptr)
                return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

            // A call that wants no reply is still carried out for its effect, such as setting a
            // value; only the answer is dropped.
            if (! dbus_message_get_no_reply (message))
                dbus_connection_send (bus.link.connection, reply, nullptr);

            // The send took its own reference, so ours is released whether or not the reply went
            // out.
            dbus_message_unref (reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }

        // Shared with atspi::answer, which takes it by reference and updates the call count and
        // the application's number.
        atspi::Link link;
        // The descriptor registered with the event loop, or -1 when there is none.
        int fd = -1;

        JUCE_DECLARE_WEAK_REFERENCEABLE (AtspiBus)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtspiBus)
    };
}

// Gives null when there is no address, the connection or registration fails, or the registry
// refuses. The two method calls can each block for 3000 ms, so the caller may wait six seconds on
// them alone.
std::unique_ptr<accessbus::Bus> accessbus::Bus::connect (Model& model)
{
    const auto address = accessibilityBusAddress();

    if (address.isEmpty())
        return nullptr;

    DBusError error;
    dbus_error_init (&error);
    auto* connection = dbus_connection_open_private (address.toRawUTF8(), &error);

    // A connection that opened but did not register still has to be closed here, as no AtspiBus
    // owns it yet.
    if (connection == nullptr || ! dbus_bus_register (connection, &error))
    {
        if (connection != nullptr)
        {
            dbus_connection_close (connection);
            dbus_connection_unref (connection);
        }

        dbus_error_free (&error);
        return nullptr;
    }

    dbus_error_free (&error);

    // A lost bus is no reason to end the program.
    dbus_connection_set_exit_on_disconnect (connection, FALSE);

    auto bus = std::make_unique<AtspiBus> (connection, model);

    // Returning destroys bus, whose destructor takes down the callback, the filter and the
    // connection.
    if (! bus->embed())
        return nullptr;

    return bus;
}
