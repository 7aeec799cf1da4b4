// unins000.exe, the client's uninstaller as Windows and the store run it: it runs the
// NSIS uninstaller (vessa-desinstalador.exe beside it) from a copy in the temporary
// folder and waits for it, so that whoever started unins000.exe sees it end only once
// the program's files and its uninstall key are gone. (NSIS's own uninstaller starts
// such a copy too, but returns at once.) Its own file, which cannot go while it runs,
// is moved out of the folder into the temporary folder, to be removed when Windows
// next starts, and the folder goes. The arguments go to the uninstaller as they came;
// the exit code is the uninstaller's.
#include <windows.h>

#include <string>

namespace
{
    std::wstring ownPath()
    {
        std::wstring path (32768, L'\0');
        path.resize (GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size()));
        return path;
    }

    std::wstring folderOf (const std::wstring& path)
    {
        return path.substr (0, path.find_last_of (L'\\'));
    }

    std::wstring temporaryFolder()
    {
        std::wstring path (MAX_PATH + 1, L'\0');
        path.resize (GetTempPathW ((DWORD) path.size(), path.data()));
        return path;
    }

    // The command line after the program's own name, as it was written.
    std::wstring ownArguments()
    {
        const wchar_t* line = GetCommandLineW();
        bool quoted = false;

        for (; *line != 0 && (quoted || (*line != L' ' && *line != L'\t')); ++line)
            if (*line == L'"')
                quoted = ! quoted;

        while (*line == L' ' || *line == L'\t')
            ++line;

        return line;
    }
}

int WINAPI wWinMain (HINSTANCE, HINSTANCE, PWSTR, int)
{
    const auto self = ownPath();
    const auto folder = folderOf (self);
    const auto uninstaller = folder + L"\\vessa-desinstalador.exe";
    const auto id = std::to_wstring (GetCurrentProcessId());
    const auto copy = temporaryFolder() + L"vessa-desinstalador-" + id + L".exe";

    if (! CopyFileW (uninstaller.c_str(), copy.c_str(), FALSE))
        return 2;

    // NSIS takes "_?=" last, as the folder it removes, and then runs where it is.
    auto command = L"\"" + copy + L"\" " + ownArguments() + L" _?=" + folder;
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessW (copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        DeleteFileW (copy.c_str());
        return 2;
    }

    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess (process.hProcess, &code);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    DeleteFileW (copy.c_str());

    // Removed (not cancelled): this file leaves the folder last.
    if (GetFileAttributesW (uninstaller.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        const auto moved = temporaryFolder() + L"vessa-unins000-" + id + L".exe";

        if (MoveFileExW (self.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING))
            MoveFileExW (moved.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        else
            MoveFileExW (self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);

        RemoveDirectoryW (folder.c_str());
        RemoveDirectoryW (folderOf (folder).c_str());   // "Zelvor Labs", when nothing else is in it
    }

    return (int) code;
}
