/*
 * Wraps OpenSSL for hashing passwords, digesting texts and files, and making random hex strings. A
 * stored password is one text holding the scrypt costs, salt and hash; checking splits that text
 * and repeats the computation with the values found there. Functions that return a string signal
 * failure with an empty one, so callers must test for it before storing the result.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace storeservice
{
namespace crypto
{

namespace
{
    // scrypt cost: about 150 ms and 32 MiB per hash here. Kept in each stored hash,
    // so it can be raised later without invalidating existing accounts.
    constexpr int defaultLogN = 15;
    constexpr int defaultR = 8;
    constexpr int defaultP = 1;
    // A fresh salt for each hash gives two users with the same password different stored texts.
    constexpr size_t saltBytes = 16;
    constexpr size_t hashBytes = 32;

    struct DigestContextDeleter
    {
        void operator() (EVP_MD_CTX* c) const { EVP_MD_CTX_free (c); }
    };

    // On failure out still has its full length, so its contents count only after a true result.
    bool scrypt (const std::string& password, const std::vector<unsigned char>& salt,
                 int logN, int r, int p, std::vector<unsigned char>& out)
    {
        out.assign (hashBytes, 0);
        const uint64_t n = uint64_t (1) << logN;
        // OpenSSL refuses to run if the work needs more than this limit, so it is derived from the
        // costs plus 16 MiB of headroom. With the defaults, 128 * 32768 * 8 * 1 is 33,554,432
        // bytes, and the limit becomes 50,331,648.
        const uint64_t maxMemory = 128 * n * uint64_t (r) * uint64_t (p) + (16u << 20);

        return EVP_PBE_scrypt (password.data(), password.size(), salt.data(), salt.size(),
                               n, uint64_t (r), uint64_t (p), maxMemory, out.data(), out.size()) == 1;
    }

    // Accepts the lower-case digits that toHex writes: "1f" becomes 1 * 16 + 15 = 31. An empty
    // text succeeds with no bytes, which is why verifyPassword tests for an empty salt separately.
    bool fromHex (const std::string& hex, std::vector<unsigned char>& out)
    {
        if (hex.size() % 2 != 0)
            return false;

        auto nibble = [] (char c) -> int
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };

        out.clear();

        for (size_t i = 0; i < hex.size(); i += 2)
        {
            const int hi = nibble (hex[i]), lo = nibble (hex[i + 1]);

            if (hi < 0 || lo < 0)
                return false;

            out.push_back ((unsigned char) (hi * 16 + lo));
        }

        return true;
    }

    // Three digits at most keep v from overflowing. Both bounds are inclusive, and out changes
    // only on success.
    bool parseInt (const std::string& text, int minValue, int maxValue, int& out)
    {
        if (text.empty() || text.size() > 3)
            return false;

        int v = 0;

        for (char c : text)
        {
            if (c < '0' || c > '9')
                return false;

            v = v * 10 + (c - '0');
        }

        if (v < minValue || v > maxValue)
            return false;

        out = v;
        return true;
    }
}

// The high half of each byte comes first, so 0x1f becomes "1f", the order fromHex expects.
std::string toHex (const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve (size * 2);

    for (size_t i = 0; i < size; ++i)
    {
        s.push_back (digits[data[i] >> 4]);
        s.push_back (digits[data[i] & 15]);
    }

    return s;
}

std::string sha256Hex (const std::string& text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;

    if (EVP_Digest (text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1)
        return {};

    return toHex (md, len);
}

std::string sha256OfFile (const std::string& path)
{
    // O_CLOEXEC keeps the descriptor from being inherited by a program the process starts.
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return {};

    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx (EVP_MD_CTX_new());
    bool ok = ctx != nullptr && EVP_DigestInit_ex (ctx.get(), EVP_sha256(), nullptr) == 1;

    // Reading in pieces of up to 1 MiB keeps memory use independent of the file size.
    std::vector<unsigned char> buffer (1 << 20);

    while (ok)
    {
        const ssize_t n = ::read (fd, buffer.data(), buffer.size());

        // A signal interrupted the read before any data arrived, so it is repeated, not treated as
        // an error.
        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            ok = EVP_DigestUpdate (ctx.get(), buffer.data(), size_t (n)) == 1;
    }

    ::close (fd);

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;

    // If the context could not be created, ok is false and the null pointer is not used.
    if (! ok || EVP_DigestFinal_ex (ctx.get(), md, &len) != 1)
        return {};

    return toHex (md, len);
}

std::string randomHex (size_t numBytes)
{
    std::vector<unsigned char> bytes (numBytes);

    if (RAND_bytes (bytes.data(), int (bytes.size())) != 1)
        return {};

    return toHex (bytes.data(), bytes.size());
}

std::string hashPassword (const std::string& password)
{
    std::vector<unsigned char> salt (saltBytes), hash;

    if (RAND_bytes (salt.data(), int (salt.size())) != 1)
        return {};

    if (! scrypt (password, salt, defaultLogN, defaultR, defaultP, hash))
        return {};

    // Six fields separated by "$", beginning "scrypt$15$8$1$". Digits and hex never contain the
    // separator, so the text splits back without escaping.
    return "scrypt$" + std::to_string (defaultLogN) + "$" + std::to_string (defaultR) + "$"
             + std::to_string (defaultP) + "$" + toHex (salt.data(), salt.size()) + "$"
             + toHex (hash.data(), hash.size());
}

bool verifyPassword (const std::string& password, const std::string& stored)
{
    std::vector<std::string> parts;
    size_t start = 0;

    for (;;)
    {
        const auto pos = stored.find ('$', start);
        // The rest after the last "$" is added too, so text without a separator gives one part and
        // fails the count below.
        parts.push_back (stored.substr (start, pos == std::string::npos ? std::string::npos : pos - start));

        if (pos == std::string::npos)
            break;

        start = pos + 1;
    }

    int logN = 0, r = 0, p = 0;
    std::vector<unsigned char> salt, expected, actual;

    // The costs are range-checked before scrypt uses logN as a shift. A malformed record takes the
    // throwaway hash and then counts as a mismatch.
    if (parts.size() != 6 || parts[0] != "scrypt"
         || ! parseInt (parts[1], 10, 20, logN) || ! parseInt (parts[2], 1, 32, r)
         || ! parseInt (parts[3], 1, 16, p) || ! fromHex (parts[4], salt) || salt.empty()
         || ! fromHex (parts[5], expected) || expected.size() != hashBytes)
    {
        burnPasswordWork (password);
        return false;
    }

    // The record's own costs are used, so hashes made with other settings still verify.
    if (! scrypt (password, salt, logN, r, p, actual))
        return false;

    // Unlike memcmp, this comparison takes the same time wherever the first difference lies.
    return CRYPTO_memcmp (actual.data(), expected.data(), hashBytes) == 0;
}

void burnPasswordWork (const std::string& password)
{
    // The salt starts as zeros and the output is discarded, so a failure of RAND_bytes does not
    // matter here; the point is to spend the same default cost as hashPassword.
    std::vector<unsigned char> salt (saltBytes, 0), out;
    RAND_bytes (salt.data(), int (salt.size()));
    scrypt (password, salt, defaultLogN, defaultR, defaultP, out);
}

} // namespace crypto
} // namespace storeservice
