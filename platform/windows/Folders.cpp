#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <shlobj.h>

namespace platform
{
    namespace
    {
        // The shell's folder, never created here; an empty path when Windows has none.
        juce::File shellFolder (int csidl)
        {
            wchar_t path[MAX_PATH + 1] = {};

            if (! SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE) || path[0] == 0)
                return {};

            return juce::File (windows::fromWide (path));
        }

        // Windows sets these variables to the shell's folders for every process;
        // reading them first lets a test (or a portable run) point a folder elsewhere.
        juce::File knownFolder (const wchar_t* variable, int csidl)
        {
            const auto value = windows::environmentVariable (variable);

            if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
                return juce::File (value);

            return shellFolder (csidl);
        }
    }

    juce::File userConfigHome()      { return knownFolder (L"APPDATA", CSIDL_APPDATA); }
    juce::File userDataHome()        { return knownFolder (L"ProgramData", CSIDL_COMMON_APPDATA); }

    // What can be fetched again sits beside the log in the machine-wide folder.
    juce::File userCacheHome()       { return userDataHome(); }
    juce::File userStateHome()       { return knownFolder (L"LOCALAPPDATA", CSIDL_LOCAL_APPDATA); }
    juce::File userRuntimeHome()     { return userStateHome(); }
    juce::File applicationsFolder()  { return knownFolder (L"ProgramFiles", CSIDL_PROGRAM_FILES); }

    juce::File defaultVst3Folder()
    {
        const auto common = knownFolder (L"CommonProgramFiles", CSIDL_PROGRAM_FILES_COMMON);

        if (common.getFullPathName().isEmpty())
            return {};

        return common.getChildFile ("VST3");
    }

    // Common Files\VST3 is itself the machine-wide folder hosts search, and the default.
    juce::Array<juce::File> systemVst3Folders()
    {
        return {};
    }

    // Where LV2 hosts look by default: the user's roaming folder, then the machine's.
    juce::File defaultLv2Folder()
    {
        const auto roaming = knownFolder (L"APPDATA", CSIDL_APPDATA);

        if (roaming.getFullPathName().isEmpty())
            return {};

        return roaming.getChildFile ("LV2");
    }

    juce::Array<juce::File> systemLv2Folders()
    {
        const auto common = knownFolder (L"CommonProgramFiles", CSIDL_PROGRAM_FILES_COMMON);

        if (common.getFullPathName().isEmpty())
            return {};

        return { common.getChildFile ("LV2") };
    }

    // Windows lists its applications in the uninstall registry, not in files.
    juce::Array<juce::File> desktopEntryFolders()
    {
        return {};
    }

    // What this user may still write there (quotas included).
    juce::int64 freeSpace (const juce::File& folder)
    {
        ULARGE_INTEGER available {};

        if (! GetDiskFreeSpaceExW (windows::wide (folder.getFullPathName()).c_str(), &available, nullptr, nullptr))
            return -1;

        return (juce::int64) available.QuadPart;
    }

    // Windows folders take their access from the parent's.
    bool createFolder (const juce::File& folder, FolderAccess)
    {
        if (folder.isDirectory())
            return true;

        if (folder.getFullPathName().isEmpty())
            return false;

        return folder.createDirectory().wasOk() && folder.isDirectory();
    }
}
