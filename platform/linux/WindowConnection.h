#pragma once

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

namespace platform::x11
{
    /** A display connection of its own for one call on a JUCE window's properties,
        closed when it goes: JUCE keeps its own connection private. Not open when
        there is no window or no display. */
    class WindowConnection
    {
    public:
        explicit WindowConnection (void* nativeWindow)
            : display (nativeWindow != nullptr ? XOpenDisplay (nullptr) : nullptr),
              window ((::Window) (juce::pointer_sized_uint) nativeWindow)
        {
        }

        ~WindowConnection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool isOpen() const { return display != nullptr; }

        ::Display* const display;
        const ::Window window;

    private:
        JUCE_DECLARE_NON_COPYABLE (WindowConnection)
    };
}
