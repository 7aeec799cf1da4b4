/*
 * Shows desktop notices and task progress through D-Bus, and marks a window as urgent through X11.
 * The D-Bus functions share one SessionBus, made on first use and dropped by closeDesktopNotices.
 * A notice that was accepted leaves its callback there under the number the daemon gave it; a
 * timer then polls the connection and runs the callback when a matching click signal arrives.
 * Progress goes out as a signal with no answer expected, and the urgency hint does not touch the
 * bus at all.
 */
#include "platform/Platform.h"
#include "platform/linux/WindowConnection.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dbus/dbus.h>

#include <cstdlib>
#include <map>
#include <memory>

// The desktop's notices over the session bus with libdbus: one private connection,
// opened on the first notice, read on the message thread by a timer while a notice
// may still be clicked.

namespace
{
    class SessionBus : private juce::Timer
    {
    public:
        // Hands out the holder without filling it, so closing can reset it without first creating
        // a bus.
        static std::unique_ptr<SessionBus>& instance()
        {
            static std::unique_ptr<SessionBus> bus;
            return bus;
        }

        static SessionBus& get()
        {
            if (instance() == nullptr)
                instance().reset (new SessionBus());

            return *instance();
        }

        // Opens the connection on the first call and returns the same one afterwards. A failure is
        // remembered, so later calls return null at once instead of trying again for as long as
        // this object lives.
        DBusConnection* connection()
        {
            if (bus != nullptr || triedAndFailed)
                return bus;

            // Without a session bus, libdbus would try to start one through X: none is looked for.
            const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
            DBusError error;
            dbus_error_init (&error);

            if (address != nullptr && *address != 0)
                bus = dbus_connection_open_private (address, &error);

            // A connection opened by address is not yet known to the bus and must register before
            // it can send other messages. A private connection has to be closed before its last
            // reference is given up, here as in the destructor.
            if (bus != nullptr && ! dbus_bus_register (bus, &error))
            {
                dbus_connection_close (bus);
                dbus_connection_unref (bus);
                bus = nullptr;
            }

            if (bus != nullptr)
            {
                // With this flag on, libdbus would end the whole process when the session bus goes
                // away.
                dbus_connection_set_exit_on_disconnect (bus, false);
                // Passing no error object sends the match rule without waiting for the bus to
                // answer.
                dbus_bus_add_match (bus, "type='signal',interface='org.freedesktop.Notifications',member='ActionInvoked'", nullptr);
            }

            triedAndFailed = bus == nullptr;
            dbus_error_free (&error);
            return bus;
        }

        void clickedCalls (dbus_uint32_t id, std::function<void()> onClicked)
        {
            if (onClicked == nullptr)
                return;

            // The map is keyed by the daemon's number, so a number handed out again replaces the
            // older callback.
            clicks[id] = std::move (onClicked);
            startTimer (250);
        }

        ~SessionBus() override
        {
            stopTimer();

            if (bus != nullptr)
            {
                dbus_connection_close (bus);
                dbus_connection_unref (bus);
            }
        }

    private:
        SessionBus() = default;

        void timerCallback() override
        {
            // A timeout of 0 moves whatever data is ready and never blocks the message thread. It
            // returns false once the connection is lost, and polling then ends.
            if (bus == nullptr || ! dbus_connection_read_write (bus, 0))
            {
                stopTimer();
                return;
            }

            // One read can bring in several messages, so the queue is emptied on each tick. A
            // popped message belongs to this loop and is released at its end.
            while (auto* message = dbus_connection_pop_message (bus))
            {
                dbus_uint32_t id = 0;
                const char* action = nullptr;

                if (dbus_message_is_signal (message, "org.freedesktop.Notifications", "ActionInvoked")
                    && dbus_message_get_args (message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action, DBUS_TYPE_INVALID))
                {
                    // The signal may concern a notice this map does not hold, so an unknown number
                    // is passed over.
                    auto it = clicks.find (id);

                    if (it != clicks.end() && juce::String (action) == "default")
                    {
                        // Taken out of the map before it runs, so a callback runs once at most and
                        // may itself add a new notice to the map.
                        auto call = std::move (it->second);
                        clicks.erase (it);
                        call();
                    }
                }

                dbus_message_unref (message);
            }

            // Checked after the callbacks, so a notice added by one of them keeps the timer going.
            if (clicks.empty())
                stopTimer();
        }

        DBusConnection* bus = nullptr;
        bool triedAndFailed = false;
        std::map<dbus_uint32_t, std::function<void()>> clicks;
    };

