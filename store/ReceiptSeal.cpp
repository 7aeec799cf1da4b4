/*
 * Computes and checks an HMAC-SHA256 over a receipt's text under a key kept in a file. of gets the
 * key from key(), which takes it from memory, then from the file, and otherwise makes a new one;
 * holds recomputes the MAC and compares. With no key to be had, of returns an empty string and
 * holds refuses every MAC. Once a key is replaced, MACs made under the old one no longer match.
 */
#include "store/ReceiptSeal.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/DurableFiles.h"
#include "store/OutsideFiles.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <mutex>

namespace receiptSeal
{
    namespace
    {
        constexpr size_t keySize = 32;
        // SHA-256 works on blocks of 64 bytes, and HMAC brings its key to that length.
        constexpr size_t blockSize = 64;

        juce::MemoryBlock bytesOfHex (const juce::String& hex)
        {
            juce::MemoryBlock bytes;
            bytes.loadFromHexString (hex);
            return bytes;
        }

        // Hashes the two pieces as if they were joined, so the pad and the message need no common
        // buffer. The hex is turned back into bytes because the outer round of HMAC hashes the 32
        // raw bytes, not their 64 characters.
        juce::MemoryBlock digest (const void* first, size_t firstSize, const void* second, size_t secondSize)
        {
            platform::Sha256 sha;
            sha.update (first, firstSize);
            sha.update (second, secondSize);
            return bytesOfHex (sha.finish());
        }

        std::optional<juce::MemoryBlock> readKey (const juce::File& file)
        {
            const auto text = readOutsideText (file, 4096).trim();
            juce::MemoryBlock sealed, plain;

            if (text.isEmpty() || ! sealed.fromBase64Encoding (text) || platform::unprotect (sealed, plain).failed()
                || plain.getSize() != keySize)
                return {};

            return plain;
        }

        /** The key, made and kept the first time; the last one read is remembered by its file. */
        std::optional<juce::MemoryBlock> key()
        {
            // Shared by all callers. The lock is held through reading and making the key, so two
            // threads of this process cannot each make one.
            static std::mutex lock;
            static juce::String cachedFor;
            static juce::MemoryBlock cached;

            const std::lock_guard<std::mutex> held (lock);
            const auto file = keyFile();

            // While the path stays the same the file is not read again; a different path from
            // keyFile() is read afresh.
            if (cachedFor == file.getFullPathName() && cached.getSize() == keySize)
                return cached;

            auto found = readKey (file);

            if (! found)
            {
                // No file at all is the ordinary first run and is not logged. The link test
                // catches a link whose target is gone, which existsAsFile does not report.
                if (file.existsAsFile() || file.isSymbolicLink())
                    appendLog (utf8 ("recibos: a chave em ") + escapeControls (file.getFullPathName())
                               + utf8 (" não pôde ser aberta; uma nova foi criada e os recibos anteriores não valem mais"));

                juce::MemoryBlock fresh (keySize), sealed;

                // Only the protected form is written to the file. A failure in any of these steps
                // leaves nothing cached, so the next call tries again.
                if (! platform::randomBytes (fresh.getData(), keySize) || platform::protect (fresh, sealed).failed()
                    || ! platform::createFolder (file.getParentDirectory())
                    || ! replaceFileDurably (file, sealed.toBase64Encoding()))
                    return {};

                // Two clients that made one at once agree on the one that was kept.
                found = readKey (file);

                if (! found)
                    return {};
            }

            cachedFor = file.getFullPathName();
            cached = *found;
            return cached;
        }
    }

    juce::File keyFile()
    {
        const auto beside = platform::tokenKeyFile();
        return beside.getFullPathName().isNotEmpty() ? beside.getSiblingFile ("recibos.chave")
                                                     : sharedDataFolder().getChildFile ("recibos.chave");
    }

    bool keyExists()
    {
        const auto file = keyFile();
        return file.exists() || file.isSymbolicLink();
    }

    juce::String hmacSha256 (const juce::MemoryBlock& keyBytes, const void* data, size_t size)
    {
        // Filled with zeros, which pads a shorter key: one of 32 bytes is followed by 32 zero
        // bytes.
        juce::MemoryBlock k (blockSize, true);

        if (keyBytes.getSize() > blockSize)
        {
            const auto hashed = digest (keyBytes.getData(), keyBytes.getSize(), nullptr, 0);
            k.copyFrom (hashed.getData(), 0, hashed.getSize());
        }
        else
        {
            k.copyFrom (keyBytes.getData(), 0, keyBytes.getSize());
        }

        juce::MemoryBlock inner (blockSize), outer (blockSize);

        for (size_t i = 0; i < blockSize; ++i)
        {
            inner[i] = (char) (k[i] ^ 0x36);
            outer[i] = (char) (k[i] ^ 0x5c);
        }

        const auto innerDigest = digest (inner.getData(), blockSize, data, size);
        const auto outerDigest = digest (outer.getData(), blockSize, innerDigest.getData(), innerDigest.getSize());
        return juce::String::toHexString (outerDigest.getData(), (int) outerDigest.getSize(), 0);
    }

    juce::String of (const juce::String& text)
    {
        const auto k = key();

        if (! k)
            return {};

        return hmacSha256 (*k, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    bool holds (const juce::String& text, const juce::String& mac)
    {
        const auto expected = of (text);

        // An empty result means there is no key; without this test an empty mac would match it.
        // Equal lengths also keep the index below inside both strings.
        if (expected.isEmpty() || expected.length() != mac.length())
            return false;

        int difference = 0;

        // Gathers the differences of all characters instead of stopping at the first, so the time
        // taken does not tell how much of the MAC was right. Upper-case hex does not match.
        for (int i = 0; i < expected.length(); ++i)
            difference |= (int) (expected[i] ^ mac[i]);

        return difference == 0;
    }
}
