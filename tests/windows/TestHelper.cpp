// A small Windows program the tests start where the Linux tests use /bin/sh or
// Python: it exits with a given code, records its arguments, or holds a file the
// way a host holds a loaded plug-in.
//
//   helper exit N                 exits with N
//   helper hold FILE              keeps FILE open (reading, others may read), prints "ready"
//   helper map FILE               keeps FILE mapped, its handle closed, prints "ready"
//   helper load DLL               loads DLL as a module, prints "ready"
//   helper late MS FILE           waits MS milliseconds, then writes "done" to FILE
//   helper lock ENTRY             holds ENTRY locked as a running client does, prints "ready"
//   helper vst3 MODULE            loads a VST3 module as a host does and prints its factory's
//                                 vendor, then each class as "category|name|CID" (hex)
//   <any name>.exe ARGS...        with <name>.exe.conf beside it (exit code, record file and
//                                 optionally an environment variable's name, a line each):
//                                 writes ARGS one a line to the record file, then NAME=value
//                                 when a variable is named, and exits
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace
{
    std::string utf8 (const wchar_t* text)
    {
        const int size = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string out ((size_t) (size > 0 ? size - 1 : 0), '\0');

        if (size > 1)
            WideCharToMultiByte (CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);

        return out;
    }

    std::wstring ownPath()
    {
        std::wstring path (32768, L'\0');
        const auto length = GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size());
        path.resize (length);
        return path;
    }

    void ready()
    {
        std::fputs ("ready", stdout);
        std::fflush (stdout);
        Sleep (300000);
    }

    bool writeFile (const std::wstring& path, const std::string& text)
    {
        auto handle = CreateFileW (path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        DWORD written = 0;
        const bool ok = WriteFile (handle, text.data(), (DWORD) text.size(), &written, nullptr) && written == text.size();
        CloseHandle (handle);
        return ok;
    }

    // The record goes to a temporary file first, so a waiting test never reads half of it.
    int record (const std::wstring& conf, int argc, wchar_t** argv)
    {
        auto handle = CreateFileW (conf.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buffer[65536] = {};
        DWORD got = 0;
        ReadFile (handle, buffer, sizeof (buffer) - 1, &got, nullptr);
        CloseHandle (handle);

        const std::string text (buffer, got);
        const auto lineEnd = text.find ('\n');
        const int exitCode = std::atoi (text.substr (0, lineEnd).c_str());
        auto target = lineEnd == std::string::npos ? std::string() : text.substr (lineEnd + 1);
        std::string variable;

        if (const auto end = target.find ('\n'); end != std::string::npos)
        {
            variable = target.substr (end + 1);
            target.resize (end);
        }

        // The conf may come with Windows line ends.
        for (auto* line : { &target, &variable })
            while (! line->empty() && (line->back() == '\r' || line->back() == '\n'))
                line->pop_back();

        std::string lines;

        for (int i = 1; i < argc; ++i)
            lines += utf8 (argv[i]) + "\n";

        if (! variable.empty())
        {
            std::wstring name (variable.begin(), variable.end());
            wchar_t value[1024] = {};
            const auto length = GetEnvironmentVariableW (name.c_str(), value, 1024);
            lines += variable + "=" + (length > 0 && length < 1024 ? utf8 (value) : std::string()) + "\n";
        }

        const int size = MultiByteToWideChar (CP_UTF8, 0, target.c_str(), -1, nullptr, 0);
        std::wstring path ((size_t) (size > 0 ? size - 1 : 0), L'\0');

        if (size > 1)
            MultiByteToWideChar (CP_UTF8, 0, target.c_str(), -1, path.data(), size);

        const auto temporary = path + L".tmp";

        if (! writeFile (temporary, lines) || ! MoveFileExW (temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 99;

        return exitCode;
    }
}

namespace
{
    // The VST3 factory as a host sees it: a COM-style object, its method table first.
    struct Vst3FactoryInfo
    {
        char vendor[64], url[256], email[128];
        int flags;
    };

    struct Vst3ClassInfo
    {
        unsigned char cid[16];
        int cardinality;
        char category[32], name[64];
    };

    struct Vst3Factory
    {
        struct Methods
        {
            long (__stdcall* queryInterface) (Vst3Factory*, const char*, void**);
            unsigned (__stdcall* addRef) (Vst3Factory*);
            unsigned (__stdcall* release) (Vst3Factory*);
            long (__stdcall* getFactoryInfo) (Vst3Factory*, Vst3FactoryInfo*);
            int (__stdcall* countClasses) (Vst3Factory*);
            long (__stdcall* getClassInfo) (Vst3Factory*, int, Vst3ClassInfo*);
        };

        const Methods* methods;
    };

    int describeVst3 (const wchar_t* path)
    {
        auto* module = LoadLibraryW (path);

        if (module == nullptr)
            return 1;

        auto init = (bool (__stdcall*)()) (void*) GetProcAddress (module, "InitDll");
        auto exit = (bool (__stdcall*)()) (void*) GetProcAddress (module, "ExitDll");
        auto get = (Vst3Factory * (__stdcall*) ()) (void*) GetProcAddress (module, "GetPluginFactory");

        if (init == nullptr || exit == nullptr || get == nullptr || ! init())
            return 2;

        auto* factory = get();

        if (factory == nullptr)
            return 3;

        Vst3FactoryInfo info {};

        if (factory->methods->getFactoryInfo (factory, &info) != 0)
            return 4;

        std::printf ("%.64s\n", info.vendor);

        for (int i = 0; i < factory->methods->countClasses (factory); ++i)
        {
            Vst3ClassInfo c {};

            if (factory->methods->getClassInfo (factory, i, &c) != 0)
                return 5;

            std::printf ("%.32s|%.64s|", c.category, c.name);

            for (auto byte : c.cid)
                std::printf ("%02X", byte);

            std::printf ("\n");
        }

        factory->methods->release (factory);
        exit();
        return 0;
    }
}

int wmain (int argc, wchar_t** argv)
{
    const auto conf = ownPath() + L".conf";

    if (GetFileAttributesW (conf.c_str()) != INVALID_FILE_ATTRIBUTES)
        return record (conf, argc, argv);

    const std::wstring mode = argc > 1 ? argv[1] : L"";

    if (mode == L"exit" && argc > 2)
        return _wtoi (argv[2]);

    if (mode == L"hold" && argc > 2)
    {
        auto handle = CreateFileW (argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return 1;

        ready();
        return 0;
    }

    if (mode == L"map" && argc > 2)
    {
        auto handle = CreateFileW (argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return 1;

        auto mapping = CreateFileMappingW (handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
        CloseHandle (handle);

        if (mapping == nullptr || MapViewOfFile (mapping, FILE_MAP_READ, 0, 0, 0) == nullptr)
            return 1;

        ready();
        return 0;
    }

    if (mode == L"vst3" && argc > 2)
        return describeVst3 (argv[2]);

    if (mode == L"load" && argc > 2)
    {
        if (LoadLibraryExW (argv[2], nullptr, DONT_RESOLVE_DLL_REFERENCES) == nullptr)
            return 1;

        ready();
        return 0;
    }

    if (mode == L"lock" && argc > 2)
    {
        // As the client locks: a folder by the right to add entries shared with no
        // one, a file by a byte-range lock far past its end.
        const auto attributes = GetFileAttributesW (argv[2]);

        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        {
            if (CreateFileW (argv[2], FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                == INVALID_HANDLE_VALUE)
                return 1;
        }
        else
        {
            auto handle = CreateFileW (argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            OVERLAPPED at {};
            at.OffsetHigh = 0x7fffffff;

            if (handle == INVALID_HANDLE_VALUE
                || ! LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
                return 1;
        }

        ready();
        return 0;
    }

    if (mode == L"late" && argc > 3)
    {
        Sleep ((DWORD) _wtoi (argv[2]));
        return writeFile (argv[3], "done\n") ? 0 : 1;
    }

    return 64;
}
