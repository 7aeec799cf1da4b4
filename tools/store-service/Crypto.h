#pragma once

#include <cstdint>
#include <string>

namespace storeservice
{

/** Hashing, random tokens and password hashes, all on OpenSSL's libcrypto. */
namespace crypto
{
    /** Lower-case hex of the bytes. */
    std::string toHex (const unsigned char* data, size_t size);

    /** Lower-case hex SHA-256 of a text. */
    std::string sha256Hex (const std::string& text);

    /** Lower-case hex SHA-256 of a file's contents, streamed; empty when it cannot be read. */
    std::string sha256OfFile (const std::string& path);

    /** Hex of numBytes bytes from the CSPRNG; empty if the generator fails. */
    std::string randomHex (size_t numBytes);

    /** A salted scrypt hash in the self-describing form "scrypt$logN$r$p$salt$hash"; empty on failure. */
    std::string hashPassword (const std::string& password);

    /** Checks a password against a stored hash in constant time; false for any malformed hash. */
    bool verifyPassword (const std::string& password, const std::string& stored);

    /** Spends the same work as a verification, for unknown accounts, so timing tells nothing. */
    void burnPasswordWork (const std::string& password);
}

} // namespace storeservice
