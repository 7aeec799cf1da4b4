#include "common/UiTestSupport.h"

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