    /** One {sv} entry of a dictionary whose value is a basic type. */
    void appendEntry (DBusMessageIter& dictionary, const char* key, int type, const char* signature, const void* value)
    {
        // The value is passed by address, as libdbus expects: for a string that is the address of
        // the char pointer, not the text itself. The signature must describe the same type as the
        // type code, and the containers close from the inside out.
        DBusMessageIter entry, variant;
        dbus_message_iter_open_container (&dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic (&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container (&entry, DBUS_TYPE_VARIANT, signature, &variant);
        dbus_message_iter_append_basic (&variant, type, value);
        dbus_message_iter_close_container (&entry, &variant);
        dbus_message_iter_close_container (&dictionary, &entry);
    }
}

namespace platform
{
    // Blocks for up to two seconds while it waits for the daemon. Returns false, and drops the
    // callback, when there is no bus, no reply in time or a reply without a number.
    bool showDesktopNotice (void*, const DesktopNotice& notice, std::function<void()> onClicked)
    {
        auto* bus = SessionBus::get().connection();

        if (bus == nullptr)
            return false;

        auto* call = dbus_message_new_method_call ("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                   "org.freedesktop.Notifications", "Notify");
        // Named strings keep the text alive while the char pointers below refer to it.
        const std::string appName = "Zelvor Labs Vessa", icon = "com.zelvorlabs.Vessa";
        const std::string title = notice.title.toStdString(), body = notice.body.toStdString();
        const char* appNameText = appName.c_str();
        const char* iconText = icon.c_str();
        const char* titleText = title.c_str();
        const char* bodyText = body.c_str();
        const dbus_uint32_t replaces = 0;
        const dbus_int32_t timeout = -1;

        DBusMessageIter args, actions, hints;
        // The arguments must follow the order of Notify's signature, susssasa{sv}i; moving one of
        // these blocks changes the message's type and the daemon would refuse it.
        dbus_message_iter_init_append (call, &args);
        dbus_message_iter_append_basic (&args, DBUS_TYPE_STRING, &appNameText);
        dbus_message_iter_append_basic (&args, DBUS_TYPE_UINT32, &replaces);
        dbus_message_iter_append_basic (&args, DBUS_TYPE_STRING, &iconText);
        dbus_message_iter_append_basic (&args, DBUS_TYPE_STRING, &titleText);
        dbus_message_iter_append_basic (&args, DBUS_TYPE_STRING, &bodyText);

        // The default action is the click on the notice itself; its label is for desktops that show it.
        dbus_message_iter_open_container (&args, DBUS_TYPE_ARRAY, "s", &actions);
        const char* actionNames[] = { "default", "Abrir o Vessa" };

        // The array alternates between an action's key and its label, so entries must be added in
        // pairs. The key is what timerCallback compares when the click comes back.
        for (auto* text : actionNames)
            dbus_message_iter_append_basic (&actions, DBUS_TYPE_STRING, &text);

        dbus_message_iter_close_container (&args, &actions);

        dbus_message_iter_open_container (&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
        const unsigned char urgency = notice.failure ? 2 : 1;
        const char* entry = icon.c_str();
        appendEntry (hints, "urgency", DBUS_TYPE_BYTE, "y", &urgency);
        appendEntry (hints, "desktop-entry", DBUS_TYPE_STRING, "s", &entry);
        dbus_message_iter_close_container (&args, &hints);
        dbus_message_iter_append_basic (&args, DBUS_TYPE_INT32, &timeout);

        // The daemon answers at once with the notice's number; a missing one is not waited for long.
        DBusError error;
        dbus_error_init (&error);
        auto* reply = dbus_connection_send_with_reply_and_block (bus, call, 2000, &error);
        dbus_message_unref (call);
        dbus_uint32_t id = 0;
        // Without a reply the second half is skipped, so the number is read only from a real
        // answer.
        const bool shown = reply != nullptr && dbus_message_get_args (reply, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);

        if (reply != nullptr)
            dbus_message_unref (reply);

        dbus_error_free (&error);

        if (shown)
            SessionBus::get().clickedCalls (id, std::move (onClicked));

        return shown;
    }

    void showTaskProgress (void*, const juce::String& desktopId, double fraction, bool shown)
    {
        auto* bus = SessionBus::get().connection();

        if (bus == nullptr)
            return;

        auto* signal = dbus_message_new_signal ("/com/zelvorlabs/Vessa", "com.canonical.Unity.LauncherEntry", "Update");
        const std::string uri = ("application://" + desktopId + ".desktop").toStdString();
        const char* uriText = uri.c_str();
        const double progress = juce::jlimit (0.0, 1.0, fraction);
        // D-Bus booleans are four bytes wide, so a plain bool must not be passed by address here.
        const dbus_bool_t visible = shown ? TRUE : FALSE;

        DBusMessageIter args, properties;
        dbus_message_iter_init_append (signal, &args);
        dbus_message_iter_append_basic (&args, DBUS_TYPE_STRING, &uriText);
        dbus_message_iter_open_container (&args, DBUS_TYPE_ARRAY, "{sv}", &properties);
        appendEntry (properties, "progress", DBUS_TYPE_DOUBLE, "d", &progress);
        appendEntry (properties, "progress-visible", DBUS_TYPE_BOOLEAN, "b", &visible);
        dbus_message_iter_close_container (&args, &properties);

        dbus_connection_send (bus, signal, nullptr);
        // Sending only queues the signal, and the timer may not be running to move it along, so it
        // is written out here.
        dbus_connection_flush (bus);
        dbus_message_unref (signal);
    }

    // Callbacks still waiting for a click are dropped with the object. A later notice creates a
    // new one, which tries the bus again even if the last attempt failed.
    void closeDesktopNotices()
    {
        SessionBus::instance().reset();
    }

    bool setWindowUrgent (void* nativeWindow, bool urgent)
    {
        const x11::WindowConnection connection (nativeWindow);

        if (! connection.isOpen())
            return false;

        auto* display = connection.display;
        const auto window = connection.window;
        // The hints are read, changed and written back, because setting them replaces the whole
        // property and would lose the window's other hints. A window that has none yet starts from
        // the zeroed structure.
        auto* hints = XGetWMHints (display, window);
        XWMHints fresh {};

        if (hints == nullptr)
            hints = &fresh;

        // Only the urgency bit changes: flags of 1 become 257 when urgent and go back to 1
        // afterwards.
        hints->flags = urgent ? (hints->flags | XUrgencyHint) : (hints->flags & ~XUrgencyHint);
        XSetWMHints (display, window, hints);

        // Xlib allocated its own structure and wants it back; the local one is on the stack and
        // must not be freed.
        if (hints != &fresh)
            XFree (hints);

        // Waits until the server has handled the request, so it is not left sitting in the output
        // buffer.
        XSync (display, False);
        return true;
    }
}
