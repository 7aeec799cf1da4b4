#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace storeservice
{

/** The store's side of The Update Framework's signatures: Ed25519 keys through
    libsodium and the canonical JSON they sign (the OLPC form, as Python's
    securesystemslib writes it). */
namespace tufsign
{
    struct Key
    {
        std::string publicKey, secretKey; // raw bytes: 32 and 64
        std::string id;                   // SHA-256 of the public key's canonical JSON

        /** {"keytype", "scheme", "keyid_hash_algorithms", "keyval": {"public"}}. */
        nlohmann::json publicJson() const;
    };

    /** A fresh key from the system's random source; an empty id on failure. */
    Key generateKey();

    /** A key file holds both halves in hex; written with mode 0600, and refused when
        others can read it. */
    bool saveKey (const Key& key, const std::string& path, std::string& error);
    bool loadKey (const std::string& path, Key& key, std::string& error);

    /** The canonical JSON text of a value; floats are not allowed and throw. */
    std::string canonical (const nlohmann::json& value);

    /** {"signatures": [...], "signed": signedPart}, as canonical JSON. */
    std::string signDocument (const nlohmann::json& signedPart, const std::vector<const Key*>& keys);

    /** An expiry seconds from now, as TUF writes times ("2030-01-01T00:00:00Z"). */
    std::string expiresIn (long long seconds);

    /** The seconds from now until a TUF time (negative once past); false when unreadable. */
    bool secondsUntil (const std::string& time, long long& seconds);
}

} // namespace storeservice
