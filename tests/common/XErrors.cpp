/*
 * Installs, once per process, an X error handler that returns 0, because Xlib's default one exits;
 * does nothing on Windows.
 */
#include "common/UiTestSupport.h"

#if JUCE_WINDOWS
namespace testing_support
{
    void ignoreXErrors() {}
}
#else
#include <X11/Xlib.h>

namespace testing_support
{
    void ignoreXErrors()
    {
        static const bool installed = []
        {
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            return true;
        }();

        juce::ignoreUnused (installed);
    }
}
#endif
