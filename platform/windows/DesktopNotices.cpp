/*
 * Notices and urgency share one flash call, while progress goes through a taskbar COM object made
 * and released within each call, so nothing is kept between calls.
 */
#include "platform/Platform.h"

#include <windows.h>
#include <shobjidl.h>

// A toast needs the application registered with the Start menu under its model id;
// the task bar's flash and progress need nothing, so they tell the user instead.

namespace platform
{
    bool setWindowUrgent (void* nativeWindow, bool urgent)
    {
        if (nativeWindow == nullptr)
            return false;

        FLASHWINFO flash {};
        flash.cbSize = sizeof (flash);
        flash.hwnd = (HWND) nativeWindow;
        // FLASHW_TIMERNOFG keeps the button flashing until the window comes to the foreground.
        flash.dwFlags = urgent ? (FLASHW_TRAY | FLASHW_TIMERNOFG) : FLASHW_STOP;
        // The result is the window's earlier active state, not success, so it is ignored.
        FlashWindowEx (&flash);
        return true;
    }

    bool showDesktopNotice (void* nativeWindow, const DesktopNotice&, std::function<void()>)
    {
        return setWindowUrgent (nativeWindow, true);
    }

    void closeDesktopNotices() {}

    void showTaskProgress (void* nativeWindow, const juce::String&, double fraction, bool shown)
    {
        if (nativeWindow == nullptr)
            return;

        ITaskbarList3* taskbar = nullptr;

        // Fails on a thread where COM is not initialised; the progress is then silently skipped.
        if (FAILED (CoCreateInstance (CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, (void**) &taskbar)))
            return;

        if (SUCCEEDED (taskbar->HrInit()))
        {
            const auto window = (HWND) nativeWindow;

            // Hiding wins over any fraction; below zero means unknown length, 0.375 gives 375 of
            // 1000, and 1.2 is held at 1000.
            if (! shown)
                taskbar->SetProgressState (window, TBPF_NOPROGRESS);
            else if (fraction < 0.0)
                taskbar->SetProgressState (window, TBPF_INDETERMINATE);
            else
                taskbar->SetProgressValue (window, (ULONGLONG) (juce::jlimit (0.0, 1.0, fraction) * 1000.0), 1000);
        }

        taskbar->Release();
    }
}
