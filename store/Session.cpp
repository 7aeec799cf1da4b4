#include "store/Store.h"

// Sign-in, account creation, the session check and sign-out.
void Store::login (const juce::String&, const juce::String&, Completion onDone)
{
    if (onDone != nullptr)
        onDone ("not yet available");
}

void Store::createAccount (const juce::String&, const juce::String&, const juce::String&, Completion onDone)
{
    if (onDone != nullptr)
        onDone ("not yet available");
}

void Store::checkSession() {}

void Store::signOut()
{
    setToken ({});
    admin = false;
    saveSettings();
    sendChangeMessage();
}
