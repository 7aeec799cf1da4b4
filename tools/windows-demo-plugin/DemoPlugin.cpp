// The demo plug-ins' Windows module: a VST3 module with the entry points a host
// looks for (InitDll, ExitDll, GetPluginFactory) and a factory that names one audio
// effect class, so that a host's scan finds the product. It makes no processor: a
// host that tries to create one is told the class cannot be made here.
//
// The class is described by a text block appended to the DLL
// (tools/store-service/make-demo-data.py writes it): lines "key=value" in UTF-8,
// then the footer "\n#" + the block's length as 8 hex digits + "#VESSAPLUG\n".
//   nome=Zelvor Gate           the class's name
//   cid=0123...EF              its class id, 32 hex digits, as in moduleinfo.json
//   fornecedor=Zelvor Labs     the factory's vendor
//
// The interfaces are the VST3 ones, written out here: a factory is a COM-style
// object whose first member is its method table, in the order below.
#include <windows.h>

#include <cstdint>
#include <cstring>

namespace
{
    using tresult = long;
    constexpr tresult resultOk = 0;
    constexpr tresult resultFalse = 1;
    constexpr tresult noInterface = (tresult) 0x80004002L;
    constexpr tresult notImplemented = (tresult) 0x80004001L;

    using Tuid = char[16];

    struct FactoryInfo
    {
        char vendor[64];
        char url[256];
        char email[128];
        int32_t flags;
    };

    struct ClassInfo
    {
        Tuid cid;
        int32_t cardinality;
        char category[32];
        char name[64];
    };

    // The ids of FUnknown and IPluginFactory in the byte order of Windows' COM
    // (the first three fields little-endian).
    constexpr unsigned char unknownId[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46 };
    constexpr unsigned char factoryId[16] = { 0x1C, 0x81, 0x4D, 0x7A, 0x1F, 0x4A, 0x11, 0x52,
                                              0xAE, 0xD9, 0xD2, 0xEE, 0x0B, 0x43, 0xBF, 0x9F };

    struct Factory;

    struct FactoryMethods
    {
        tresult (__stdcall* queryInterface) (Factory*, const Tuid, void**);
        uint32_t (__stdcall* addRef) (Factory*);
        uint32_t (__stdcall* release) (Factory*);
        tresult (__stdcall* getFactoryInfo) (Factory*, FactoryInfo*);
        int32_t (__stdcall* countClasses) (Factory*);
        tresult (__stdcall* getClassInfo) (Factory*, int32_t, ClassInfo*);
        tresult (__stdcall* createInstance) (Factory*, const char*, const char*, void**);
    };

    struct Factory
    {
        const FactoryMethods* methods;
    };

    char className[64] = "Zelvor Labs Demo";
    char vendor[64] = "Zelvor Labs";
    unsigned char classId[16] = {};

    void copyText (char* to, size_t size, const char* from, size_t length)
    {
        const auto n = length < size - 1 ? length : size - 1;
        std::memcpy (to, from, n);
        to[n] = 0;
    }

    int hexValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    // moduleinfo.json's CID is the id's 16 bytes in the order the host compares them.
    void readClassId (const char* text, size_t length)
    {
        if (length != 32)
            return;

        for (size_t i = 0; i < 16; ++i)
        {
            const int high = hexValue (text[2 * i]), low = hexValue (text[2 * i + 1]);

            if (high < 0 || low < 0)
                return;

            classId[i] = (unsigned char) (high * 16 + low);
        }
    }

