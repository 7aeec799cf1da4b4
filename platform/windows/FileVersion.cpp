/*
 * Names the application's executable and reads the version stored in an executable's resources,
 * giving "?" when there is none to read.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <winver.h>

namespace platform
{
    juce::String applicationExecutableName (const juce::String& bundle)
    {
        return bundle + ".exe";
    }

    // major.minor.build of the fixed file information; the fourth number is not shown.
    juce::String readFileVersion (const juce::File& executable)
    {
        const auto path = windows::wide (executable.getFullPathName());
        DWORD ignored = 0;
        const auto size = GetFileVersionInfoSizeW (path.c_str(), &ignored);

        if (size == 0)
            return "?";

        juce::HeapBlock<char> data (size, true);

        if (! GetFileVersionInfoW (path.c_str(), 0, size, data.get()))
            return "?";

        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;

        // info points into data, so it needs no freeing of its own but is valid only while data
        // lives.
        if (! VerQueryValueW (data.get(), L"\\", reinterpret_cast<void**> (&info), &length) || info == nullptr || length == 0)
            return "?";

        // Each DWORD packs two numbers, high word first: 0x00010002 and 0x00030004 give "1.2.3".
        return juce::String (HIWORD (info->dwFileVersionMS)) + "." + juce::String (LOWORD (info->dwFileVersionMS))
             + "." + juce::String (HIWORD (info->dwFileVersionLS));
    }
}
