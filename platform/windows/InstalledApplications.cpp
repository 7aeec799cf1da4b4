#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

// Installed applications as the uninstall registry lists them, in three places:
// the machine's 64-bit view, its 32-bit view, then the user's.
namespace platform
{
    namespace
    {
        constexpr DWORD largestValueBytes = 4096;
        const wchar_t* const uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

        // A string value taken literally (REG_EXPAND_SZ is not expanded), up to its first NUL;
        // a missing, oversized or non-string value reads as empty.
        juce::String readString (HKEY key, const wchar_t* name)
        {
            DWORD type = 0;
            DWORD size = largestValueBytes;
            BYTE data[largestValueBytes + sizeof (wchar_t)] = {};

            if (RegQueryValueExW (key, name, nullptr, &type, data, &size) != ERROR_SUCCESS
                || (type != REG_SZ && type != REG_EXPAND_SZ) || size > largestValueBytes)
                return {};

            const auto* text = reinterpret_cast<const wchar_t*> (data);
            size_t length = 0;

            while (length < size / sizeof (wchar_t) && text[length] != 0)
                ++length;

            return windows::fromWide (text, length);
        }

        void scanPlace (HKEY root, REGSAM view, std::vector<DesktopEntry>& entries)
        {
            HKEY uninstall = nullptr;

            if (RegOpenKeyExW (root, uninstallKey, 0, KEY_READ | view, &uninstall) != ERROR_SUCCESS)
                return;

            for (DWORD index = 0;; ++index)
            {
                wchar_t name[257] = {};
                DWORD nameLength = 257;

                if (RegEnumKeyExW (uninstall, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;

                HKEY sub = nullptr;

                if (RegOpenKeyExW (uninstall, name, 0, KEY_READ | view, &sub) != ERROR_SUCCESS)
                    continue;

                DesktopEntry entry;
                entry.displayName = readString (sub, L"DisplayName");
                entry.displayVersion = readString (sub, L"DisplayVersion");
                entry.uninstallString = readString (sub, L"UninstallString");
                entry.installLocation = readString (sub, L"InstallLocation");
                RegCloseKey (sub);

                if (entry.displayName.isNotEmpty())
                    entries.push_back (std::move (entry));
            }

            RegCloseKey (uninstall);
        }
    }

    std::vector<DesktopEntry> scanDesktopEntries()
    {
        std::vector<DesktopEntry> entries;
        scanPlace (HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, entries);
        scanPlace (HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, entries);
        scanPlace (HKEY_CURRENT_USER, 0, entries);
        return entries;
    }

    // An UninstallString is a command line as Windows quotes it.
    juce::StringArray uninstallArguments (const juce::String& uninstallString)
    {
        return splitCommandLine (uninstallString);
    }
}
