/*
 * Makes, stores and loads Ed25519 keys and signs JSON documents with them. A key comes from
 * generateKey or loadKey, and both finish with fillId, which hashes the canonical form of the
 * public half; saveKey leaves the id out of the file, so each load derives it anew. signDocument
 * turns its value into canonical bytes, signs those with every key it is given and writes the
 * result in the same form. The two time functions write and read UTC expiry times.
 */
#include "TufSigning.h"

#include "Crypto.h"

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace storeservice
{

namespace
{
    // Escapes only the backslash and the double quote; other bytes, line breaks and UTF-8
    // included, go out raw. The usual JSON escapes would change the signed bytes, so nlohmann's
    // dump() cannot stand in for this.
    void appendString (std::string& out, const std::string& text)
    {
        out += '"';

        for (char c : text)
        {
            if (c == '\\' || c == '"')
                out += '\\';

            out += c;
        }

        out += '"';
    }

    // Writes no whitespace, so equal values give equal bytes: {"b": [1, 2], "a": true} becomes
    // {"a":true,"b":[1,2]}.
    void append (std::string& out, const nlohmann::json& value)
    {
        switch (value.type())
        {
            case nlohmann::json::value_t::null:            out += "null"; break;
            case nlohmann::json::value_t::boolean:         out += value.get<bool>() ? "true" : "false"; break;
            case nlohmann::json::value_t::number_integer:  out += std::to_string (value.get<int64_t>()); break;
            case nlohmann::json::value_t::number_unsigned: out += std::to_string (value.get<uint64_t>()); break;
            case nlohmann::json::value_t::string:          appendString (out, value.get<std::string>()); break;
            case nlohmann::json::value_t::array:
            {
                out += '[';
                bool first = true;

                for (auto& item : value)
                {
                    if (! first)
                        out += ',';

                    first = false;
                    append (out, item);
                }

                out += ']';
                break;
            }
            case nlohmann::json::value_t::object:
            {
                // nlohmann's object is a std::map: its keys come sorted by their bytes.
                out += '{';
                bool first = true;

                for (auto& [key, item] : value.items())
                {
                    if (! first)
                        out += ',';

                    first = false;
                    appendString (out, key);
                    out += ':';
                    append (out, item);
                }

                out += '}';
                break;
            }
            default:
                // Floats land here, as do binary and discarded values; the throw passes through
                // canonical to its caller.
                throw std::invalid_argument ("canonical JSON has no form for this value");
        }
    }

    std::string hex (const std::string& bytes)
    {
        return crypto::toHex (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
    }

    // The buffer is sized for the whole text first, so a decoder that stops early at a bad digit
    // fails the length check. On false, bytes may hold partial output.
    bool unhex (const std::string& text, std::string& bytes)
    {
        bytes.assign (text.size() / 2, '\0');
        size_t length = 0;

        return text.size() % 2 == 0
               && sodium_hex2bin (reinterpret_cast<unsigned char*> (bytes.data()), bytes.size(), text.c_str(), text.size(),
                                  nullptr, &length, nullptr)
                      == 0
               && length == bytes.size();
    }

    // Needs publicKey set. The secret half plays no part, so anyone with the public JSON computes
    // the same id.
    void fillId (tufsign::Key& key)
    {
        key.id = crypto::sha256Hex (tufsign::canonical (key.publicJson()));
    }
}

nlohmann::json tufsign::Key::publicJson() const
{
    // The extra braces round "public" matter: a list of pairs makes an object, while a plain list
    // such as the two hash names makes an array. Changing any member here changes every key id.
    return { { "keytype", "ed25519" },
             { "scheme", "ed25519" },
             { "keyid_hash_algorithms", { "sha256", "sha512" } },
             { "keyval", { { "public", hex (publicKey) } } } };
}

tufsign::Key tufsign::generateKey()
{
    Key key;

    // sodium_init gives 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0)
        return key;

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair (publicKey, secretKey);
    key.publicKey.assign (reinterpret_cast<char*> (publicKey), sizeof (publicKey));
    key.secretKey.assign (reinterpret_cast<char*> (secretKey), sizeof (secretKey));
    // Wipes the stack copy; the one in key.secretKey stays for the caller.
    sodium_memzero (secretKey, sizeof (secretKey));
    fillId (key);
    return key;
}

bool tufsign::saveKey (const Key& key, const std::string& path, std::string& error)
{
    nlohmann::json file = key.publicJson();
    file["keyval"]["private"] = hex (key.secretKey);
    const auto temporary = path + ".tmp";
    // The x makes the open fail when the temporary file already exists, and the mode is narrowed
    // before any key byte is written.
    auto* out = std::fopen (temporary.c_str(), "wx");

    if (out == nullptr || ::chmod (temporary.c_str(), 0600) != 0)
    {
        if (out != nullptr)
            std::fclose (out);

        error = "cannot write " + temporary;
        return false;
    }

    const auto text = file.dump (1) + "\n";
    const bool written = std::fwrite (text.data(), 1, text.size(), out) == text.size();

    // fclose comes first, so the file is closed on every path and a failed flush counts as a
    // failed write. The rename puts only a complete file at path.
    if (std::fclose (out) != 0 || ! written || std::rename (temporary.c_str(), path.c_str()) != 0)
    {
        std::remove (temporary.c_str());
        error = "cannot write " + path;
        return false;
    }

    return true;
}

bool tufsign::loadKey (const std::string& path, Key& key, std::string& error)
{
    struct stat info {};

    if (::stat (path.c_str(), &info) != 0)
    {
        error = "no key at " + path;
        return false;
    }

    // Any group or other permission bit refuses the file: 0640 & 077 leaves 040, while 0600 leaves
    // 0.
    if ((info.st_mode & 077) != 0)
    {
        error = path + " can be read by others; refused (chmod 600 it)";
        return false;
    }

    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON gives a discarded value, which the is_object test below turns
    // down.
    const auto file = nlohmann::json::parse (text.str(), nullptr, false);

    if (! file.is_object() || ! file["keyval"].is_object() || ! file["keyval"]["public"].is_string()
        || ! file["keyval"]["private"].is_string()
        || ! unhex (file["keyval"]["public"].get<std::string>(), key.publicKey)
        || ! unhex (file["keyval"]["private"].get<std::string>(), key.secretKey)
        || key.publicKey.size() != crypto_sign_PUBLICKEYBYTES || key.secretKey.size() != crypto_sign_SECRETKEYBYTES)
    {
        error = path + " is not an Ed25519 key file";
        return false;
    }

    fillId (key);
    return true;
}

std::string tufsign::canonical (const nlohmann::json& value)
{
    std::string out;
    append (out, value);
    return out;
}

std::string tufsign::signDocument (const nlohmann::json& signedPart, const std::vector<const Key*>& keys)
{
    // These are the same bytes that "signed" gets in the result, since canonical writes a value
    // alike at any depth; a reader can check each signature against them.
    const auto message = canonical (signedPart);
    auto signatures = nlohmann::json::array();

    for (auto* key : keys)
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, reinterpret_cast<const unsigned char*> (message.data()), message.size(),
                              reinterpret_cast<const unsigned char*> (key->secretKey.data()));
        signatures.push_back ({ { "keyid", key->id }, { "sig", crypto::toHex (signature, sizeof (signature)) } });
    }

    return canonical ({ { "signatures", signatures }, { "signed", signedPart } });
}

std::string tufsign::expiresIn (long long seconds)
{
    const std::time_t when = std::time (nullptr) + (std::time_t) seconds;
    std::tm parts {};
    gmtime_r (&when, &parts);
    char text[32];
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool tufsign::secondsUntil (const std::string& time, long long& seconds)
{
    std::tm parts {};

    // strptime alone would accept text after the Z, hence the exact length. seconds keeps its old
    // value on false.
    if (time.size() != 20 || ::strptime (time.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr)
        return false;

    // timegm reads the parts as UTC; mktime would shift them by the local time zone.
    seconds = (long long) (::timegm (&parts) - std::time (nullptr));
    return true;
}

} // namespace storeservice
