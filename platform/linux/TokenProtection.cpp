/*
 * Seals a token with a per-user key held in a file and opens it again. protect and unprotect both
 * get the key through loadKey, which opens the file, leaves the checks to readKey and, for protect
 * alone, creates the file when it is missing. Both then run one OpenSSL GCM pass in the same
 * order: key and nonce, associated data, text, tag. The caller's output block is assigned only
 * after the last step succeeds, so a failure leaves it as it was. Key copies handed to loadKey
 * live in a KeyBuffer, which wipes them on every return.
 */
#include "platform/Platform.h"
#include "platform/linux/OutsideDescriptor.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <limits>

/*  The token is sealed with AES-256-GCM under a random key that belongs to the
    user: a 32-byte key file, mode 0600, kept apart from settings.json so that a
    copied settings file cannot be opened elsewhere.

    Sealed layout: version byte (1) | 12-byte nonce | ciphertext | 16-byte tag.
*/
namespace platform
{
    namespace
    {
        constexpr int keySize = 32;
        constexpr int nonceSize = 12;
        constexpr int tagSize = 16;
        constexpr unsigned char formatVersion = 1;
        // Authenticated but not stored in the sealed block. Both directions must feed the same
        // bytes, so changing this text makes tokens sealed earlier fail to open.
        const char* const associatedData = "ZelvorLabsVessa";

        [[nodiscard]] juce::Result failure (const char* text)
        {
            return juce::Result::fail (text);
        }

        // Reads the key, refusing a file that is not the user's alone.
        [[nodiscard]] juce::Result readKey (int fd, unsigned char* key)
        {
            struct stat st {};

            // The checks look at the open descriptor, not the path, so they describe the very file
            // that is read below.
            if (fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
                return failure ("key file unreadable");

            if (st.st_uid != geteuid())
                return failure ("key file owned by another user");

            // Any group or other permission bit refuses the file: 0600 & 077 is 0, while 0640 &
            // 077 leaves 040.
            if ((st.st_mode & 077) != 0)
                return failure ("key file readable by others");

            if (st.st_size != keySize)
                return failure ("key file has the wrong size");

            ssize_t got = 0;

            // A read may return fewer bytes than asked, so the loop goes on from got. An end of
            // file before 32 bytes gives n == 0 and counts as a failure, so a partly filled key is
            // never reported as good.
            while (got < keySize)
            {
                auto n = read (fd, key + got, (size_t) (keySize - got));

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    return failure ("key file unreadable");

                got += n;
            }

            return juce::Result::ok();
        }

        // Fills key with the 32 bytes from the key file. A key made here is not handed back
        // directly: the loop goes round again and reads it from disk through readKey, so a new key
        // passes the same checks as an old one. Two attempts are enough for one creation and one
        // read.
        [[nodiscard]] juce::Result loadKey (unsigned char* key, bool createIfMissing)
        {
            auto file = tokenKeyFile();
            auto path = file.getFullPathName();

            for (int attempt = 0; attempt < 2; ++attempt)
            {
                // Through the door: a FIFO at the key's name would hang the open.
                const auto opened = door::openOutsideDescriptor (path.toRawUTF8(), O_RDONLY, false, false);
                reportOutsideRefusal (file, opened.refusal, keySize);

                if (opened.fd >= 0)
                {
                    // A file that opens but fails the checks ends the call at once. It is not
                    // replaced, because a new key could not open what was sealed under the old
                    // one.
                    auto r = readKey (opened.fd, key);
                    close (opened.fd);
                    return r;
                }

                // Only a missing file leads to creation. Any other refusal means something already
                // lies at that name, and it is left alone.
                if (opened.refusal != OutsideRefusal::missing || ! createIfMissing)
                    return failure ("no key file");

                int fd = -1;

                if (! createFolder (file.getParentDirectory(), FolderAccess::ownerOnly))
                    return failure ("cannot create the key folder");

                unsigned char fresh[keySize];

                if (RAND_bytes (fresh, keySize) != 1)
                    return failure ("no random bytes");

                // O_EXCL: when two processes race, one creates and the other reads.
                fd = open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

                if (fd < 0)
                {
                    if (errno == EEXIST)
                        continue;

                    return failure ("cannot create the key file");
                }

                bool written = write (fd, fresh, keySize) == keySize;
                written = (fsync (fd) == 0) && written;
                close (fd);
                OPENSSL_cleanse (fresh, keySize);

                if (! written)
                {
                    // A partial file left behind would fail the size check on each later call and,
                    // being present, would also block the creation of a new key.
                    unlink (path.toRawUTF8());
                    return failure ("cannot write the key file");
                }
            }

            return failure ("no key file");
        }

        struct CipherContext
        {
            // ctx is null when the allocation fails. The users test for that before the first
            // cipher call, and EVP_CIPHER_CTX_free accepts null.
            CipherContext() : ctx (EVP_CIPHER_CTX_new()) {}
            ~CipherContext() { EVP_CIPHER_CTX_free (ctx); }
            EVP_CIPHER_CTX* ctx;
        };

        struct KeyBuffer
        {
            ~KeyBuffer() { OPENSSL_cleanse (bytes, sizeof (bytes)); }
            unsigned char bytes[keySize] {};
        };
    }

