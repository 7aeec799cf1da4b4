#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

// What the self-update asks of the system. Windows has no package manager that owns
// programs, so the update always runs the store's installer.
namespace platform
{
    juce::File findProgram (const juce::String& name)
    {
        if (name.isEmpty())
            return {};

        if (name.containsAnyOf ("\\/:"))
        {
            const juce::File file (name);
            return file.existsAsFile() ? file : juce::File();
        }

        wchar_t found[MAX_PATH + 1] = {};
        const auto length = SearchPathW (nullptr, windows::wide (name).c_str(), L".exe", MAX_PATH, found, nullptr);
        return length > 0 && length <= MAX_PATH ? juce::File (windows::fromWide (found, length)) : juce::File();
    }

    bool isOwnedBySystemPackage (const juce::File&)
    {
        return false;
    }

    // The installer itself starts the new version when it is done; no waiter is needed.
    bool startInstallThenRelaunch (const juce::StringArray& install, const juce::StringArray&, int, int& errorCode)
    {
        errorCode = 0;

        if (install.isEmpty() || findProgram (install[0]) == juce::File())
        {
            errorCode = ERROR_FILE_NOT_FOUND;
            return false;
        }

        juce::StringArray argv (install);
        argv.set (0, findProgram (install[0]).getFullPathName());

        if (! startDetached (argv, true))
        {
            errorCode = (int) GetLastError();
            return false;
        }

        return true;
    }
}
