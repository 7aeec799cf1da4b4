#pragma once

#include <juce_core/juce_core.h>

#include "store/DeclinedVersions.h"
#include "store/WorkerSettings.h"

#include <memory>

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
        juce::String pluginFormats = "vst3+lv2"; // which formats an installation puts on the disk (pluginFormats::key)
        DeclinedVersions declinedVersions; // updates the user asked not to be offered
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

namespace engine
{
    class Session;

    /** The user's settings besides the account (the VST3 folder, the backups, the
        store's root file, the job notices), read from settings.json and written there
        with the session, and the copy that jobs and requests take to other threads.

        Message thread, except workerCopy(). What other threads need (the session's
        server and token, the VST3 folder, keep-backup, the root, the trust) changes
        only through setters that also refresh the locked copy workerCopy() hands out. */
    class Settings
    {
    public:
        /** Reads settings.json into these settings and the session. saveEnabled: save()
            writes the file (off for the command-line test runs). */
        Settings (Session& session, bool saveEnabled);

        const juce::File& getVst3Dir() const noexcept { return vst3Dir; }
        bool getKeepBackup() const noexcept { return keepBackup; }

        /** The file of the root the server's signed metadata starts from (--raiz-da-loja);
            empty: the built-in root for the maker's server, none for any other. */
        const juce::String& getStoreRoot() const noexcept { return storeRoot; }

        /** Whether a job that ends while the window is away is told by a desktop notice. */
        bool getNotifyJobs() const noexcept { return notifyJobs; }

        void setVst3Dir (const juce::File& newFolder);
        void setKeepBackup (bool shouldKeep);
        void setStoreRoot (const juce::String& rootFile);
        void setNotifyJobs (bool shouldNotify) noexcept { notifyJobs = shouldNotify; }

        /** The folder LV2 bundles go to: always the platform's, which hosts search first. */
        juce::File getLv2Dir() const;

        /** Which formats an installation of a product with an LV2 bundle puts on the disk. */
        PluginFormats getPluginFormats() const noexcept { return pluginFormats; }
        void setPluginFormats (PluginFormats formats);
        /** The versions the user asked not to be offered (saved with the rest). */
        const DeclinedVersions& getDeclinedVersions() const noexcept { return declinedVersions; }
        void declineVersion (const juce::String& slug, const juce::String& version) { declinedVersions.decline (slug, version); }

        /** Writes settings.json. Fails when the file could not be written (the settings
            then hold only for this run) or when the session could not be protected (the
            rest is written, the session without its token). Always ok while saving is off. */
        [[nodiscard]] juce::Result save() const;

        /** A copy of what a job needs, taken under the lock. Any thread. */
        WorkerSettings workerCopy() const;

        /** The session's server or token changed: the worker's copy follows. */
        void sessionChanged() { publish(); }

        /** What the last refresh made of the server's signed metadata, for the worker's copy. */
        void setTrust (std::shared_ptr<const StoreTrust> newTrust);

    private:
        void load();
        void publish();

        Session& session;
        const bool saveEnabled;
        juce::File vst3Dir;
        bool keepBackup = true;
        juce::String storeRoot;
        bool notifyJobs = true;
        PluginFormats pluginFormats = PluginFormats::vst3AndLv2;
        DeclinedVersions declinedVersions;
        std::shared_ptr<const StoreTrust> trust;

        mutable juce::CriticalSection lock;
        WorkerSettings shared;

        JUCE_DECLARE_NON_COPYABLE (Settings)
    };
}
