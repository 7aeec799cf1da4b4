#include "IntegrationSupport.h"

#include "common/TestSupport.h"
#include "store/DataFolders.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using integration::LocalService;
using storeservice::Fault;
using testing_support::pumpUntil;

namespace
{
    /** Counts the Store's change notifications. */
    struct Notifications : juce::ChangeListener
    {
        // JUCE merges change messages that are sent close together into one callback, so the tests
        // ask for a count above zero and not for an exact number.
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    class Session : public ::testing::Test
    {
    protected:
        Session()
        {
            store = std::make_unique<Store>();
            store->getSession().setServer (service.base());
            store->addChangeListener (&notifications);
            store->setErrorHandler ([this] (const juce::String& title, const juce::String& message) {
                errors.add (title + " | " + message);
            });
        }

        ~Session() override
        {
            // The pointer is null when a test has destroyed the Store itself; such a test must
            // remove the listener first.
            if (store != nullptr)
                store->removeChangeListener (&notifications);
        }

        /** Runs a sign-in or account creation and waits for its one callback. */
        juce::String await (std::function<void (engine::Session::Completion)> start)
        {
            int calls = 0;
            juce::String result;
            start ([&] (const juce::String& error) { ++calls; result = error; });
            EXPECT_TRUE (pumpUntil ([&] { return calls > 0; }));
            EXPECT_TRUE (testing_support::waitUntilIdle (*store));
            EXPECT_EQ (calls, 1);
            return result;
        }

        juce::String login (const juce::String& email, const juce::String& password)
        {
            return await ([&] (engine::Session::Completion done) { store->getSession().login (email, password, std::move (done)); });
        }

        /** Starts the session check and waits until its answer was handled. */
        void checkSessionAndWait()
        {
            const auto before = service.requestsTo ("/api/me").size();
            store->getSession().checkSession();
            EXPECT_TRUE (testing_support::waitUntilIdle (*store));
            EXPECT_GT (service.requestsTo ("/api/me").size(), before);
        }

        // Reads the file afresh, so a test can tell what was saved from what the Store only holds
        // in memory.
        settings::Record savedSettings() const
        {
            return settings::parse (settings::file().loadFileAsString());
        }

        // A log that does not exist reads as empty text, so checks that an entry is absent hold in
        // that case too.
        juce::String logText() const
        {
            return sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
        }

        // Members are built in this order and destroyed in reverse: the home exists before the
        // constructor body creates the Store, and the Store goes before the listener, the service
        // and the home.
        testing_support::ScopedTestHome home;
        LocalService service;
        Notifications notifications;
        std::unique_ptr<Store> store;
        juce::StringArray errors;
    };

