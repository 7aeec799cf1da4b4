#pragma once

#include <juce_core/juce_core.h>

/** The seal on install receipts: HMAC-SHA256 under a key of the user's own. The key
    (32 random bytes) is kept in "recibos.chave", itself sealed with the token's
    protection (the 0600 key file on Linux, the user's data protection on Windows),
    so neither a receipt nor the key can be made by someone who only writes files. */
namespace receiptSeal
{
    /** The key file, beside the token's key where there is one. */
    juce::File keyFile();

    /** True when there is an entry at keyFile(), readable or not. */
    bool keyExists();

    /** The MAC of the text as lower-case hex, or empty when there is no key (it is
        made the first time it is needed). */
    juce::String of (const juce::String& text);

    /** True when mac is the text's MAC; compared in constant time. */
    bool holds (const juce::String& text, const juce::String& mac);

    /** HMAC-SHA256 as lower-case hex, for the tests against RFC 4231. */
    juce::String hmacSha256 (const juce::MemoryBlock& key, const void* data, size_t size);
}
