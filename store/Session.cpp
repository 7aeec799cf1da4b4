#include "store/ActivityLog.h"
#include "store/Store.h"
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
        juce::DynamicObject::Ptr object (new juce::DynamicObject());

        for (auto& [key, value] : fields)
            object->setProperty (key, value);

        return juce::JSON::toString (juce::var (object.get()), true);
    }

    /** The session a sign-in or account creation answered with, stored and saved. */
    void applyAccountAnswer (Store& store, const ApiResponse& answer, const juce::String& emailTrimmed)
    {
        const auto& json = answer.json;
        store.setToken (textOf (json["token"]));
        store.setEmail (emailTrimmed.toLowerCase());
        store.setName (textOf (json["user"]["name"]));
        store.setAdmin ((bool) json["user"]["admin"]);
        store.saveSettings();
    }

    void showSignedIn (Store& store)
    {
        // The refresh notifies when it starts one; a refresh already running would
        // notify only when it ends, so the screen switch is announced here too.
        store.refreshCatalogue();
        store.sendChangeMessage();
    }
}

void Store::login (const juce::String& emailTyped, const juce::String& password, Completion onDone)
{
    const auto url = server + "/api/auth/login";
    const auto emailTrimmed = emailTyped.trim();
    const auto body = jsonBody ({ { "email", emailTrimmed }, { "password", password } });

    runInBackground<ApiResponse> ([url, body] (auto& stop) { return requestJson (url, body, {}, stop); },
                                  [emailTrimmed, onDone] (Store& store, ApiResponse answer)
                                  {
                                      if (answer.error.isEmpty())
                                      {
                                          applyAccountAnswer (store, answer, emailTrimmed);
                                          appendLog ("login " + escapeControls (store.getEmail()));
                                          showSignedIn (store);
                                      }

                                      if (onDone != nullptr)
                                          onDone (answer.error);
                                  });
}

void Store::createAccount (const juce::String& nameTyped, const juce::String& emailTyped,
                           const juce::String& password, Completion onDone)
{
    const auto url = server + "/api/auth/register";
    const auto emailTrimmed = emailTyped.trim();
    const auto body = jsonBody ({ { "name", nameTyped.trim() }, { "email", emailTrimmed }, { "password", password } });

    runInBackground<ApiResponse> ([url, body] (auto& stop) { return requestJson (url, body, {}, stop); },
                                  [emailTrimmed, onDone] (Store& store, ApiResponse answer)
                                  {
                                      if (answer.error.isEmpty())
                                      {
                                          applyAccountAnswer (store, answer, emailTrimmed);
                                          showSignedIn (store);
                                      }

                                      if (onDone != nullptr)
                                          onDone (answer.error);
                                  });
}

void Store::checkSession()
{
    if (token.isEmpty())
        return;

    const auto url = server + "/api/me";
    const auto sessionToken = token;

    runInBackground<ApiResponse> ([url, sessionToken] (auto& stop) { return requestJson (url, {}, sessionToken, stop); },
                                  [sessionToken] (Store& store, ApiResponse answer)
                                  {
                                      // Signed out or in again meanwhile: the answer is about a session that is gone.
                                      if (store.getToken() != sessionToken)
                                          return;

                                      if (answer.status == 401)
                                      {
                                          store.signOut();

                                          if (store.onError != nullptr)
                                              store.onError (utf8 ("Sessão expirada"), utf8 ("Entre novamente na sua conta."));

                                          return;
                                      }

                                      // Any other failure keeps the stored session: the user works offline.
                                      if (answer.error.isNotEmpty())
                                          return;

                                      store.setName (textOf (answer.json["user"]["name"]));
                                      store.setAdmin ((bool) answer.json["user"]["admin"]);
                                      store.sendChangeMessage();
                                  });
}

void Store::signOut()
{
    setToken ({});
    admin = false;
    saveSettings();
    sendChangeMessage();
}