    juce::var parsedBody (const storeservice::RecordedRequest& r)
    {
        return juce::JSON::parse (juce::String::fromUTF8 (r.body.data(), (int) r.body.size()));
    }
}

TEST_F (Session, SignInSendsTheEmailTrimmedAndStoresItLowerCased)
{
    const auto password = utf8 ("  senha com espaço ");
    const auto token = service.registerAccount ("Ana Lima", "ana@example.com", password);
    service.server().clearRequests();

    EXPECT_EQ (login ("  Ana@Example.COM \t", password), "");

    const auto sent = service.requestsTo ("/api/auth/login");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_TRUE (juce::String (sent[0].body).startsWith ("{\"email\": \"Ana@Example.COM\", \"password\": "));
    EXPECT_EQ (parsedBody (sent[0])["password"].toString(), password);

    EXPECT_EQ (store->getSession().getEmail(), "ana@example.com");
    EXPECT_EQ (store->getSession().getName(), "Ana Lima");
    EXPECT_TRUE (store->getSession().getToken().isNotEmpty());
    EXPECT_NE (store->getSession().getToken(), token); // a fresh token for this sign-in
    EXPECT_FALSE (store->getSession().isAdmin());
    EXPECT_GT (notifications.count, 0);

    const auto saved = savedSettings();
    EXPECT_EQ (saved.email, "ana@example.com");
    EXPECT_EQ (saved.name, "Ana Lima");
    EXPECT_EQ (settings::unprotectToken (saved.storedToken), store->getSession().getToken());

    EXPECT_TRUE (logText().contains ("  login ana@example.com\r\n"));
}

TEST_F (Session, FailedSignInShowsTheReasonAndChangesNothing)
{
    service.registerAccount ("Ana", "ana@example.com", "correct horse");
    store->getSession().setEmail ("antes@example.com");
    store->getSession().setName ("Antes");

    struct Row
    {
        const char* what;
        std::optional<Fault> fault;
        juce::String expected;
    };

    const auto detail = requestJson (service.url ("/api/auth/login"),
                                     "{\"email\": \"ana@example.com\", \"password\": \"wrong horse\"}", {})
                            .error;
    ASSERT_TRUE (detail.isNotEmpty());

    const Row rows[] = {
        { "wrong password", std::nullopt, detail },
        { "server error", Fault::withStatus (503), "Erro do servidor (503)" },
        { "no connection", Fault::dropped (0), utf8 ("Sem conexão com o servidor. Verifique a internet.") },
    };

    for (auto& row : rows)
    {
        service.server().clearFaults();

        if (row.fault)
            service.server().setFault ("/api/auth/login", *row.fault);

        EXPECT_EQ (login ("ana@example.com", "wrong horse"), row.expected) << row.what;
        EXPECT_EQ (store->getSession().getToken(), "") << row.what;
        EXPECT_EQ (store->getSession().getEmail(), "antes@example.com") << row.what;
        EXPECT_EQ (store->getSession().getName(), "Antes") << row.what;
    }

    EXPECT_FALSE (settings::file().exists());
    // No sign-in entry; the dropped connection has its own line with the reason.
    EXPECT_FALSE (logText().contains ("  login "));
    EXPECT_TRUE (logText().contains (utf8 ("falha de conexão ") + service.url ("/api/auth/login") + ": "));
}

TEST_F (Session, SignInIsNeverSentOnWhereARedirectPoints)
{
    // Another store that would accept the password and hand out its own token.
    LocalService other;
    other.registerAccount ("Ana", "ana@example.com", "correct horse");
    const auto elsewhere = "http://localhost:" + juce::String (other.server().port()) + "/api/auth/login";
    const auto sameHost = service.url ("/api/auth/login");

    for (auto* target : { &elsewhere, &sameHost })
    {
        for (int status : { 301, 302, 303, 307, 308 })
        {
            service.server().setFault ("/api/auth/login", Fault::redirect (status, target->toStdString()).times (1));

            const auto error = login ("ana@example.com", "correct horse");
            EXPECT_EQ (error, "Erro do servidor (" + juce::String (status) + ")") << status << " to " << *target;
            EXPECT_EQ (store->getSession().getToken(), "") << status << " to " << *target;
        }
    }

    EXPECT_TRUE (other.requestsTo ("/api/auth/login").empty()) << "the password reached another host";
    EXPECT_EQ (service.requestsTo ("/api/auth/login").size(), 10u) << "a POST is never sent again";
}

TEST_F (Session, AccountCreationSendsThreeTrimmedKeysAndWritesNoLogLine)
{
    const auto error = await ([&] (engine::Session::Completion done) {
        store->getSession().createAccount (utf8 ("  Bia Conceição "), " Bia@Example.com ", " pw longa ", std::move (done));
    });

    EXPECT_EQ (error, "");

    const auto sent = service.requestsTo ("/api/auth/register");
    ASSERT_EQ (sent.size(), 1u);
    const auto body = juce::String::fromUTF8 (sent[0].body.data(), (int) sent[0].body.size());
    EXPECT_EQ (body, "{\"name\": \"Bia Concei\\u00e7\\u00e3o\", \"email\": \"Bia@Example.com\", \"password\": \" pw longa \"}");

    EXPECT_TRUE (store->getSession().isSignedIn());
    EXPECT_EQ (store->getSession().getEmail(), "bia@example.com");
    EXPECT_EQ (store->getSession().getName(), utf8 ("Bia Conceição"));
    EXPECT_EQ (savedSettings().email, "bia@example.com");
    EXPECT_FALSE (logText().contains ("login"));

    // The same address again: the service's reason, and the session stays.
    const auto token = store->getSession().getToken();
    const auto again = await ([&] (engine::Session::Completion done) {
        store->getSession().createAccount ("Bia", "bia@example.com", "outra senha", std::move (done));
    });

    EXPECT_TRUE (again.isNotEmpty());
    EXPECT_EQ (store->getSession().getToken(), token);
}

TEST_F (Session, SuccessWithoutTheExpectedObjectLeavesTheUserSignedOut)
{
    store->getSession().setName ("Antes");
    store->getSession().setAdmin (true);
    service.server().setFault ("/api/auth/login", Fault::html (200));

    EXPECT_EQ (login ("Ana@Example.com", "x"), "");
    EXPECT_FALSE (store->getSession().isSignedIn());
    EXPECT_EQ (store->getSession().getName(), "");
    EXPECT_FALSE (store->getSession().isAdmin());
    EXPECT_EQ (store->getSession().getEmail(), "ana@example.com");
}

TEST_F (Session, SessionCheckRefreshesNameAndAdminWithoutSaving)
{
    const auto token = service.registerAccount ("Ana", "ana@example.com", "correct horse");
    store->getSession().setToken (token);
    store->getSession().setEmail ("ana@example.com");
    store->getSession().setName ("Nome antigo");
    ASSERT_TRUE (store->getSettings().save().wasOk());
    notifications.count = 0;

    checkSessionAndWait();

    EXPECT_EQ (store->getSession().getName(), "Ana");
    EXPECT_EQ (store->getSession().getToken(), token);
    EXPECT_GT (notifications.count, 0);
    EXPECT_EQ (savedSettings().name, "Nome antigo");
    EXPECT_TRUE (errors.isEmpty());

    const auto sent = service.requestsTo ("/api/me");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "GET");
    EXPECT_EQ (sent[0].header ("Authorization"), "Bearer " + token.toStdString());
}

