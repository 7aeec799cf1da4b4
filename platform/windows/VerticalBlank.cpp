#include "platform/Platform.h"

#include <windows.h>
#include <dxgi.h>

#include <mutex>

namespace platform
{
    namespace
    {
        // IDXGIOutput's methods in its table: IUnknown's three, IDXGIObject's four,
        // then GetDesc, GetDisplayModeList, FindClosestMatchingMode, WaitForVBlank.
        constexpr int waitForVBlankSlot = 10;
        constexpr LONGLONG framesPerSecond = 60;

        // Waits until the next sixtieth of a second, as a 60 Hz display would.
        HRESULT STDMETHODCALLTYPE waitForNextFrame (IDXGIOutput*)
        {
            LARGE_INTEGER frequency, now;
            QueryPerformanceFrequency (&frequency);
            QueryPerformanceCounter (&now);
            const auto frame = frequency.QuadPart / framesPerSecond;
            const auto next = (now.QuadPart / frame + 1) * frame;
            const auto milliseconds = (next - now.QuadPart) * 1000 / frequency.QuadPart;
            Sleep ((DWORD) (milliseconds > 0 ? milliseconds : 1));
            return S_OK;
        }

        bool isWine()
        {
            auto* ntdll = GetModuleHandleW (L"ntdll.dll");
            return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
        }

        // The first output of the first adapter: every output shares one table.
        IDXGIOutput* firstOutput()
        {
            IDXGIFactory* factory = nullptr;

            if (FAILED (CreateDXGIFactory (__uuidof(IDXGIFactory), (void**) &factory)) || factory == nullptr)
                return nullptr;

            IDXGIAdapter* adapter = nullptr;
            IDXGIOutput* output = nullptr;

            if (SUCCEEDED (factory->EnumAdapters (0, &adapter)) && adapter != nullptr)
            {
                if (FAILED (adapter->EnumOutputs (0, &output)))
                    output = nullptr;

                adapter->Release();
            }

            factory->Release();
            return output;
        }

        // A working wait blocks until the display's next frame, some milliseconds.
        bool waitWorks (IDXGIOutput& output)
        {
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                const auto before = GetTickCount64();

                if (FAILED (output.WaitForVBlank()))
                    return false;

                if (GetTickCount64() - before >= 2)
                    return true;
            }

            return false;
        }

        bool replaceWait()
        {
            // Real Windows waits for the display; only a Wine whose wait fails or
            // returns at once gets the replacement.
            if (! isWine())
                return false;

            auto* output = firstOutput();

            if (output == nullptr)
                return false;

            bool replaced = false;

            if (! waitWorks (*output))
            {
                auto** table = *reinterpret_cast<void***> (output);
                DWORD previous = 0;

                if (VirtualProtect (&table[waitForVBlankSlot], sizeof (void*), PAGE_READWRITE, &previous))
                {
                    table[waitForVBlankSlot] = reinterpret_cast<void*> (&waitForNextFrame);
                    VirtualProtect (&table[waitForVBlankSlot], sizeof (void*), previous, &previous);
                    replaced = true;
                }
            }

            output->Release();
            return replaced;
        }
    }

    bool paceRepaintsWhereVerticalBlankFails()
    {
        static std::once_flag once;
        static bool replaced = false;
        std::call_once (once, [] { replaced = replaceWait(); });
        return replaced;
    }
}
