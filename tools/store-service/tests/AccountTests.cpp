/*
 * Tests the account calls of a running service over HTTP: registration, login and looking up the
 * owner of a token. Further tests check what the accounts leave on disk, that they survive a
 * restart, and how the demo account file is applied at start. The fixture supplies the service,
 * its data folder and the request helpers, and each test registers the accounts it needs. Tests
 * that touch the files stop or restart the service around that step.
 */
#include "TestSupport.h"

namespace storeservice::test
{

using Json = nlohmann::json;

// Adds nothing to the base fixture; it only groups these tests under a name of their own.
class AccountTest : public ServiceTest {};

TEST_F (AccountTest, RegisterThenLoginWithTheEmailInAnotherCaseAndSpaces)
{
    auto reg = post ("/api/auth/register", { { "name", "  Ana Souza " }, { "email", "Ana@Example.com" }, { "password", "segredo-longo" } });
    // Stops the test when no response came back at all, since the next line dereferences the
    // result.
    ASSERT_TRUE (reg);
    ASSERT_EQ (reg->status, 200) << reg->body;

    const auto regJson = parse (reg);
    ASSERT_TRUE (regJson["token"].is_string());
    // The spaces around the name sent above must be gone, while its letter case is kept.
    EXPECT_EQ (regJson["user"]["name"], "Ana Souza");
    EXPECT_EQ (regJson["user"]["admin"], false);

    // Differs from the registered address in case and in surrounding blanks, a tab included, so
    // both calls must normalise it alike.
    auto login = post ("/api/auth/login", { { "email", "  ana@EXAMPLE.com\t" }, { "password", "segredo-longo" } });
    ASSERT_TRUE (login);
    ASSERT_EQ (login->status, 200) << login->body;

    const auto token = parse (login)["token"].get<std::string>();
    // A login issues a new token and does not hand back the one from the registration.
    EXPECT_NE (token, regJson["token"].get<std::string>());
    EXPECT_GE (token.size(), 32u);

    auto me = get ("/api/me", token);
    ASSERT_TRUE (me);
    ASSERT_EQ (me->status, 200);
    const auto meJson = parse (me);
    EXPECT_EQ (meJson["user"]["name"], "Ana Souza");
    EXPECT_EQ (meJson["user"]["email"], "ana@example.com");
    EXPECT_EQ (meJson["user"]["admin"], false);

    // The token of the registration stays valid too.
    EXPECT_EQ (get ("/api/me", regJson["token"].get<std::string>())->status, 200);
}

TEST_F (AccountTest, WrongPasswordAndUnknownEmailGive401WithTheSameStringDetail)
{
    ASSERT_FALSE (registerAndGetToken ("bia@example.com", "senha-certa-1").empty());

    // The third pair uses a password that is right for another account. All three must give the
    // same status and text, so that the answer does not reveal which addresses are registered. An
    // empty password counts as a wrong one, not as a malformed request.
    for (const auto& [email, password] : std::vector<std::pair<std::string, std::string>> {
             { "bia@example.com", "senha-errada" },
             { "bia@example.com", "" },
             { "ninguem@example.com", "senha-certa-1" } })
    {
        auto r = post ("/api/auth/login", { { "email", email }, { "password", password } });
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 401) << email;

        const auto j = parse (r);
        ASSERT_TRUE (j["detail"].is_string()) << r->body;
        EXPECT_EQ (j["detail"], "E-mail ou senha incorretos.");
        EXPECT_FALSE (j.contains ("token"));
    }
}

TEST_F (AccountTest, RegistrationIsRefusedWithAStringDetail)
{
    // This account must exist first, so that the first case below collides with it.
    ASSERT_FALSE (registerAndGetToken ("caio@example.com", "primeira-senha").empty());

    struct Case { Json body; int status; };
    const std::vector<Case> cases = {
        { { { "name", "Caio" }, { "email", " CAIO@example.com " }, { "password", "outra-senha" } }, 409 },
        { { { "name", "Dora" }, { "email", "dora@example.com" }, { "password", "1234567" } }, 422 },
        { { { "name", "Dora" }, { "email", "dora@example.com" }, { "password", "çãéíóú" } }, 422 },   // 6 letters in 12 bytes
        { { { "name", "Dora" }, { "email", "dora.example.com" }, { "password", "senha-boa-1" } }, 422 },
        { { { "name", "   " }, { "email", "dora@example.com" }, { "password", "senha-boa-1" } }, 422 },
        { { { "name", "Dora" }, { "email", 42 }, { "password", "senha-boa-1" } }, 422 },
        { { { "name", "Dora" }, { "password", "senha-boa-1" } }, 422 },
    };

    for (const auto& c : cases)
    {
        auto r = post ("/api/auth/register", c.body);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, c.status) << c.body.dump();
        EXPECT_TRUE (parse (r)["detail"].is_string()) << r->body;
    }

    // Not JSON at all.
    auto r = client().Post ("/api/auth/register", "{name: ", "application/json");
    ASSERT_TRUE (r);
    // The exact error code is left open for unreadable input; only the string detail is required.
    EXPECT_GE (r->status, 400);
    EXPECT_TRUE (parse (r)["detail"].is_string());

    // An eight-letter password with accents is long enough.
    EXPECT_FALSE (registerAndGetToken ("eva@example.com", "çãéíóúâê").empty());
}

