/*
 * Seals and opens small secrets with DPAPI and supplies random bytes from the system generator.
 * protect and unprotect mirror each other: the input is wrapped as a blob, the service allocates
 * the result, and that is copied into the caller's block and freed. On failure the caller's output
 * block is left untouched.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <bcrypt.h>
#include <dpapi.h>

// The token is sealed by the data-protection service, bound to the Windows user.
namespace platform
{
    namespace
    {
        [[nodiscard]] juce::Result failedWith (const char* what)
        {
            return juce::Result::fail (juce::String::fromUTF8 (what) + " (erro " + juce::String ((int) GetLastError()) + ").");
        }

        DATA_BLOB blobOf (const juce::MemoryBlock& block)
        {
            // Borrows the block's memory without copying, so the block must outlive the call that
            // uses the blob.
            return { (DWORD) block.getSize(), static_cast<BYTE*> (const_cast<void*> (block.getData())) };
        }
    }

    // DPAPI keeps its keys in the user's profile; there is no key file.
    bool randomBytes (void* buffer, size_t size)
    {
        // The generator takes a 32-bit length; a larger size is refused instead of being cut by
        // the cast.
        return size <= 0xffffffffu
               && BCRYPT_SUCCESS (BCryptGenRandom (nullptr, static_cast<PUCHAR> (buffer), (ULONG) size,
                                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG));
    }

    juce::File tokenKeyFile()
    {
        return {};
    }

    juce::Result protect (const juce::MemoryBlock& plain, juce::MemoryBlock& sealed)
    {
        auto in = blobOf (plain);
        DATA_BLOB out {};

        if (! CryptProtectData (&in, L"ZelvorLabsVessa", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return failedWith ("N\xc3\xa3o foi poss\xc3\xad" "vel proteger a sess\xc3\xa3o");

        sealed.replaceAll (out.pbData, out.cbData);
        LocalFree (out.pbData);
        return juce::Result::ok();
    }

    juce::Result unprotect (const juce::MemoryBlock& sealed, juce::MemoryBlock& plain)
    {
        auto in = blobOf (sealed);
        DATA_BLOB out {};

        if (! CryptUnprotectData (&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return failedWith ("N\xc3\xa3o foi poss\xc3\xad" "vel abrir a sess\xc3\xa3o guardada");

        plain.replaceAll (out.pbData, out.cbData);
        // The service's buffer holds the opened secret, so it is wiped before the heap gets it
        // back.
        SecureZeroMemory (out.pbData, out.cbData);
        LocalFree (out.pbData);
        return juce::Result::ok();
    }
}
