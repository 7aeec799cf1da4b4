/*
 * Computes a SHA-256 over data fed in pieces and returns it as hex text. The constructor opens the
 * provider and the hash, update feeds it, and finish ends it, once per object. The failed flag
 * ties them together: once it is set, update does nothing and finish returns an empty string, so a
 * caller can learn of any earlier failure from the end result alone.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <bcrypt.h>

// CNG's SHA-256, which uses the CPU's SHA instructions where it has them.
namespace platform
{
    namespace
    {
        struct Digest
        {
            BCRYPT_ALG_HANDLE algorithm = nullptr;
            BCRYPT_HASH_HANDLE hash = nullptr;

            ~Digest()
            {
                // The hash goes before the provider it was created from; either is still null if
                // the constructor failed before reaching it.
                if (hash != nullptr)
                    BCryptDestroyHash (hash);

                if (algorithm != nullptr)
                    BCryptCloseAlgorithmProvider (algorithm, 0);
            }
        };

        Digest* digestOf (void* context)
        {
            return static_cast<Digest*> (context);
        }

        bool succeeded (NTSTATUS status)
        {
            return status >= 0;
        }
    }

    Sha256::Sha256()
        : context (new Digest())
    {
        auto* d = digestOf (context);
        failed = ! succeeded (BCryptOpenAlgorithmProvider (&d->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
              || ! succeeded (BCryptCreateHash (d->algorithm, &d->hash, nullptr, 0, nullptr, 0, 0));
    }

    Sha256::~Sha256()
    {
        delete digestOf (context);
    }

    void Sha256::update (const void* data, size_t numBytes)
    {
        auto* bytes = static_cast<PUCHAR> (const_cast<void*> (data));

        // BCryptHashData takes a 32-bit length.
        while (! failed && numBytes > 0)
        {
            // At most 1 GiB per call: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
            const auto chunk = (ULONG) juce::jmin (numBytes, (size_t) 1 << 30);
            failed = ! succeeded (BCryptHashData (digestOf (context)->hash, bytes, chunk, 0));
            bytes += chunk;
            numBytes -= chunk;
        }
    }

    juce::String Sha256::finish()
    {
        UCHAR md[32];

        if (failed || ! succeeded (BCryptFinishHash (digestOf (context)->hash, md, sizeof (md), 0)))
        {
            failed = true;
            return {};
        }

        // Also makes a second finish return an empty string and a later update do nothing.
        failed = true;  // the hash is spent
        return juce::String::toHexString (md, (int) sizeof (md), 0);
    }
}
