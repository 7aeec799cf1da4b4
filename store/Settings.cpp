#include "store/Settings.h"
#include "store/ApiClient.h"
#include "store/DataFolders.h"
#include "platform/Platform.h"
#include "base/TextDecoding.h"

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
        record.storeRoot   = take ("storeRoot", {}).toString();
        record.notifyJobs  = (bool) take ("notifyJobs", true);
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

        // Written only when named, so a file without it reads back as it was.
        if (record.storeRoot.isNotEmpty())
            object->setProperty ("storeRoot", record.storeRoot);
        object->setProperty ("notifyJobs", record.notifyJobs);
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
