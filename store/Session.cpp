/*
 * Holds who is signed in and to which server, and talks to that server with JSON requests. A
 * request takes copies of its URL, body or token on the message thread and runs on a background
 * task; its answer comes back to a handler that gets the Session through weakThis. Handlers change
 * the fields first and tell the owner afterwards, so the owner can read the new state back through
 * the getters.
 */
#include "store/Session.h"
#include "store/ActivityLog.h"
#include "store/ApiClient.h"
#include "store/Async.h"
#include "store/Text.h"

// Sign-in, account creation, the session check and sign-out.

namespace
{
    /** A value the answer gives as text; objects and lists are no text. */
    juce::String textOf (const juce::var& v)
    {
        return v.isObject() || v.isArray() ? juce::String() : v.toString();
    }

    juce::String jsonBody (std::initializer_list<std::pair<const char*, juce::String>> fields)
    {
        // The Ptr holds a reference from the start, so the object is freed with the last var or
        // Ptr that names it.
        juce::DynamicObject::Ptr object (new juce::DynamicObject());

        for (auto& [key, value] : fields)
            object->setProperty (key, value);

        return juce::JSON::toString (juce::var (object.get()), true);
    }

    /** The answer of a request that could not even start. */
    ApiResponse failedAnswer (const juce::String& why)
    {
        // The handlers take an empty error as success, so the reason passed in must not be empty.
        ApiResponse answer;
        answer.error = why;
        return answer;
    }
}

namespace engine
{
    Session::Session (Owner& sessionOwner, BackgroundTasks& backgroundTasks)
        : owner (sessionOwner), tasks (backgroundTasks)
    {
        weakThis = this;
    }

    Session::~Session() = default;

    // Keeps the token, unlike changeServer(): Settings::load() restores a server and a token that
    // belong together.
    void Session::setServer (const juce::String& newServer)
    {
        server = newServer;
        owner.sessionChanged();
    }

    void Session::setToken (const juce::String& newToken)
    {
        token = newToken;
        owner.sessionChanged();
    }

    bool Session::changeServer (const juce::String& newServer)
    {
        if (newServer == server)
            return false;

        server = newServer;

        // A token belongs to the server that issued it; another server must not see it.
        token = {};
        // Told once, after both fields have changed, so a copy taken now cannot pair the old token
        // with the new server.
        owner.sessionChanged();
        return true;
    }

    /** The session a sign-in or account creation answered with, stored and saved. */
    void Session::applyAccountAnswer (const juce::var& json, const juce::String& emailTrimmed)
    {
        setToken (textOf (json["token"]));
        email = emailTrimmed.toLowerCase();
        // An answer without "user" gives an empty name and no admin rights, since a missing key
        // reads as a void var.
        name = textOf (json["user"]["name"]);
        admin = (bool) json["user"]["admin"];
        owner.saveSession();
    }

    void Session::login (const juce::String& emailTyped, const juce::String& password, Completion onDone)
    {
        const auto url = server + "/api/auth/login";
        const auto emailTrimmed = emailTyped.trim();
        // Only the e-mail is trimmed; spaces in a password may be part of it.
        const auto body = jsonBody ({ { "email", emailTrimmed }, { "password", password } });

        async::runInBackground<ApiResponse, Session> (tasks, weakThis,
            [url, body] (auto& stop) { return requestJson (url, body, {}, stop); },
            [emailTrimmed, onDone] (Session& session, ApiResponse answer)
            {
                if (answer.error.isEmpty())
                {
                    session.applyAccountAnswer (answer.json, emailTrimmed);
                    appendLog ("login " + escapeControls (session.getEmail()));
                    session.owner.signedIn();
                }

                // Runs after the session has been stored, with an empty text on success.
                if (onDone != nullptr)
                    onDone (answer.error);
            },
            failedAnswer);
    }

    // Takes the same path as login() and leaves the user signed in, so no login() has to follow.
    // The name kept is the one the server answers with.
    void Session::createAccount (const juce::String& nameTyped, const juce::String& emailTyped,
                                 const juce::String& password, Completion onDone)
    {
        const auto url = server + "/api/auth/register";
        const auto emailTrimmed = emailTyped.trim();
        const auto body = jsonBody ({ { "name", nameTyped.trim() }, { "email", emailTrimmed }, { "password", password } });

        async::runInBackground<ApiResponse, Session> (tasks, weakThis,
            [url, body] (auto& stop) { return requestJson (url, body, {}, stop); },
            [emailTrimmed, onDone] (Session& session, ApiResponse answer)
            {
                if (answer.error.isEmpty())
                {
                    session.applyAccountAnswer (answer.json, emailTrimmed);
                    session.owner.signedIn();
                }

                if (onDone != nullptr)
                    onDone (answer.error);
            },
            failedAnswer);
    }

    void Session::checkSession()
    {
        if (token.isEmpty())
            return;

        const auto url = server + "/api/me";
        // One copy serves the request and the later comparison: after a sign-out the token is
        // empty, differs from this copy, and the late answer is dropped.
        const auto sessionToken = token;

        async::runInBackground<ApiResponse, Session> (tasks, weakThis,
            [url, sessionToken] (auto& stop) { return requestJson (url, {}, sessionToken, stop); },
            [sessionToken] (Session& session, ApiResponse answer)
            {
                // Signed out or in again meanwhile: the answer is about a session that is gone.
                if (session.getToken() != sessionToken)
                    return;

                // Tested before the general error, which would return early and keep a token the
                // server has refused.
                if (answer.status == 401)
                {
                    session.signOut();
                    session.owner.sessionError (utf8 ("Sessão expirada"), utf8 ("Entre novamente na sua conta."));
                    return;
                }

                // Any other failure keeps the stored session: the user works offline.
                if (answer.error.isNotEmpty())
                    return;

                session.name = textOf (answer.json["user"]["name"]);
                session.admin = (bool) answer.json["user"]["admin"];
                session.owner.sessionShown();
            },
            failedAnswer);
    }

    // Works without a request to the server. The e-mail and name stay; saving comes after the
    // token is cleared, so the file loses it too.
    void Session::signOut()
    {
        setToken ({});
        admin = false;
        owner.saveSession();
        owner.sessionShown();
    }
}
