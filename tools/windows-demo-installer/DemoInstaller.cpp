// The demo store's application installer for Windows: one program that is the
// setup, the uninstaller and the tiny application it installs, as Inno Setup's
// programs behave towards the client.
//
// The product it installs is described by a text block appended to the exe
// (tools/store-service/make-demo-data.py writes it): lines "key=value" in UTF-8,
// then the footer "\n#" + the block's length as 8 hex digits + "#VESSADEMO\n".
//   nome=Zelvor Tune      the product's name
//   bundle=Zelvor Tune    its folder under Program Files and its uninstall entry's name
//   versao=1.0.3          DisplayVersion
//   papel=...             absent in the setup; "aplicativo" or "desinstalador" in the copies it installs
//
// Setup: "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP-" (and /SILENT, /DIR="folder");
// installs Program Files\<bundle>\<bundle>.exe and unins000.exe, and the uninstall key
// HKLM\...\Uninstall\<bundle>_is1 in the 64-bit view. Exit code 0, or 1 (no product
// block), 4 (the installation failed).
// Uninstaller: as Inno's, it runs a copy of itself from the temporary folder, so
// that its own file can go too, and returns once the application and the key are gone.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace
{
    const char footerTag[] = "#VESSADEMO\n";
    // The "\n#", the 8 digits and the tag without its terminating null: 2 + 8 + 11 = 21 bytes.
    constexpr size_t footerSize = 2 + 8 + sizeof (footerTag) - 1;
    const wchar_t uninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

    constexpr int exitNoProduct = 1;
    constexpr int exitFailed = 4;

    std::wstring wide (const std::string& text)
    {
        // The first call only measures and the second fills the string. The length is passed
        // explicitly, so no terminator is counted, and empty text gives an empty string.
        const int size = MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0);
        std::wstring out ((size_t) size, L'\0');
        MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), out.data(), size);
        return out;
    }

    std::string utf8 (const std::wstring& text)
    {
        // Measured and filled in two calls like wide(); for CP_UTF8 the last two arguments have to
        // be null.
        const int size = WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0, nullptr, nullptr);
        std::string out ((size_t) size, '\0');
        WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), out.data(), size, nullptr, nullptr);
        return out;
    }

    std::wstring ownPath()
    {
        // Large enough for Windows' longest paths. The call returns the number of characters
        // without the terminator, so resize trims the string to the path, or to nothing on
        // failure.
        std::wstring path (32768, L'\0');
        path.resize (GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size()));
        return path;
    }

    bool readWhole (const std::wstring& path, std::string& bytes)
    {
        auto file = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);

        if (file == INVALID_HANDLE_VALUE)
            return false;

        LARGE_INTEGER size {};
        // The limit of 1 GiB keeps the size within the DWORD that a single ReadFile takes.
        bool ok = GetFileSizeEx (file, &size) && size.QuadPart < (1LL << 30);

        if (ok)
        {
            bytes.resize ((size_t) size.QuadPart);
            DWORD got = 0;
            // An empty file is a success without reading; fewer bytes than the file's size is a
            // failure.
            ok = bytes.empty() || (ReadFile (file, bytes.data(), (DWORD) bytes.size(), &got, nullptr) && got == bytes.size());
        }

        CloseHandle (file);
        return ok;
    }

    // Through a temporary file and a rename, so a half-written program never has the final name.
    bool writeWhole (const std::wstring& path, const std::string& bytes)
    {
        // The temporary name is in the same folder, so the rename stays on one volume.
        // CREATE_ALWAYS overwrites a leftover from an interrupted run.
        const auto temporary = path + L".new";
        auto file = CreateFileW (temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (file == INVALID_HANDLE_VALUE)
            return false;

        DWORD written = 0;
        const bool ok = WriteFile (file, bytes.data(), (DWORD) bytes.size(), &written, nullptr) && written == bytes.size();
        CloseHandle (file);

        // The rename can fail although the write went well, for instance when the target is a
        // running program. Both failures end in the deletion below, and an existing target keeps
        // its old content.
        if (ok && MoveFileExW (temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;

        DeleteFileW (temporary.c_str());
        return false;
    }

    //==============================================================================
    /** This exe split into the program and the product block appended to it. */
    struct Image
    {
        // The exe without block and footer, so withRole can append a new block instead of stacking
        // it on the old one.
        std::string program;
        std::map<std::string, std::string> fields;

        bool load (const std::wstring& path)
        {
            std::string bytes;

            // The file is recognised from its end. The size test must come first, because the
            // positions after it are subtractions that would wrap around on a shorter file.
            if (! readWhole (path, bytes) || bytes.size() < footerSize
                 || bytes.compare (bytes.size() - (sizeof (footerTag) - 1), std::string::npos, footerTag) != 0
                 || bytes.compare (bytes.size() - footerSize, 2, "\n#") != 0)
                return false;

            // With the digits "0000002d" the block has 45 bytes; in a file of 1066 bytes it starts
            // at 1066 - 21 - 45 = 1000, and the first 1000 bytes are the program. Digits that are
            // not hexadecimal give 0, and the empty block then fails the check for required
            // fields.
            const auto length = std::strtoul (bytes.substr (bytes.size() - footerSize + 2, 8).c_str(), nullptr, 16);

            // A length greater than what precedes the footer would make blockStart wrap around.
            if (length > bytes.size() - footerSize)
                return false;

            const auto blockStart = bytes.size() - footerSize - length;
            const auto block = bytes.substr (blockStart, length);
            program = bytes.substr (0, blockStart);

            // A last line without a line feed ends with the block. Each line is split at its first
            // '=', so a value may contain others; lines without one are skipped, and a repeated
            // key keeps its last value.
            for (size_t start = 0; start < block.size();)
            {
                auto end = block.find ('\n', start);

                if (end == std::string::npos)
                    end = block.size();

                const auto line = block.substr (start, end - start);

                if (const auto equals = line.find ('='); equals != std::string::npos)
                    fields[line.substr (0, equals)] = line.substr (equals + 1);

                start = end + 1;
            }

            // Folder, file name and registry key are all built from bundle, and versao goes into
            // the entry, so neither may be missing. nome may be: install() falls back to bundle.
            return ! get ("bundle").empty() && ! get ("versao").empty();
        }

        std::string get (const std::string& key) const
        {
            const auto found = fields.find (key);
            // A missing key and an empty value look the same to callers, which is how a setup
            // without papel is recognised.
            return found != fields.end() ? found->second : std::string();
        }

        /** The program with this block, and papel set to role. */
        std::string withRole (const std::string& role) const
        {
            std::string block;

            // The old papel is left out and the new one added at the end, so a copy made from a
            // copy still has exactly one role.
            for (auto& [key, value] : fields)
                if (key != "papel")
                    block += key + "=" + value + "\n";

            block += "papel=" + role + "\n";

            char footer[16] = {};
            // The length must cover the block with its last line feed but not the "\n#" after it,
            // as load() counts it. The lines bundle=A, versao=1 and papel=aplicativo take 9 + 9 +
            // 17 = 35 bytes, written as "00000023".
            std::snprintf (footer, sizeof (footer), "%08zx", block.size());
            return program + block + "\n#" + footer + footerTag;
        }
    };

    //==============================================================================
    struct Switches
    {
        bool silent = false;
        bool noMessages = false;
        std::wstring folder;        // /DIR=
        std::wstring secondPhase;   // the uninstaller's copy: the install folder
        // Inherited handles have the same value in the child as in the parent, which is why they
        // can travel on the command line as numbers.
        HANDLE report = nullptr;    // ... the pipe it reports to
        HANDLE firstPhase = nullptr;  // ... the process that waits for the report
    };

    std::wstring upper (std::wstring text)
    {
        for (auto& c : text)
            c = (wchar_t) towupper (c);

        return text;
    }

    Switches parseSwitches (int argc, wchar_t** argv)
    {
        Switches s;

        for (int i = 1; i < argc; ++i)
        {
            const std::wstring arg = argv[i];
            // Only the part before '=' is put in upper case and compared, so "/dir=C:\Demo"
            // matches /DIR while the folder keeps its spelling. Without '=' the whole argument is
            // the name.
            const auto name = upper (arg.substr (0, arg.find (L'=')));

            if (name == L"/VERYSILENT" || name == L"/SILENT")
                s.silent = true;
            else if (name == L"/SUPPRESSMSGBOXES")
                s.noMessages = true;
            else if (name == L"/DIR" && arg.find (L'=') != std::wstring::npos)
                s.folder = arg.substr (arg.find (L'=') + 1);
            else if (name == L"/FASE2" && i + 3 < argc)
            {
                // The order must match the command line built in uninstallFromCopy: pipe, process,
                // folder. Advancing i consumes the three values, so they are not examined as
                // switches themselves.
                s.report = (HANDLE) (uintptr_t) _wcstoui64 (argv[++i], nullptr, 10);
                s.firstPhase = (HANDLE) (uintptr_t) _wcstoui64 (argv[++i], nullptr, 10);
                s.secondPhase = argv[++i];
            }
            // /NORESTART, /SP- and anything else: nothing to do.
        }

        return s;
    }

    void tell (const Switches& s, const std::wstring& text, bool failure)
    {
        // A program without a console may have no standard error handle, so null is checked as
        // well as the invalid value. Only failures are written there, and they are written even in
        // silent runs.
        if (auto err = GetStdHandle (STD_ERROR_HANDLE); failure && err != nullptr && err != INVALID_HANDLE_VALUE)
        {
            const auto line = utf8 (text) + "\n";
            DWORD written = 0;
            WriteFile (err, line.data(), (DWORD) line.size(), &written, nullptr);
        }

        // A message box waits for a click and would hang an unattended run, so either switch is
        // enough to suppress it.
        if (! s.silent && ! s.noMessages)
            MessageBoxW (nullptr, text.c_str(), L"Instalador de demonstração", failure ? MB_ICONERROR : MB_ICONINFORMATION);
    }

    std::wstring programFiles()
    {
        wchar_t folder[MAX_PATH + 1] = {};
        // If Windows cannot name the folder, the usual path is used.
        return SUCCEEDED (SHGetFolderPathW (nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))
                   ? std::wstring (folder) : std::wstring (L"C:\\Program Files");
    }

    std::wstring quoted (const std::wstring& path)
    {
        return L"\"" + path + L"\"";
    }

    bool setString (HKEY key, const wchar_t* name, const std::wstring& value)
    {
        // The size is in bytes and includes the terminating null, as REG_SZ expects: "1.0.3" takes
        // (5 + 1) * 2 = 12.
        return RegSetValueExW (key, name, 0, REG_SZ, reinterpret_cast<const BYTE*> (value.c_str()),
                               (DWORD) ((value.size() + 1) * sizeof (wchar_t))) == ERROR_SUCCESS;
    }

    //==============================================================================
    int install (const Image& image, const Switches& s)
    {
        const auto bundle = wide (image.get ("bundle"));
        const auto version = wide (image.get ("versao"));
        const auto name = image.get ("nome").empty() ? bundle : wide (image.get ("nome"));
        // /DIR replaces the whole target folder, not just the part above the bundle's name.
        auto folder = s.folder.empty() ? programFiles() + L"\\" + bundle : s.folder;

        // Trailing separators go because every path below adds its own. Stopping at three
        // characters leaves a drive root such as "C:\" intact.
        while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
            folder.pop_back();

        const auto uninstaller = folder + L"\\unins000.exe";

        // The call also creates missing parent folders, and it reports an error when the folder is
        // already there. The second test lets that case through, so installing over an earlier
        // version works.
        if (SHCreateDirectoryExW (nullptr, folder.c_str(), nullptr) != ERROR_SUCCESS
             && GetFileAttributesW (folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        {
            tell (s, L"Não foi possível criar a pasta " + folder + L".", true);
            return exitFailed;
        }

        // Both installed programs are this exe with a different role in its block. They are
        // written before the registry key, so the entry never refers to programs that could not be
        // written.
        if (! writeWhole (folder + L"\\" + bundle + L".exe", image.withRole ("aplicativo"))
             || ! writeWhole (uninstaller, image.withRole ("desinstalador")))
        {
            tell (s, L"Não foi possível gravar os arquivos em " + folder + L".", true);
            return exitFailed;
        }

        HKEY key = nullptr;
        // uninstall() builds the same key from bundle; the two must stay alike or the entry would
        // outlive the product.
        const auto keyPath = std::wstring (uninstallRoot) + bundle + L"_is1";
        // KEY_WOW64_64KEY picks the 64-bit view even for a 32-bit process, and the deletion must
        // name the same view. Writing under HKEY_LOCAL_MACHINE normally needs administrator
        // rights.
        bool ok = RegCreateKeyExW (HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                   nullptr, &key, nullptr) == ERROR_SUCCESS;

        if (ok)
        {
            // The chain stops at the first value that cannot be written, and the installation then
            // counts as failed.
            ok = setString (key, L"DisplayName", bundle + L" " + version)
                 && setString (key, L"DisplayVersion", version)
                 && setString (key, L"Publisher", L"Zelvor Labs")
                 && setString (key, L"InstallLocation", folder + L"\\")
                 && setString (key, L"DisplayIcon", folder + L"\\" + bundle + L".exe")
                 && setString (key, L"UninstallString", quoted (uninstaller))
                 && setString (key, L"QuietUninstallString", quoted (uninstaller) + L" /SILENT");
            RegCloseKey (key);
        }

        if (! ok)
        {
            tell (s, L"Não foi possível registrar " + name + L" no Windows.", true);
            return exitFailed;
        }

        if (! s.silent)
            tell (s, name + L" " + version + L" foi instalado em " + folder + L".", false);

        return 0;
    }

    //==============================================================================
    // First phase, from the install folder: start the copy and pass on its answer.
    int uninstallFromCopy (const Image& image, const Switches& s, int argc, wchar_t** argv)
    {
        const auto self = ownPath();
        // The cut falls before the last backslash. A folder ending in one would turn its closing
        // quote on the command line into a literal character.
        const auto folder = self.substr (0, self.find_last_of (L'\\'));

        wchar_t temporaryFolder[MAX_PATH + 1] = {};
        wchar_t copy[MAX_PATH + 1] = {};

        // GetTempFileNameW with 0 creates an empty file to reserve a unique name, and writeWhole
        // then replaces it. The copy keeps the uninstaller's role; it is /FASE2 that sends it into
        // the second phase.
        if (GetTempPathW (MAX_PATH, temporaryFolder) == 0 || GetTempFileNameW (temporaryFolder, L"vdu", 0, copy) == 0
             || ! writeWhole (copy, image.withRole ("desinstalador")))
        {
            tell (s, L"Não foi possível preparar o desinstalador.", true);
            return exitFailed;
        }

        // TRUE makes both ends of the pipe inheritable; the reading end is taken out again below.
        SECURITY_ATTRIBUTES inheritable { sizeof (inheritable), nullptr, TRUE };
        HANDLE reading = nullptr, writing = nullptr, me = nullptr;

        // GetCurrentProcess gives a pseudo handle that means "myself" in whichever process uses
        // it. The duplicate is a real, inheritable handle to this process, with no right beyond
        // waiting for it.
        if (! CreatePipe (&reading, &writing, &inheritable, 0)
             || ! DuplicateHandle (GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &me, SYNCHRONIZE, TRUE, 0))
        {
            tell (s, L"Não foi possível preparar o desinstalador.", true);
            return exitFailed;
        }

        // The copy only writes, so the reading end stays in this process.
        SetHandleInformation (reading, HANDLE_FLAG_INHERIT, 0);

        // For handles 212 and 216 this adds /FASE2 212 216 and the quoted folder, which
        // parseSwitches takes apart in that order.
        auto commandLine = quoted (copy) + L" /FASE2 " + std::to_wstring ((uintptr_t) writing) + L" "
                           + std::to_wstring ((uintptr_t) me) + L" " + quoted (folder);

        // The original switches are handed on, so the copy is as silent as this process was asked
        // to be.
        for (int i = 1; i < argc; ++i)
            commandLine += L" " + quoted (argv[i]);

        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        PROCESS_INFORMATION process {};

        // CreateProcessW may modify the command line, so it gets a writable buffer. The fifth
        // argument, TRUE, is what lets the copy inherit the two handles.
        if (! CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        {
            DeleteFileW (copy);
            tell (s, L"Não foi possível iniciar o desinstalador.", true);
            return exitFailed;
        }

        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
        // Has to be closed before reading: with a write end still open here, ReadFile would wait
        // forever if the copy died without reporting.
        CloseHandle (writing);

        int code = exitFailed;
        DWORD got = 0;

        // Blocks until the copy reports or its end of the pipe closes; anything but a whole int
        // counts as failure. The copy's exit must not be awaited here, because the copy is itself
        // waiting for this process to end.
        if (! ReadFile (reading, &code, sizeof (code), &got, nullptr) || got != sizeof (code))
            code = exitFailed;

        return code;
    }

    // Second phase, from the temporary copy.
    int uninstall (const Image& image, const Switches& s)
    {
        const auto bundle = wide (image.get ("bundle"));
        // The folder comes from the command line because this program's own path now lies in the
        // temporary folder.
        const auto& folder = s.secondPhase;
        int code = 0;

        const auto application = folder + L"\\" + bundle + L".exe";

        // An application that is already gone counts as removed, so a half-finished uninstallation
        // can be repeated.
        if (! DeleteFileW (application.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        {
            tell (s, L"Não foi possível remover " + application + L".", true);
            code = exitFailed;
        }

        const auto keyPath = std::wstring (uninstallRoot) + bundle + L"_is1";

        // The key stays when the application could not be deleted, so the product is still listed
        // and its removal can be tried again.
        if (code == 0)
        {
            const auto removed = RegDeleteKeyExW (HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_WOW64_64KEY, 0);

            if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
            {
                tell (s, L"Não foi possível apagar o registro de " + bundle + L".", true);
                code = exitFailed;
            }
        }

        DWORD written = 0;
        // The report has to go out before the wait below. The first phase ends only after reading
        // it, and until then its exe is in use.
        WriteFile (s.report, &code, sizeof (code), &written, nullptr);
        CloseHandle (s.report);

        // The uninstaller in the folder ends once it has the answer; then it and the folder can go.
        if (code == 0)
        {
            // A process handle is signalled when the process ends; the wait gives up after 30 s.
            WaitForSingleObject (s.firstPhase, 30000);
            const auto uninstaller = folder + L"\\unins000.exe";

            // Windows does not delete the file of a running program and may hold it briefly after
            // the end, so up to 50 attempts are made, 100 ms apart, about 5 s in all. A file that
            // is already gone ends the loop at once.
            for (int attempt = 0; attempt < 50 && ! DeleteFileW (uninstaller.c_str())
                                  && GetLastError() != ERROR_FILE_NOT_FOUND; ++attempt)
                Sleep (100);

            // Removes the folder only if it is empty, so files that others put there keep it in
            // place.
            RemoveDirectoryW (folder.c_str());
        }

        // The copy itself goes when Windows next starts, as Inno's does.
        MoveFileExW (ownPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        // The caller of the uninstaller has already had this result through the pipe and the first
        // phase's exit code. A failure to remove unins000.exe or the folder does not change it.
        return code;
    }

    int runApplication (const Image& image, const Switches& s)
    {
        const auto text = wide (image.get ("nome") + " " + image.get ("versao")) + L": aplicativo de demonstração da Zelvor Labs.";

        // Only /SUPPRESSMSGBOXES keeps the window away here; the silent switches have no effect on
        // the application.
        if (! s.noMessages)
            MessageBoxW (nullptr, text.c_str(), wide (image.get ("nome")).c_str(), MB_ICONINFORMATION);

        return 0;
    }
}

// The same exe is three programs, and papel in its block decides which one runs. A setup has no
// papel and installs two copies of itself that have one.
int wmain (int argc, wchar_t** argv)
{
    // The switches are read before the block, because tell() needs them even when there is no
    // product to load.
    const auto switches = parseSwitches (argc, argv);
    Image image;

    if (! image.load (ownPath()))
    {
        tell (switches, L"Este instalador não traz os dados do produto.", true);
        return exitNoProduct;
    }

    const auto role = image.get ("papel");

    if (role == "aplicativo")
        return runApplication (image, switches);

    // Started from the install folder there is no /FASE2, so the first phase runs; the copy it
    // starts has the folder in secondPhase and does the removal.
    if (role == "desinstalador")
        return switches.secondPhase.empty() ? uninstallFromCopy (image, switches, argc, argv) : uninstall (image, switches);

    // A papel with any other value is treated as a setup too.
    return install (image, switches);
}
