/*
 * Turns settings.json into a Record and back, seals the token for storage, and keeps the live
 * settings with a locked copy for other threads. Loading runs from file text through parse() into
 * the Settings fields and the Session; save() gathers both into a Record again and replaces the
 * file. Setters change memory only, and those for values that jobs use also call publish(), so a
 * change lasts beyond this run only once save() has succeeded.
 */
#include "store/Settings.h"
#include "store/ActivityLog.h"
#include "store/ApiClient.h"
#include "store/DataFolders.h"
#include "store/DurableFiles.h"
#include "store/OutsideFiles.h"
#include "store/Session.h"
#include "store/Text.h"
#include "platform/Platform.h"
#include "base/TextDecoding.h"

namespace settings
{
    juce::File file()
    {
        return userDataFolder().getChildFile ("settings.json");
    }

    // Starts from a Record full of defaults, which is returned as it is when the text holds no
    // JSON object.
    Record parse (const juce::String& fileText)
    {
        Record record;
        // Must outlive the raw object pointer below, which the take lambda also uses.
        auto json = parseUntrustedJson (fileText);
        auto* object = json.getDynamicObject();

        if (object == nullptr)
            return record;

        // The fallback stands in only for an absent key. A key that is present is converted as it
        // is: "keepBackup": 0 reads as false, and "server": "" as an empty server.
        auto take = [object] (const char* key, juce::var fallback)
        {
            return object->hasProperty (key) ? object->getProperty (key) : fallback;
        };

        record.server      = take ("server", record.server).toString();
        record.email       = take ("email", {}).toString();
        record.name        = take ("name", {}).toString();
        record.storedToken = take ("token", {}).toString();
        record.keepBackup  = (bool) take ("keepBackup", true);
        record.vst3Dir     = take ("vst3Dir", {}).toString();
        record.storeRoot   = take ("storeRoot", {}).toString();
        record.notifyJobs  = (bool) take ("notifyJobs", true);
        record.pluginFormats = take ("pluginFormats", record.pluginFormats).toString();
        record.declinedVersions = DeclinedVersions::fromJson (take ("declinedVersions", {}));
        return record;
    }

    juce::String serialise (const Record& record)
    {
        // Held by a raw pointer until the var in the return statement takes ownership, so an early
        // return in between would leak it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("server", record.server);
        object->setProperty ("email", record.email);
        object->setProperty ("name", record.name);
        object->setProperty ("token", record.storedToken);
        object->setProperty ("keepBackup", record.keepBackup);
        object->setProperty ("vst3Dir", record.vst3Dir);

        // Written only when named, so a file without it reads back as it was.
        if (record.storeRoot.isNotEmpty())
            object->setProperty ("storeRoot", record.storeRoot);
        object->setProperty ("notifyJobs", record.notifyJobs);
        object->setProperty ("pluginFormats", record.pluginFormats);

        // A key older clients do not know, written only when something is declined.
        if (! record.declinedVersions.isEmpty())
            object->setProperty ("declinedVersions", record.declinedVersions.toJson());
        return juce::JSON::toString (juce::var (object), false, 15);
    }

    // An empty result for a token that is not empty means the sealing failed; save() relies on
    // this to tell a failure from being signed out.
    juce::String protectToken (const juce::String& token)
    {
        if (token.isEmpty())
            return {};

        // The size is in UTF-8 bytes without a terminating zero: "é" is one character but two
        // bytes.
        juce::MemoryBlock plain (token.toRawUTF8(), token.getNumBytesAsUTF8());
        juce::MemoryBlock sealed;
        auto result = platform::protect (plain, sealed);
        // Wiped before the result is looked at, so the plain bytes are cleared on failure as well.
        plain.fillWith (0);

        return result.wasOk() ? sealed.toBase64Encoding() : juce::String();
    }

    // Each failure ends in an empty token, which load() hands to the session as signed out.
    juce::String unprotectToken (const juce::String& stored)
    {
        if (stored.isEmpty())
            return {};

        juce::MemoryBlock sealed;

        // JUCE's format needs the byte count and the full stop in front; ordinary base-64 without
        // them is refused.
        if (! sealed.fromBase64Encoding (stored))
            return {};

        juce::MemoryBlock plain;

        if (platform::unprotect (sealed, plain).failed())
            return {};

        auto token = textFromBytes (plain.getData(), plain.getSize());
        // Only after the text has been decoded from these bytes.
        plain.fillWith (0);
        return token;
    }
}

