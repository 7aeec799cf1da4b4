/*
 * Tells whether this process runs with administrator rights and can start a second copy of the
 * program that has them.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <shellapi.h>

namespace platform
{
    bool isElevationAvailable()
    {
        return true;
    }

    // A token that cannot be opened or read counts as not elevated.
    bool isElevated()
    {
        HANDLE token = nullptr;

        if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;

        TOKEN_ELEVATION elevation {};
        DWORD size = 0;
        const bool ok = GetTokenInformation (token, TokenElevation, &elevation, sizeof (elevation), &size) != 0;
        CloseHandle (token);

        return ok && elevation.TokenIsElevated != 0;
    }

    // The "runas" verb makes Windows ask the user for consent. True means the new process was
    // launched; this one keeps running, so ending it is left to the caller. ShellExecuteW signals
    // success with a value above 32.
    bool restartElevated (const juce::String& parameters)
    {
        const auto exe = windows::wide (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
        const auto params = windows::wide (parameters);

        const auto result = ShellExecuteW (nullptr, L"runas", exe.c_str(), params.c_str(), nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR> (result) > 32;
    }
}
