/*
 * Asks the X server whether a window is maximised, by reading its state property over a
 * short-lived connection of its own. Without a window or a display, or when the property cannot be
 * read, the answer is false.
 */
#include "platform/Platform.h"
#include "platform/linux/WindowConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The window manager keeps a window's maximised state in _NET_WM_STATE; JUCE tracks
// only the maximising it asked for itself.

namespace platform
{
    bool isWindowMaximised (void* nativeWindow)
    {
        const x11::WindowConnection connection (nativeWindow);

        if (! connection.isOpen())
            return false;

        auto* display = connection.display;
        const auto window = connection.window;
        const auto vertical = XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        const auto horizontal = XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);

        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool seenVertical = false, seenHorizontal = false;

        // Reads up to 64 atoms from the start of the property and leaves it in place.
        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                                &type, &format, &count, &after, &data)
                == Success
            && data != nullptr)
        {
            if (type == XA_ATOM && format == 32)
            {
                // Xlib delivers format 32 data as an array of longs, even where a long has 64
                // bits, which matches Atom.
                const auto* atoms = reinterpret_cast<const Atom*> (data);

                for (unsigned long i = 0; i < count; ++i)
                {
                    seenVertical = seenVertical || atoms[i] == vertical;
                    seenHorizontal = seenHorizontal || atoms[i] == horizontal;
                }
            }

            XFree (data);
        }

        // A window maximised in one direction only does not count.
        return seenVertical && seenHorizontal;
    }
}
