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

    InstallFacts installFactsOf (const juce::File& executable)
    {
        InstallFacts facts;
        facts.folderWritable = executable.getParentDirectory().hasWriteAccess() && executable.hasWriteAccess();
        return facts;
    }

    bool isSystemPackageFile (const juce::File&)
    {
        return false;
    }

    juce::StringArray packageInstallCommand (const juce::File&)
    {
        return {};
    }

    // The client's own installer, unattended: it closes this program and starts the new version.
    juce::StringArray clientInstallerSwitches()
    {
        return { "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" };
    }

    // The installer waits for this process (named in its environment), replaces the
    // program and starts the new version itself; the client needs no waiter of its own.
    bool startClientInstaller (const juce::File& installer, const juce::StringArray& switches)
    {
        if (! installer.existsAsFile())
            return false;

        // Only the installer is meant to see the variable: it is set around the start and taken away again.
        const auto name = windows::wide (clientProcessVariable);
        const auto id = std::to_wstring (GetCurrentProcessId());

        if (! SetEnvironmentVariableW (name.c_str(), id.c_str()))
            return false;

        const bool started = startDetached (installer, switches);
        SetEnvironmentVariableW (name.c_str(), nullptr);
        return started;
    }

    // The package route is Linux's; here the installer itself starts the new version.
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
