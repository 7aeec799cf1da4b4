#include "store/Settings.h"
#include "store/ApiClient.h"
#include "store/DataFolders.h"
#include "store/ActivityLog.h"
#include "store/DurableFiles.h"
#include "store/Store.h"
#include "platform/Platform.h"
#include "store/TextDecoding.h"

namespace settings
{
    juce::File file()
    {
        return userDataFolder().getChildFile ("settings.json");
    }

    Record parse (const juce::String& fileText)
    {
        Record record;
        auto json = parseUntrustedJson (fileText);
        auto* object = json.getDynamicObject();

        if (object == nullptr)
            return record;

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
        return record;
    }

    juce::String serialise (const Record& record)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("server", record.server);
        object->setProperty ("email", record.email);
        object->setProperty ("name", record.name);
        object->setProperty ("token", record.storedToken);
        object->setProperty ("keepBackup", record.keepBackup);
        object->setProperty ("vst3Dir", record.vst3Dir);
        return juce::JSON::toString (juce::var (object), false, 15);
    }

    juce::String protectToken (const juce::String& token)
    {
        if (token.isEmpty())
            return {};

        juce::MemoryBlock plain (token.toRawUTF8(), token.getNumBytesAsUTF8());
        juce::MemoryBlock sealed;
        auto result = platform::protect (plain, sealed);
        plain.fillWith (0);

        return result.wasOk() ? sealed.toBase64Encoding() : juce::String();
    }

    juce::String unprotectToken (const juce::String& stored)
    {
        if (stored.isEmpty())
            return {};

        juce::MemoryBlock sealed;

        if (! sealed.fromBase64Encoding (stored))
            return {};

        juce::MemoryBlock plain;

        if (platform::unprotect (sealed, plain).failed())
            return {};

        auto token = textFromBytes (plain.getData(), plain.getSize());
        plain.fillWith (0);
        return token;
    }
}

//==============================================================================
void Store::loadSettings()
{
    auto record = settings::parse (loadTextFile (settings::file()));

    server = record.server;
    email = record.email;
    name = record.name;
    token = settings::unprotectToken (record.storedToken);
    keepBackup = record.keepBackup;
    // A relative path has no meaning for a folder other programs share; read it as unset.
    vst3Dir = juce::File::isAbsolutePath (record.vst3Dir) ? juce::File (record.vst3Dir)
                                                          : platform::defaultVst3Folder();
    publishWorkerSettings();
}

void Store::saveSettings()
{
    if (! saveEnabled)
        return;

    settings::Record record;
    record.server = server;
    record.email = email;
    record.name = name;
    record.storedToken = settings::protectToken (token);
    record.keepBackup = keepBackup;
    record.vst3Dir = vst3Dir.getFullPathName();

    // A hidden temporary file, on the disk before it replaces the old one: a power cut
    // leaves one whole settings file or the other.
    replaceFileDurably (settings::file(), withCrLf (settings::serialise (record)));
}
