#include "platform/Platform.h"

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
            if (auto* d = open (nullptr))
            {
                ok = true;
                close (d);
            }
        }

        dlclose (lib);
        return ok;
    }
}