    bool randomBytes (void* buffer, size_t size)
    {
        // RAND_bytes takes its count as an int, so a larger size is turned down before the cast
        // could wrap it.
        return size <= (size_t) std::numeric_limits<int>::max()
               && RAND_bytes (static_cast<unsigned char*> (buffer), (int) size) == 1;
    }

    juce::File tokenKeyFile()
    {
        return userStateHome().getChildFile ("Zelvor Labs Vessa").getChildFile ("token.key");
    }

    juce::Result protect (const juce::MemoryBlock& plain, juce::MemoryBlock& sealed)
    {
        KeyBuffer key;

        if (auto r = loadKey (key.bytes, true); r.failed())
            return r;

        // A fresh nonce for each sealing: GCM loses its protection when a nonce repeats under the
        // same key. It is no secret and travels in the sealed block.
        unsigned char nonce[nonceSize];

        if (RAND_bytes (nonce, nonceSize) != 1)
            return failure ("no random bytes");

        CipherContext c;
        const auto plainSize = (int) plain.getSize();
        // A 40-byte token gives 1 + 12 + 40 + 16 = 69 bytes. GCM adds no padding, so the
        // ciphertext is as long as the plain text.
        juce::MemoryBlock out ((size_t) (1 + nonceSize + plainSize + tagSize), true);
        auto* bytes = static_cast<unsigned char*> (out.getData());
        bytes[0] = formatVersion;
        memcpy (bytes + 1, nonce, nonceSize);

        int len = 0;
        auto* cipherText = bytes + 1 + nonceSize;

        // The chain stops at the first call that fails. A null output pointer marks the input as
        // associated data, which has to come before the text, and the tag exists only after the
        // final call.
        if (c.ctx == nullptr
            || EVP_EncryptInit_ex (c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1
            || EVP_EncryptUpdate (c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*> (associatedData),
                                  (int) strlen (associatedData)) != 1
            || EVP_EncryptUpdate (c.ctx, cipherText, &len, static_cast<const unsigned char*> (plain.getData()), plainSize) != 1
            || EVP_EncryptFinal_ex (c.ctx, cipherText + len, &len) != 1
            || EVP_CIPHER_CTX_ctrl (c.ctx, EVP_CTRL_GCM_GET_TAG, tagSize, cipherText + plainSize) != 1)
            return failure ("encryption failed");

        sealed = std::move (out);
        return juce::Result::ok();
    }

    juce::Result unprotect (const juce::MemoryBlock& sealed, juce::MemoryBlock& plain)
    {
        // 29 bytes is the size of a sealed empty text. Anything shorter would make cipherSize
        // negative below.
        if (sealed.getSize() < (size_t) (1 + nonceSize + tagSize))
            return failure ("sealed data too short");

        auto* bytes = static_cast<const unsigned char*> (sealed.getData());

        if (bytes[0] != formatVersion)
            return failure ("unknown sealed format");

        KeyBuffer key;

        // No key is created here, since a new one could not open existing data.
        if (auto r = loadKey (key.bytes, false); r.failed())
            return r;

        const auto cipherSize = (int) sealed.getSize() - 1 - nonceSize - tagSize;
        const auto* nonce = bytes + 1;
        const auto* cipherText = nonce + nonceSize;
        unsigned char tag[tagSize];
        memcpy (tag, cipherText + cipherSize, tagSize);

        CipherContext c;
        // At least one byte, so that the output pointer is not null when cipherSize is 0: a null
        // output would make OpenSSL take the input as associated data.
        juce::MemoryBlock out ((size_t) juce::jmax (1, cipherSize), true);
        auto* outBytes = static_cast<unsigned char*> (out.getData());
        int len = 0;

        if (c.ctx == nullptr
            || EVP_DecryptInit_ex (c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1
            || EVP_DecryptUpdate (c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*> (associatedData),
                                  (int) strlen (associatedData)) != 1
            || EVP_DecryptUpdate (c.ctx, outBytes, &len, cipherText, cipherSize) != 1
            || EVP_CIPHER_CTX_ctrl (c.ctx, EVP_CTRL_GCM_SET_TAG, tagSize, tag) != 1
            || EVP_DecryptFinal_ex (c.ctx, outBytes + len, &len) != 1)
        {
            // GCM hands out decrypted bytes before the tag is checked in the final call, so what
            // has been written so far is unverified and is wiped.
            out.fillWith (0);
            return failure ("the sealed data does not open with this key");
        }

        out.setSize ((size_t) cipherSize);
        plain = std::move (out);
        return juce::Result::ok();
    }
}
