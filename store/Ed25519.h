#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Ed25519 (RFC 8032) signature checks through libsodium, the same library on
    Linux and on Windows. A public key is 32 bytes, a signature 64; anything of
    another size never verifies. */
namespace ed25519
{
    constexpr size_t publicKeyBytes = 32;
    constexpr size_t signatureBytes = 64;

    /** True when signature is the key's signature of message. */
    bool verify (const std::string& publicKey, const std::string& signature, const std::string& message);

    /** The bytes of lower-case hexadecimal text, or none (an empty result with
        ok false) when it holds anything else or an odd count of digits. The
        upper-case digits are refused so that each signature has one spelling. */
    [[nodiscard]] bool fromLowerHex (const juce::String& hex, std::string& bytes);
}
