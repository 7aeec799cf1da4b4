/*
 * Keeps user accounts and expiring login tokens in a SQLite database, with one mutex guarding the
 * connection between threads. The database has to be opened first; until then requests end in
 * failure or find nobody. Input is trimmed and checked before the lock is taken, and passwords are
 * hashed while it is free, so slow work does not block other requests. A login yields a user whose
 * id can be turned into a token, and a later request presents that token to get the user back.
 * Values reach the SQL as bound parameters of a small statement wrapper.
 */
#include "Accounts.h"
#include "Crypto.h"

#include <sqlite3.h>

#include <chrono>
#include <vector>

namespace storeservice
{

namespace
{
    // Thirty days, or 2,592,000 seconds, added to the time of issue to give the stored expiry.
    constexpr int64_t tokenLifetimeSeconds = 30 * 24 * 3600;
    // Counts random bytes, not characters: hex doubles them, so a token is 64 characters long,
    // which userForToken checks.
    constexpr size_t tokenBytes = 32;
    // The limits here are compared with std::string::size, so an accented letter in UTF-8 counts
    // as two or more.
    constexpr size_t maxNameBytes = 200;
    constexpr size_t maxEmailBytes = 254;
    constexpr size_t maxPasswordBytes = 1024;

    int64_t nowSeconds()
    {
        using namespace std::chrono;
        // The wall clock is needed because these times are stored and must keep their meaning
        // after a restart, which a steady clock does not offer.
        return duration_cast<seconds> (system_clock::now().time_since_epoch()).count();
    }

    /** One prepared statement, finalised on scope exit. */
    class Statement
    {
    public:
        Statement (sqlite3* db, const char* sql)
        {
            // The length of -1 makes SQLite read up to the terminating zero. If the SQL cannot be
            // prepared, stmt stays null, later binds do nothing and step reports SQLITE_ERROR, so
            // callers need to check just the result of step.
            if (sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr) != SQLITE_OK)
                stmt = nullptr;
        }

        // sqlite3_finalize accepts null, so a statement that was never prepared needs no test
        // here.
        ~Statement() { sqlite3_finalize (stmt); }

        bool valid() const { return stmt != nullptr; }

