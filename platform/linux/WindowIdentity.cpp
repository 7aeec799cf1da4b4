#include "platform/Platform.h"
#include "platform/linux/WindowConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// The window's name for the desktop, set through an Xlib connection of our own:
// window ids belong to the X server, so JUCE's window can be given properties
// from here. JUCE itself sets WM_CLASS to the application's display name and
// _NET_WM_ICON only when asked, at one size.

namespace
{
    /** The X server's time now: the stamp of a property change of our own on the window. */
    unsigned long serverTime (Display* display, ::Window window)
    {
        // The selection is this connection's own; JUCE's connection keeps its events.
        XSelectInput (display, window, PropertyChangeMask);
        const auto stamp = XInternAtom (display, "_VESSA_TIME_STAMP", False);
        XChangeProperty (display, window, stamp, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);

        XEvent event;
        XWindowEvent (display, window, PropertyChangeMask, &event);
        XDeleteProperty (display, window, stamp);
        XSelectInput (display, window, NoEventMask);
        return (unsigned long) event.xproperty.time;
    }
}

namespace platform
{
    bool setWindowIdentity (void* nativeWindow, const juce::String& applicationId, const juce::String& title,
                            const std::vector<WindowIcon>& icons)
    {
        const x11::WindowConnection connection (nativeWindow);

        if (! connection.isOpen())
            return false;

        auto* display = connection.display;
        const auto window = connection.window;

        // Both parts: docks match windows to launchers by either.
        std::string id = applicationId.toStdString();
        XClassHint hint;
        hint.res_name = id.data();
        hint.res_class = id.data();
        XSetClassHint (display, window, &hint);

        // _NET_WM_ICON: for each size, width, height, then the pixels as ARGB in
        // 32-bit cardinals, which Xlib takes as longs.
        std::vector<unsigned long> data;

        for (auto& icon : icons)
        {
            if (icon.width <= 0 || icon.height <= 0 || icon.argb.size() != (size_t) (icon.width * icon.height))
                continue;

            data.push_back ((unsigned long) icon.width);
            data.push_back ((unsigned long) icon.height);

            for (auto pixel : icon.argb)
                data.push_back ((unsigned long) pixel);
        }

        if (! data.empty())
            XChangeProperty (display, window, XInternAtom (display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                             PropModeReplace, reinterpret_cast<const unsigned char*> (data.data()), (int) data.size());

        const auto utf8 = XInternAtom (display, "UTF8_STRING", False);
        const std::string name = title.toStdString();
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (name.data()), (int) name.size());

        char host[256] = {};

        if (gethostname (host, sizeof (host) - 1) == 0 && host[0] != 0)
        {
            char* hosts[] = { host };
            XTextProperty machine;

            if (XStringListToTextProperty (hosts, 1, &machine) != 0)
            {
                XSetWMClientMachine (display, window, &machine);
                XFree (machine.value);
            }
        }

        const unsigned long now = serverTime (display, window);
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&now), 1);

        XSync (display, False);
        return true;
    }
}
