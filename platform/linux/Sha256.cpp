/*
 * Computes a SHA-256 in pieces: the constructor starts the digest, update feeds it, and finish
 * returns the hex text once. The failed flag is sticky, so an error in any step surfaces as an
 * empty string from finish.
 */
#include "platform/Platform.h"

#include <openssl/evp.h>

// OpenSSL's EVP digest uses the CPU's SHA instructions.
namespace platform
{
    static EVP_MD_CTX* digestOf (void* context)
    {
        return static_cast<EVP_MD_CTX*> (context);
    }

    Sha256::Sha256()
        : context (EVP_MD_CTX_new())
    {
        failed = context == nullptr || EVP_DigestInit_ex (digestOf (context), EVP_sha256(), nullptr) != 1;
    }

    Sha256::~Sha256()
    {
        EVP_MD_CTX_free (digestOf (context));
    }

    void Sha256::update (const void* data, size_t numBytes)
    {
        if (! failed && numBytes > 0)
            failed = EVP_DigestUpdate (digestOf (context), data, numBytes) != 1;
    }

    juce::String Sha256::finish()
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int length = 0;

        if (failed || EVP_DigestFinal_ex (digestOf (context), md, &length) != 1)
        {
            failed = true;
            return {};
        }

        failed = true;  // the context is spent
        // The 32 bytes become 64 hex digits; group size 0 leaves out spaces.
        return juce::String::toHexString (md, (int) length, 0);
    }
}
