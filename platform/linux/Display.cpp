#include "platform/Platform.h"
#include "platform/linux/XResources.h"

#include <dlfcn.h>

namespace platform
{
    // libX11 is loaded at run time, as JUCE does itself, so the engine needs no X11 at link time.
    bool hasGraphicalSession()
    {
        auto* display = std::getenv ("DISPLAY");

        if (display == nullptr || *display == 0)
            return false;

        auto* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (lib == nullptr)
            return false;

        using OpenFn = void* (*) (const char*);
        using CloseFn = int (*) (void*);
        auto open = reinterpret_cast<OpenFn> (dlsym (lib, "XOpenDisplay"));
        auto close = reinterpret_cast<CloseFn> (dlsym (lib, "XCloseDisplay"));
        bool ok = false;

        if (open != nullptr && close != nullptr)
        {
            // A null name makes XOpenDisplay use DISPLAY, so a variable that is set but leads to
            // no reachable server still gives false.
            if (auto* d = open (nullptr))
            {
                ok = true;
                close (d);
            }
        }

        dlclose (lib);
        return ok;
    }

    double desktopScaleHint()
    {
        // GDK_SCALE takes whole numbers only, as GTK reads it.
        if (auto* gdk = std::getenv ("GDK_SCALE"))
        {
            auto text = juce::String (gdk).trim();
            auto value = text.getIntValue();

            // The digit check is needed because getIntValue would read "2x" as 2. Values such as
            // "0", "1.5" or "9" are passed over too, and the X resources decide.
            if (text.containsOnly ("0123456789") && value >= 1 && value <= 8)
                return (double) value;
        }

        auto* display = std::getenv ("DISPLAY");

        if (display == nullptr || *display == 0)
            return 0.0;

        auto* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (lib == nullptr)
            return 0.0;

        using OpenFn = void* (*) (const char*);
        using CloseFn = int (*) (void*);
        using ResourcesFn = char* (*) (void*);
        auto open = reinterpret_cast<OpenFn> (dlsym (lib, "XOpenDisplay"));
        auto close = reinterpret_cast<CloseFn> (dlsym (lib, "XCloseDisplay"));
        auto resources = reinterpret_cast<ResourcesFn> (dlsym (lib, "XResourceManagerString"));
        // Stays 0.0, the same answer as without a display, when a symbol is missing, the
        // connection fails or there is no resource string.
        double scale = 0.0;

        if (open != nullptr && close != nullptr && resources != nullptr)
        {
            if (auto* d = open (nullptr))
            {
                // The string belongs to the display and goes with it.
                if (auto* text = resources (d))
                    scale = scaleFromXResources (juce::String::fromUTF8 (text));

                close (d);
            }
        }

        dlclose (lib);
        return scale;
    }

    // X windows paint when the framework asks, not on the vertical blank.
    bool paceRepaintsWhereVerticalBlankFails()
    {
        return false;
    }
}