TEST_F (Session, SessionCheck401SignsOutAndSaysSo)
{
    store->getSession().setToken ("expired-token");
    store->getSession().setEmail ("ana@example.com");
    store->getSession().setName ("Ana");
    ASSERT_TRUE (store->getSettings().save().wasOk());

    checkSessionAndWait();

    EXPECT_FALSE (store->getSession().isSignedIn());
    EXPECT_EQ (errors, juce::StringArray (utf8 ("Sessão expirada | Entre novamente na sua conta.")));

    const auto saved = savedSettings();
    EXPECT_EQ (saved.storedToken, "");
    EXPECT_EQ (saved.email, "ana@example.com");
    EXPECT_EQ (saved.name, "Ana");
}

TEST_F (Session, OtherSessionCheckFailuresKeepTheStoredSession)
{
    const auto token = service.registerAccount ("Ana", "ana@example.com", "correct horse");

    struct Row
    {
        const char* what;
        Fault fault;
    };
    const Row rows[] = {
        { "503 with a detail", Fault::withDetail (503, "Em manutenção") },
        { "403", Fault::withStatus (403) },
        { "connection dropped", Fault::dropped (0) },
    };

    for (auto& row : rows)
    {
        service.server().setFault ("/api/me", row.fault);
        store->getSession().setToken (token);
        store->getSession().setName ("Guardado");
        store->getSession().setAdmin (false);

        checkSessionAndWait();

        EXPECT_EQ (store->getSession().getToken(), token) << row.what;
        EXPECT_EQ (store->getSession().getName(), "Guardado") << row.what;
        EXPECT_TRUE (errors.isEmpty()) << row.what;
    }

    // Offline altogether.
    store->getSession().setServer ("http://127.0.0.1:" + juce::String (testing_support::closedLocalPort()));
    store->getSession().checkSession();
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));
    EXPECT_EQ (store->getSession().getToken(), token);
    EXPECT_TRUE (errors.isEmpty());
}