namespace engine
{
    // The session is kept by reference and must outlive this object. Loading happens in the body,
    // when the lock and the shared copy already exist, because the session's setters notify their
    // owner, which may call sessionChanged() while load() is still running.
    Settings::Settings (Session& sessionToKeep, bool shouldSave)
        : session (sessionToKeep), saveEnabled (shouldSave)
    {
        load();
    }

    void Settings::setVst3Dir (const juce::File& newFolder)
    {
        vst3Dir = newFolder;
        publish();
    }

    void Settings::setKeepBackup (bool shouldKeep)
    {
        keepBackup = shouldKeep;
        publish();
    }

    void Settings::setStoreRoot (const juce::String& rootFile)
    {
        storeRoot = rootFile;
        publish();
    }

    // Asked of the platform on each call and not kept in settings.json; publish() uses the same
    // source, so jobs see the same folder.
    juce::File Settings::getLv2Dir() const
    {
        return platform::defaultLv2Folder();
    }

    void Settings::setPluginFormats (PluginFormats formats)
    {
        pluginFormats = formats;
        publish();
    }

    // Not written to settings.json. The trust is shared and const, so a job holding an earlier
    // copy keeps the old one alive and unchanged.
    void Settings::setTrust (std::shared_ptr<const StoreTrust> newTrust)
    {
        trust = std::move (newTrust);
        publish();
    }

    // The values stand in the order of WorkerSettings' members, so a new member there has to be
    // matched here. The copy is built before the lock is taken, which keeps the locked part down
    // to one move.
    void Settings::publish()
    {
        WorkerSettings copy { session.getServer(), session.getToken(), vst3Dir, keepBackup, storeRoot, trust,
                              platform::defaultLv2Folder(), pluginFormats };
        const juce::ScopedLock sl (lock);
        shared = std::move (copy);
    }

    WorkerSettings Settings::workerCopy() const
    {
        const juce::ScopedLock sl (lock);
        return shared;
    }

    // The admin flag is not in the file: it stays false until a sign-in or checkSession() brings
    // it from the server.
    void Settings::load()
    {
        auto record = settings::parse (readOutsideText (settings::file(), outsideCaps::settings));

        session.setServer (record.server);
        session.setEmail (record.email);
        session.setName (record.name);
        session.setToken (settings::unprotectToken (record.storedToken));
        keepBackup = record.keepBackup;
        storeRoot = record.storeRoot;
        notifyJobs = record.notifyJobs;
        pluginFormats = pluginFormats::fromKey (record.pluginFormats);
        declinedVersions = record.declinedVersions;
        // A relative path has no meaning for a folder other programs share; read it as unset.
        vst3Dir = juce::File::isAbsolutePath (record.vst3Dir) ? juce::File (record.vst3Dir)
                                                              : platform::defaultVst3Folder();
        // The fields above were set directly, without the setters, so the worker's copy is
        // refreshed here once they are all in place.
        publish();
    }

    juce::Result Settings::save() const
    {
        if (! saveEnabled)
            return juce::Result::ok();

        settings::Record record;
        record.server = session.getServer();
        record.email = session.getEmail();
        record.name = session.getName();
        record.storedToken = settings::protectToken (session.getToken());
        record.keepBackup = keepBackup;
        // The folder in use is written even when it came from the default, so later starts read it
        // as a named folder.
        record.vst3Dir = vst3Dir.getFullPathName();
        record.storeRoot = storeRoot;
        record.notifyJobs = notifyJobs;
        record.pluginFormats = pluginFormats::key (pluginFormats);
        record.declinedVersions = declinedVersions;

        // A hidden temporary file, on the disk before it replaces the old one: a power cut
        // leaves one whole settings file or the other.
        if (! replaceFileDurably (settings::file(), withCrLf (settings::serialise (record))))
            return juce::Result::fail (utf8 ("Não foi possível gravar ") + settings::file().getFullPathName()
                                       + utf8 (". As mudanças valem só até o Vessa fechar."));

        // The rest is saved; the session is not, so the next start asks for the password again.
        if (session.isSignedIn() && record.storedToken.isEmpty())
            return juce::Result::fail (utf8 ("Não foi possível proteger a sessão com a chave em ")
                                       + platform::tokenKeyFile().getFullPathName()
                                       + utf8 (". Na próxima vez será preciso entrar de novo."));

        return juce::Result::ok();
    }
}
