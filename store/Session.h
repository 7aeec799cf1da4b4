#pragma once

#include <juce_core/juce_core.h>

#include "store/BackgroundTasks.h"

#include <functional>

namespace engine
{
    /** The account session: the server it belongs to, who is signed in and the token,
        with sign-in, account creation, the session check and sign-out. A token belongs
        to the server that issued it, so moving to another server drops it.

        Message thread only. Requests run on the owner's background tasks; their
        answers come back on the message thread and are dropped when this object has
        gone meanwhile, or when the session they were about has changed. */
    class Session
    {
    public:
        /** What the session tells the object that owns it. Message thread. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** The server or the token changed: copies taken for other threads follow. */
            virtual void sessionChanged() = 0;

            /** The session is to be written to disk with the other settings. */
            virtual void saveSession() = 0;

            /** A sign-in or account creation succeeded and was saved. */
            virtual void signedIn() = 0;

            /** Anything the screens show of the session changed. */
            virtual void sessionShown() = 0;

            /** The one way to tell the user something outside the screens. */
            virtual void sessionError (const juce::String& title, const juce::String& message) = 0;
        };

        using Completion = std::function<void (const juce::String& error)>;

        Session (Owner& owner, BackgroundTasks& tasks);
        ~Session();

        const juce::String& getServer() const noexcept  { return server; }
        const juce::String& getEmail() const noexcept   { return email; }
        const juce::String& getName() const noexcept    { return name; }
        const juce::String& getToken() const noexcept   { return token; }
        bool isAdmin() const noexcept                   { return admin; }
        bool isSignedIn() const noexcept                { return token.isNotEmpty(); }

        void setServer (const juce::String& newServer);
        void setEmail (const juce::String& newEmail)    { email = newEmail; }
        void setName (const juce::String& newName)      { name = newName; }
        void setToken (const juce::String& newToken);
        void setAdmin (bool isAdministrator)            { admin = isAdministrator; }

        /** Moves the session to this server. Another server than the current one drops
            the token (it is not saved here). True when the server changed. */
        bool changeServer (const juce::String& newServer);

        void login (const juce::String& emailTyped, const juce::String& password, Completion onDone);
        void createAccount (const juce::String& nameTyped, const juce::String& emailTyped,
                            const juce::String& password, Completion onDone);

        /** Asks the server whether the stored token still holds; a 401 signs out. */
        void checkSession();

        void signOut();

    private:
        void applyAccountAnswer (const juce::var& json, const juce::String& emailTrimmed);

        Owner& owner;
        BackgroundTasks& tasks;

        juce::String server, email, name, token;
        bool admin = false;

        // Made once on the message thread; copies are safe on any thread, get() only on the message thread.
        juce::WeakReference<Session> weakThis;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Session)
        JUCE_DECLARE_NON_COPYABLE (Session)
    };
}
