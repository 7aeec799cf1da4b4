// The framework's X declarations (its display connection and Xlib's entry points)
// are only visible to a file that asks for them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "common/UiTestSupport.h"

#if JUCE_WINDOWS
namespace testing_support
{
    void ignoreXErrors() {}
    void deliverDisplayEvents() {}
}
#else
#include <juce_events/native/juce_linux_EventLoopInternal.h>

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

    void deliverDisplayEvents()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr)
            return;

        auto& x = *juce::X11Symbols::getInstance();

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x.xSync (display, False);
        }

        // A round trip (the framework's own focus queries make them) reads the events
        // that came before its answer into Xlib's queue, where no poll sees them: the
        // framework's handler is called directly, and it reads the queue dry.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x.xConnectionNumber (display));
    }
}
#endif
