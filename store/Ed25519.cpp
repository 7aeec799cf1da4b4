/*
 * Checks Ed25519 signatures through libsodium, and decodes lower-case hexadecimal into the raw
 * bytes that the check takes for its key and signature.
 */
#include "store/Ed25519.h"

#include <sodium.h>

namespace
{
    // The static runs sodium_init once, on the first call; a failure is kept too, so every later
    // verify returns false.
    bool sodiumReady()
    {
        // sodium_init is safe to call from several threads; 1 means it ran before.
        static const bool ready = sodium_init() >= 0;
        return ready;
    }

    int hexValue (juce::juce_wchar c)
    {
        if (c >= '0' && c <= '9')
            return (int) (c - '0');

        if (c >= 'a' && c <= 'f')
            return (int) (c - 'a') + 10;

        return -1;
    }
}

bool ed25519::verify (const std::string& publicKey, const std::string& signature, const std::string& message)
{
    // libsodium gets bare pointers and reads 32 and 64 bytes from them, so a shorter string would
    // be read past its end.
    if (publicKey.size() != publicKeyBytes || signature.size() != signatureBytes || ! sodiumReady())
        return false;

    return crypto_sign_verify_detached (reinterpret_cast<const unsigned char*> (signature.data()),
                                        reinterpret_cast<const unsigned char*> (message.data()),
                                        (unsigned long long) message.size(),
                                        reinterpret_cast<const unsigned char*> (publicKey.data()))
           == 0;
}

bool ed25519::fromLowerHex (const juce::String& hex, std::string& bytes)
{
    bytes.clear();
    const auto length = hex.length();

    // Empty text passes and yields no bytes with true; verify then refuses it by size.
    if (length % 2 != 0)
        return false;

    bytes.reserve ((size_t) length / 2);

    for (int i = 0; i < length; i += 2)
    {
        const auto high = hexValue (hex[i]);
        const auto low = hexValue (hex[i + 1]);

        if (high < 0 || low < 0)
        {
            bytes.clear();
            return false;
        }

        // "3f" gives 3 << 4 | 15, which is 63.
        bytes += (char) ((high << 4) | low);
    }

    return true;
}