    // The product block at the end of this module's own file.
    void readProduct (HMODULE module)
    {
        wchar_t path[MAX_PATH * 4] = {};

        if (GetModuleFileNameW (module, path, (DWORD) (sizeof (path) / sizeof (path[0]))) == 0)
            return;

        auto file = CreateFileW (path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);

        if (file == INVALID_HANDLE_VALUE)
            return;

        static char bytes[4096];
        LARGE_INTEGER size {};
        DWORD got = 0;

        if (GetFileSizeEx (file, &size) && size.QuadPart > 21)
        {
            const auto tail = size.QuadPart < (LONGLONG) sizeof (bytes) ? size.QuadPart : (LONGLONG) sizeof (bytes);
            LARGE_INTEGER at {};
            at.QuadPart = size.QuadPart - tail;

            if (! SetFilePointerEx (file, at, nullptr, FILE_BEGIN) || ! ReadFile (file, bytes, (DWORD) tail, &got, nullptr))
                got = 0;
        }

        CloseHandle (file);
        const char tag[] = "#VESSAPLUG\n";
        const size_t footer = 2 + 8 + sizeof (tag) - 1;

        if (got < footer || std::memcmp (bytes + got - (sizeof (tag) - 1), tag, sizeof (tag) - 1) != 0)
            return;

        size_t length = 0;

        for (size_t i = 0; i < 8; ++i)
        {
            const int digit = hexValue (bytes[got - footer + 2 + i]);

            if (digit < 0)
                return;

            length = length * 16 + (size_t) digit;
        }

        if (length > got - footer)
            return;

        const char* line = bytes + got - footer - length;
        const char* end = line + length;

        while (line < end)
        {
            auto* next = (const char*) std::memchr (line, '\n', (size_t) (end - line));
            next = next != nullptr ? next : end;
            auto* equals = (const char*) std::memchr (line, '=', (size_t) (next - line));

            if (equals != nullptr)
            {
                const auto key = (size_t) (equals - line);
                const char* value = equals + 1;
                const auto valueLength = (size_t) (next - value);

                if (key == 4 && std::memcmp (line, "nome", 4) == 0)
                    copyText (className, sizeof (className), value, valueLength);
                else if (key == 10 && std::memcmp (line, "fornecedor", 10) == 0)
                    copyText (vendor, sizeof (vendor), value, valueLength);
                else if (key == 3 && std::memcmp (line, "cid", 3) == 0)
                    readClassId (value, valueLength);
            }

            line = next + 1;
        }
    }

    tresult __stdcall queryInterface (Factory* self, const Tuid id, void** object)
    {
        if (std::memcmp (id, unknownId, 16) == 0 || std::memcmp (id, factoryId, 16) == 0)
        {
            *object = self;
            return resultOk;
        }

        *object = nullptr;
        return noInterface;
    }

    // The one factory lives as long as the module.
    uint32_t __stdcall addRef (Factory*) { return 1; }
    uint32_t __stdcall release (Factory*) { return 1; }

    tresult __stdcall getFactoryInfo (Factory*, FactoryInfo* info)
    {
        std::memset (info, 0, sizeof (*info));
        copyText (info->vendor, sizeof (info->vendor), vendor, std::strlen (vendor));
        copyText (info->url, sizeof (info->url), "https://zelvorlabs.test", 23);
        copyText (info->email, sizeof (info->email), "suporte@zelvorlabs.test", 23);
        info->flags = 1 << 4;   // kUnicode
        return resultOk;
    }

    int32_t __stdcall countClasses (Factory*) { return 1; }

    tresult __stdcall getClassInfo (Factory*, int32_t index, ClassInfo* info)
    {
        if (index != 0)
            return resultFalse;

        std::memset (info, 0, sizeof (*info));
        std::memcpy (info->cid, classId, 16);
        info->cardinality = 0x7FFFFFFF;   // kManyInstances
        copyText (info->category, sizeof (info->category), "Audio Module Class", 18);
        copyText (info->name, sizeof (info->name), className, std::strlen (className));
        return resultOk;
    }

    tresult __stdcall createInstance (Factory*, const char*, const char*, void** object)
    {
        *object = nullptr;
        return notImplemented;
    }

    constexpr FactoryMethods methods { queryInterface, addRef, release, getFactoryInfo, countClasses, getClassInfo, createInstance };
    Factory factory { &methods };
}

BOOL WINAPI DllMain (HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        DisableThreadLibraryCalls (module);
        readProduct (module);
    }

    return TRUE;
}

extern "C" __declspec(dllexport) bool __stdcall InitDll() { return true; }
extern "C" __declspec(dllexport) bool __stdcall ExitDll() { return true; }
extern "C" __declspec(dllexport) Factory* __stdcall GetPluginFactory() { return &factory; }
