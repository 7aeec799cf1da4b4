#pragma once

#include <juce_core/juce_core.h>

/** settings.json: the persisted record behind the Store's settings and session. */
namespace settings
{
    /** The store service used until the user or the command line names another. */
    inline const char* const defaultServer = "https://loja.zelvorlabs.com.br";

    /** The title of the message that says the settings could not be saved (UTF-8). */
    inline const char* const notSavedTitle = "Configurações não salvas";

    /** The keys of settings.json as text, before the token is opened. */
    struct Record
    {
        juce::String server = defaultServer;
        juce::String email;
        juce::String name;
        juce::String storedToken;   // the protected form; empty when signed out
        bool keepBackup = true;
        juce::String vst3Dir;       // empty means the default folder
        juce::String storeRoot;     // the file of the root the server's signed metadata starts from; empty: none named
        bool notifyJobs = true;     // a notice when a job ends while the window is away
    };

    /** Reads the keys from the file's text; anything missing or unreadable takes its default. */
    Record parse (const juce::String& fileText);

    /** The file's text: the keys in order, JUCE's multi-line layout, LF line ends
        (the writer turns them into CR LF). */
    juce::String serialise (const Record& record);

    /** The token's stored form: byte count, a full stop, JUCE's base-64 of the sealed bytes.
        Empty when the token is empty or cannot be protected. */
    juce::String protectToken (const juce::String& token);

    /** The token from its stored form; empty when it cannot be decoded or opened. */
    juce::String unprotectToken (const juce::String& stored);

    /** settings.json in the per-user data folder. */
    juce::File file();
}
