/*
 * Tells whether a native window is maximised; null counts as not.
 */
#include "platform/Platform.h"

#include <windows.h>

namespace platform
{
    bool isWindowMaximised (void* nativeWindow)
    {
        return nativeWindow != nullptr && IsZoomed ((HWND) nativeWindow) != 0;
    }
}