TEST_F (AccountTest, UnknownOrMissingTokenOnMeGives401WithADetail)
{
    const auto token = registerAndGetToken();
    ASSERT_FALSE (token.empty());

    // Changing one character gives a token of the same length and form that is certain to differ:
    // a leading a becomes b, anything else becomes a.
    std::string otherToken = token;
    otherToken[0] = otherToken[0] == 'a' ? 'b' : 'a';

    // The empty entry sends no header at all. The others cover a scheme without a token, unknown
    // tokens, the wrong scheme, a valid token with one character added, which a prefix comparison
    // would accept, and the token without a scheme.
    for (const auto& header : std::vector<std::string> { "", "Bearer ", "Bearer " + otherToken, "Bearer x",
                                                         "Basic " + token, "Bearer " + token + "0", token })
    {
        httplib::Headers headers;

        if (! header.empty())
            headers.emplace ("Authorization", header);

        auto r = client().Get ("/api/me", headers);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 401) << "Authorization: " << header;
        EXPECT_TRUE (parse (r)["detail"].is_string());
    }

    // The scheme is not case-sensitive.
    EXPECT_EQ (client().Get ("/api/me", { { "Authorization", "bearer " + token } })->status, 200);
}

TEST_F (AccountTest, TheDatabaseHoldsNeitherPasswordsNorTokensInTheClear)
{
    // Both accounts share this password on purpose; the comparison of hashes at the end depends on
    // it.
    const std::string password = "uma-senha-bem-clara";
    const auto tokenA = registerAndGetToken ("f1@example.com", password);
    const auto tokenB = registerAndGetToken ("f2@example.com", password);
    ASSERT_FALSE (tokenA.empty());
    ASSERT_FALSE (tokenB.empty());
    // The service is stopped before its database is read, so that nothing is writing to the file
    // meanwhile.
    server->stop();

    const auto db = readFile (data / "accounts.sqlite");
    ASSERT_FALSE (db.empty());
    // Searches the raw bytes of the file, so a clear copy would be found in whichever table or
    // column it sat.
    EXPECT_EQ (db.find (password), std::string::npos);
    EXPECT_EQ (db.find (tokenA), std::string::npos);
    EXPECT_EQ (db.find (tokenB), std::string::npos);

    // Salted: the same password leaves two different hashes.
    std::vector<std::string> hashes;

    // Collects a stretch of fixed length from every place where the marker occurs; at + 1 moves
    // the search past the match just found.
    for (size_t at = db.find ("scrypt$"); at != std::string::npos; at = db.find ("scrypt$", at + 1))
        hashes.push_back (db.substr (at, 111));

    // One hash for each account. With any other number the comparison below would not be between
    // the two accounts.
    ASSERT_EQ (hashes.size(), 2u);
    EXPECT_NE (hashes[0], hashes[1]);
}

TEST_F (AccountTest, AccountsAndTokensSurviveARestart)
{
    const auto token = registerAndGetToken ("g@example.com", "senha-que-fica");
    ASSERT_FALSE (token.empty());

    // Starts the service again on the same data folder, so the token and the password have to come
    // from disk and not from memory.
    startService();
    EXPECT_EQ (get ("/api/me", token)->status, 200);
    EXPECT_EQ (post ("/api/auth/login", { { "email", "g@example.com" }, { "password", "senha-que-fica" } })->status, 200);
}

TEST_F (AccountTest, TheDemoAccountComesFromItsDataFileWithItsAdminFlag)
{
    // The password in the file changes: the account follows the file on the next start.
    writeFile (data / "demo-account.json", R"({"name": "Demo", "email": "Demo@Example.com", "password": "senha-demo-1", "admin": true})");
    // This first start creates the account with the old password. The file is then rewritten with
    // the address in lower case, which must still mean the same account.
    startService();
    writeFile (data / "demo-account.json", R"({"name": "Demo", "email": "demo@example.com", "password": "senha-demo-2", "admin": true})");
    startService();

    // The old password must stop working, which shows that the account was updated and did not
    // merely gain a second password.
    EXPECT_EQ (post ("/api/auth/login", { { "email", "demo@example.com" }, { "password", "senha-demo-1" } })->status, 401);

    auto r = post ("/api/auth/login", { { "email", "demo@example.com" }, { "password", "senha-demo-2" } });
    ASSERT_EQ (r->status, 200) << r->body;
    EXPECT_EQ (parse (r)["user"]["admin"], true);

    const auto token = parse (r)["token"].get<std::string>();
    EXPECT_EQ (parse (get ("/api/me", token))["user"]["admin"], true);

    // A registration never makes an administrator, whatever the body asks for.
    auto reg = post ("/api/auth/register", { { "name", "Eu" }, { "email", "eu@example.com" }, { "password", "senha-boa-1" }, { "admin", true } });
    ASSERT_EQ (reg->status, 200);
    EXPECT_EQ (parse (reg)["user"]["admin"], false);
}

TEST_F (AccountTest, AMalformedDemoAccountFileStopsTheStart)
{
    // Ends the fixture's own service first, so that two servers do not share the data folder.
    server.reset();
    // "curta" has five letters, fewer than the eight that a registration asks for.
    writeFile (data / "demo-account.json", R"({"name": "Demo", "email": "demo@example.com", "password": "curta"})");

    Options o;
    o.dataDir = data.path();
    // A separate Server is used so that the test can see start() fail and read its error.
    Server s (o);
    EXPECT_FALSE (s.start());
    // The message has to name the file, so that whoever starts the service knows what to correct.
    EXPECT_NE (s.lastError().find ("demo-account.json"), std::string::npos) << s.lastError();
}

} // namespace storeservice::test