// An answer about a token that is no longer the current one must not end the new session.
TEST_F (Session, StaleSessionCheckAnswerIsDropped)
{
    service.registerAccount ("Bia", "bia@example.com", "correct horse");

    for (bool signInAgain : { false, true })
    {
        errors.clear();
        store->getSession().setToken ("expired-token");

        // The check's answer is held until the session has changed, however long that takes.
        const std::string gate = signInAgain ? "me-after-sign-in" : "me-after-sign-out";
        service.server().setFault ("/api/me", Fault::held (gate).times (1));
        store->getSession().checkSession();
        ASSERT_TRUE (pumpUntil ([&] { return service.server().heldAt (gate) > 0; }, 30000));

        if (signInAgain)
        {
            bool done = false;
            store->getSession().login ("bia@example.com", "correct horse", [&] (const juce::String& error) { done = error.isEmpty(); });
            ASSERT_TRUE (pumpUntil ([&] { return done; }, 60000));
        }
        else
        {
            store->getSession().signOut();
        }

        const auto current = store->getSession().getToken();
        service.server().openGate (gate);
        ASSERT_TRUE (testing_support::waitUntilIdle (*store));

        EXPECT_EQ (store->getSession().getToken(), current) << signInAgain;
        EXPECT_EQ (store->getSession().isSignedIn(), signInAgain);
        EXPECT_TRUE (errors.isEmpty()) << signInAgain;
        service.server().clearRequests();
    }
}

TEST_F (Session, SignOutKeepsEmailAndName)
{
    store->getSession().setToken ("some-token");
    store->getSession().setEmail ("ana@example.com");
    store->getSession().setName ("Ana");
    store->getSession().setAdmin (true);
    ASSERT_TRUE (store->getSettings().save().wasOk());
    notifications.count = 0;

    store->getSession().signOut();
    ASSERT_TRUE (testing_support::waitUntilIdle (*store));

    EXPECT_FALSE (store->getSession().isSignedIn());
    EXPECT_FALSE (store->getSession().isAdmin());
    EXPECT_GT (notifications.count, 0);

    const auto saved = savedSettings();
    EXPECT_EQ (saved.storedToken, "");
    EXPECT_EQ (saved.email, "ana@example.com");
    EXPECT_EQ (saved.name, "Ana");
}

TEST_F (Session, ServerValueIsUsedAsGivenWithNoSeparatorAdded)
{
    store->getSession().setServer (service.base() + "/");
    login ("ana@example.com", "x");

    const auto all = service.server().requests();
    ASSERT_FALSE (all.empty());
    EXPECT_EQ (all[0].target, "//api/auth/login");
}

TEST_F (Session, StoreDestroyedWhileASignInIsOpen)
{
    service.registerAccount ("Ana", "ana@example.com", "correct horse");
    service.server().setFault ("/api/auth/login", Fault::held ("login"));

    bool called = false;
    store->getSession().login ("ana@example.com", "correct horse", [&] (const juce::String&) { called = true; });
    ASSERT_TRUE (pumpUntil ([&] { return service.server().heldAt ("login") > 0; }, 30000));

    store->removeChangeListener (&notifications);
    store = nullptr;

    // The answer is let go after the Store is gone; nothing may reach it.
    service.server().openGate ("login");
    ASSERT_TRUE (testing_support::waitForPendingMessages());
    EXPECT_FALSE (called);
}
