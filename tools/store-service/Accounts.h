#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace storeservice
{

/** The store's user accounts and bearer tokens, kept in one SQLite file.

    Passwords are stored as salted scrypt hashes and tokens only as their SHA-256,
    so neither can be read back from the file. Every query is a prepared statement.
*/
class Accounts
{
public:
    struct User
    {
        int64_t id = 0;
        std::string name, email;
        bool admin = false;
    };

    enum class Outcome
    {
        ok,
        invalidInput,     // detail says what is wrong
        emailTaken,
        wrongCredentials,
        failure           // the database or the random generator failed
    };

    Accounts() = default;
    ~Accounts();

    /** Opens (creating if needed) the database file; false with an error text on failure. */
    bool open (const std::string& path, std::string& error);

    /** Creates an account; name and e-mail are trimmed, the e-mail compared without letter case. */
    Outcome registerUser (const std::string& name, const std::string& email,
                          const std::string& password, User& user, std::string& detail);

    /** Checks an e-mail and password. */
    Outcome login (const std::string& email, const std::string& password, User& user);

    /** A new random bearer token for the user; empty on failure. */
    std::string issueToken (int64_t userId);

    /** The user a token belongs to, if the token is known and not expired. */
    std::optional<User> userForToken (const std::string& token);

    /** Makes sure an account with these values exists (creating or updating it), for the demo account. */
    bool ensureAccount (const std::string& name, const std::string& email,
                        const std::string& password, bool admin, std::string& error);

    /** Trims white space at both ends and lower-cases ASCII letters. */
    static std::string normaliseEmail (const std::string& email);

    static std::string trim (const std::string& text);

    Accounts (const Accounts&) = delete;
    Accounts& operator= (const Accounts&) = delete;

private:
    std::optional<User> findByEmail (const std::string& normalisedEmail, std::string* passwordHash);

    std::mutex lock;
    sqlite3* db = nullptr;
};

} // namespace storeservice