        Statement& bind (int index, const std::string& text)
        {
            // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as the result
            // of crypto::sha256Hex may be gone by the time step runs.
            if (stmt != nullptr && sqlite3_bind_text (stmt, index, text.data(), int (text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
                failed = true;

            return *this;
        }

        Statement& bind (int index, int64_t value)
        {
            if (stmt != nullptr && sqlite3_bind_int64 (stmt, index, value) != SQLITE_OK)
                failed = true;

            return *this;
        }

        /** SQLITE_ROW, SQLITE_DONE or an error code. */
        int step()
        {
            if (stmt == nullptr || failed)
                return SQLITE_ERROR;

            return sqlite3_step (stmt);
        }

        // Call this after step has returned SQLITE_ROW. The result is a copy that outlives the
        // statement, and an SQL NULL becomes an empty string.
        std::string text (int column) const
        {
            // The text is fetched before its byte count, because this call may convert the value
            // to UTF-8 and the count has to describe the converted form.
            const auto* p = sqlite3_column_text (stmt, column);
            return p != nullptr ? std::string (reinterpret_cast<const char*> (p), size_t (sqlite3_column_bytes (stmt, column)))
                                : std::string();
        }

        int64_t integer (int column) const { return sqlite3_column_int64 (stmt, column); }

        // A copy would finalise the same sqlite3_stmt a second time.
        Statement (const Statement&) = delete;
        Statement& operator= (const Statement&) = delete;

    private:
        sqlite3_stmt* stmt = nullptr;
        // Remembers a failed bind through a chain of calls, so step refuses to run the statement
        // with a parameter left as NULL.
        bool failed = false;
    };

    /** A user from a row whose first columns are id, name, email and admin. */
    Accounts::User userFromRow (const Statement& s)
    {
        Accounts::User u;
        u.id = s.integer (0);
        u.name = s.text (1);
        u.email = s.text (2);
        u.admin = s.integer (3) != 0;
        return u;
    }

    bool run (sqlite3* db, const char* sql)
    {
        Statement s (db, sql);
        const int rc = s.step();
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }

    // Skips UTF-8 continuation bytes, whose top two bits are 10. For example "é" is the bytes C3
    // A9: C3 is counted and A9 is not, giving 1.
    size_t countCodePoints (const std::string& utf8)
    {
        size_t n = 0;

        for (unsigned char c : utf8)
            if ((c & 0xc0) != 0x80)
                ++n;

        return n;
    }
}

Accounts::~Accounts()
{
    // The mutex is not taken here, so no other thread may still be using the object when it is
    // destroyed.
    if (db != nullptr)
        sqlite3_close (db);
}

std::string Accounts::trim (const std::string& text)
{
    // With "  a b " the first kept index is 2 and the last is 4, so three characters, "a b",
    // remain. Text made up of white space alone gives an empty string.
    const char* space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of (space);

    if (first == std::string::npos)
        return {};

    const auto last = text.find_last_not_of (space);
    return text.substr (first, last - first + 1);
}

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// unchanged. Storing and looking up addresses in this form is what lets the exact comparison in
// SQL ignore letter case.
std::string Accounts::normaliseEmail (const std::string& email)
{
    auto s = trim (email);

    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char (c - 'A' + 'a');

    return s;
}

bool Accounts::open (const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> g (lock);

    // SQLite can hand back a handle even when opening fails. It carries the error message and
    // still has to be closed.
    if (sqlite3_open_v2 (path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    {
        error = "cannot open " + path + ": " + (db != nullptr ? sqlite3_errmsg (db) : "out of memory");
        sqlite3_close (db);
        db = nullptr;
        return false;
    }

    // Several service processes may share one data folder; let them wait for each other.
    sqlite3_busy_timeout (db, 5000);

    // SQLite keeps the foreign key setting per connection, so it is set at each open; the
    // reference from tokens to users depends on it. The chain stops at the first failure, which
    // keeps that statement's message available below.
    const bool ok = run (db, "PRAGMA foreign_keys = ON")
                     && run (db, "CREATE TABLE IF NOT EXISTS users ("
                                 " id INTEGER PRIMARY KEY,"
                                 " email TEXT NOT NULL UNIQUE,"
                                 " name TEXT NOT NULL,"
                                 " admin INTEGER NOT NULL DEFAULT 0,"
                                 " password_hash TEXT NOT NULL,"
                                 " created_at INTEGER NOT NULL)")
                     && run (db, "CREATE TABLE IF NOT EXISTS tokens ("
                                 " token_sha256 TEXT PRIMARY KEY,"
                                 " user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,"
                                 " expires_at INTEGER NOT NULL)");

    if (! ok)
    {
        // The message belongs to the connection, so it is copied before the connection is closed.
        error = "cannot prepare " + path + ": " + sqlite3_errmsg (db);
        sqlite3_close (db);
        db = nullptr;
        return false;
    }

    return true;
}

// The caller must hold the lock and pass an address already put through normaliseEmail. When no
// account matches, passwordHash is left untouched.
std::optional<Accounts::User> Accounts::findByEmail (const std::string& normalisedEmail, std::string* passwordHash)
{
    Statement s (db, "SELECT id, name, email, admin, password_hash FROM users WHERE email = ?1");
    s.bind (1, normalisedEmail);

    if (s.step() != SQLITE_ROW)
        return std::nullopt;

    auto u = userFromRow (s);

    if (passwordHash != nullptr)
        *passwordHash = s.text (4);

    return u;
}

Accounts::Outcome Accounts::registerUser (const std::string& rawName, const std::string& rawEmail,
                                          const std::string& password, User& user, std::string& detail)
{
    const auto name = trim (rawName);
    const auto email = normaliseEmail (rawEmail);

    if (name.empty() || name.size() > maxNameBytes)
    {
        detail = "Informe seu nome.";
        return Outcome::invalidInput;
    }

    // A missing @ is tested first, so an empty address never reaches size() - 1, which would wrap
    // around. "a@b" passes, while "@b" and "a@" fail because the @ is first or last.
    const auto at = email.find ('@');

    if (at == std::string::npos || at == 0 || at == email.size() - 1
         || email.size() > maxEmailBytes || email.find_first_of (" \t\r\n") != std::string::npos)
    {
        detail = "Informe um e-mail válido.";
        return Outcome::invalidInput;
    }

    // The minimum counts characters and the maximum below counts bytes, so eight accented letters
    // are enough although they take sixteen bytes.
    if (countCodePoints (password) < 8)
    {
        detail = "A senha precisa ter pelo menos 8 caracteres.";
        return Outcome::invalidInput;
    }

    if (password.size() > maxPasswordBytes)
    {
        detail = "A senha é longa demais.";
        return Outcome::invalidInput;
    }

    // The slow hash runs outside the lock so that other requests are not held up.
    const auto hash = crypto::hashPassword (password);

    if (hash.empty())
        return Outcome::failure;

    std::lock_guard<std::mutex> g (lock);

    if (db == nullptr)
        return Outcome::failure;

    // The UNIQUE column detects a duplicate address, not an earlier SELECT, so two simultaneous
    // registrations cannot both succeed, even from separate processes. The admin flag is a literal
    // 0 and cannot come from the caller.
    Statement s (db, "INSERT INTO users (email, name, admin, password_hash, created_at) VALUES (?1, ?2, 0, ?3, ?4)");
    s.bind (1, email).bind (2, name).bind (3, hash).bind (4, nowSeconds());
    const int rc = s.step();

    if (rc == SQLITE_CONSTRAINT)
    {
        detail = "Já existe uma conta com este e-mail.";
        return Outcome::emailTaken;
    }

    if (rc != SQLITE_DONE)
        return Outcome::failure;

    // The id column is the rowid. Reading it under the same lock as the INSERT keeps another
    // thread's insert from replacing the value.
    user.id = sqlite3_last_insert_rowid (db);
    user.name = name;
    user.email = email;
    user.admin = false;
    return Outcome::ok;
}

Accounts::Outcome Accounts::login (const std::string& rawEmail, const std::string& password, User& user)
{
    const auto email = normaliseEmail (rawEmail);
    std::string hash;
    std::optional<User> found;

    {
        std::lock_guard<std::mutex> g (lock);

        if (db == nullptr)
            return Outcome::failure;

        if (email.size() <= maxEmailBytes)
            found = findByEmail (email, &hash);
    }

    // An unknown address still costs one throwaway hash, so a quicker answer does not give away
    // that no account exists. Cutting the password at the limit bounds that work.
    if (! found || password.size() > maxPasswordBytes)
    {
        crypto::burnPasswordWork (password.substr (0, maxPasswordBytes));
        return Outcome::wrongCredentials;
    }

    if (! crypto::verifyPassword (password, hash))
        return Outcome::wrongCredentials;

    user = *found;
    return Outcome::ok;
}

// The plain token leaves through the return value alone; the table receives its SHA-256. An id
// without a user breaks the foreign key, and the result is then empty.
std::string Accounts::issueToken (int64_t userId)
{
    const auto token = crypto::randomHex (tokenBytes);

    if (token.empty())
        return {};

    std::lock_guard<std::mutex> g (lock);

    if (db == nullptr)
        return {};

    const auto now = nowSeconds();

    {
        // Each issue clears out expired rows, so the table needs no separate clean-up. The result
        // can be ignored because userForToken tests the expiry itself; both treat a token as
        // expired in the very second of expires_at.
        Statement purge (db, "DELETE FROM tokens WHERE expires_at <= ?1");
        purge.bind (1, now);
        purge.step();
    }

    Statement s (db, "INSERT INTO tokens (token_sha256, user_id, expires_at) VALUES (?1, ?2, ?3)");
    s.bind (1, crypto::sha256Hex (token)).bind (2, userId).bind (3, now + tokenLifetimeSeconds);

    if (s.step() != SQLITE_DONE)
        return {};

    return token;
}

std::optional<Accounts::User> Accounts::userForToken (const std::string& token)
{
    // Our tokens are exactly 64 lower-case hex digits; anything else is not worth a lookup.
    if (token.size() != tokenBytes * 2 || token.find_first_not_of ("0123456789abcdef") != std::string::npos)
        return std::nullopt;

    std::lock_guard<std::mutex> g (lock);

    if (db == nullptr)
        return std::nullopt;

    // The user's columns are read at each lookup, so a changed name or admin flag applies to
    // tokens already issued.
    Statement s (db, "SELECT u.id, u.name, u.email, u.admin FROM tokens t JOIN users u ON u.id = t.user_id"
                     " WHERE t.token_sha256 = ?1 AND t.expires_at > ?2");
    s.bind (1, crypto::sha256Hex (token)).bind (2, nowSeconds());

    if (s.step() != SQLITE_ROW)
        return std::nullopt;

    return userFromRow (s);
}

bool Accounts::ensureAccount (const std::string& rawName, const std::string& rawEmail,
                              const std::string& password, bool admin, std::string& error)
{
    const auto name = trim (rawName);
    const auto email = normaliseEmail (rawEmail);

    if (name.empty() || email.find ('@') == std::string::npos || countCodePoints (password) < 8)
    {
        error = "the demo account needs a name, an e-mail with @ and a password of at least 8 characters";
        return false;
    }

    // The stored hash is copied out under the lock, and the slow comparison then runs on the copy
    // with the lock released.
    std::string storedHash;
    std::optional<User> existing;

    {
        std::lock_guard<std::mutex> g (lock);

        if (db == nullptr)
        {
            error = "the accounts database is not open";
            return false;
        }

        existing = findByEmail (email, &storedHash);
    }

    // Re-hash only when the password in the data file changed.
    const bool passwordMatches = existing && crypto::verifyPassword (password, storedHash);
    const auto hash = passwordMatches ? storedHash : crypto::hashPassword (password);

    if (hash.empty())
    {
        error = "cannot hash the demo password";
        return false;
    }

    std::lock_guard<std::mutex> g (lock);

    // Both statements give parameters 1 to 4 the same meaning, so one chain of binds serves
    // either.
    Statement s (db, existing ? "UPDATE users SET name = ?2, admin = ?3, password_hash = ?4 WHERE email = ?1"
                              : "INSERT INTO users (email, name, admin, password_hash, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind (1, email).bind (2, name).bind (3, int64_t (admin ? 1 : 0)).bind (4, hash);

    // Only the INSERT has a fifth parameter. Binding it on the UPDATE would be out of range and
    // would make step fail.
    if (! existing)
        s.bind (5, nowSeconds());

    if (s.step() != SQLITE_DONE)
    {
        error = std::string ("cannot store the demo account: ") + sqlite3_errmsg (db);
        return false;
    }

    return true;
}

} // namespace storeservice
