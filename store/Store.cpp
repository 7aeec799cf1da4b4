#include "store/Store.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/DurableFiles.h"
#include "store/PackageInstall.h"
#include "store/Settings.h"
#include "base/TextDecoding.h"
#include "store/Text.h"
#include "store/Download.h"
#include "platform/Platform.h"

Store::Store()
    : juce::Thread ("ZelvorVessaFila")
{
    weakThis = this;
    removeOldCaches();
    loadSettings();

    {
        // While another client runs a job, the bundle it set aside is its own business.
        platform::ExclusiveLock jobs (jobLockFile());

        // A client stopped in the middle of an update must not leave the plug-in missing.
        if (jobs.tryAcquire())
            recoverInterruptedInstalls (vst3Dir);
    }

    // What a client that ended mid-job left; a running job holds its own.
    removeAbandonedStaging (vst3Dir);
    removeAbandonedPartFiles (downloadsFolder());
    startThread();
}

Store::~Store()
{
    {
        const juce::ScopedLock sl (lock);
        queue.clear();
    }

    signalThreadShouldExit();
    wakeEvent.signal();

    // Sign-in, catalogue, banner and self-update threads end first: they use this
    // Store, and the process must not end while one still runs.
    background.stopAndWait();

    // A job still running after this is abandoned where it stands.
    stopThread (8000);
}

//==============================================================================
void Store::setVst3Dir (const juce::File& newFolder)
{
    vst3Dir = newFolder;
    publishWorkerSettings();
}

void Store::setKeepBackup (bool shouldKeep)
{
    keepBackup = shouldKeep;
    publishWorkerSettings();
}

void Store::publishWorkerSettings()
{
    WorkerSettings copy { session.getServer(), session.getToken(), vst3Dir, keepBackup };
    const juce::ScopedLock sl (lock);
    sharedSettings = std::move (copy);
}

WorkerSettings Store::workerSettings() const
{
    const juce::ScopedLock sl (lock);
    return sharedSettings;
}

//==============================================================================
void Store::loadSettings()
{
    auto record = settings::parse (loadTextFile (settings::file()));

    session.setServer (record.server);
    session.setEmail (record.email);
    session.setName (record.name);
    session.setToken (settings::unprotectToken (record.storedToken));
    keepBackup = record.keepBackup;
    // A relative path has no meaning for a folder other programs share; read it as unset.
    vst3Dir = juce::File::isAbsolutePath (record.vst3Dir) ? juce::File (record.vst3Dir)
                                                          : platform::defaultVst3Folder();
    publishWorkerSettings();
}

juce::Result Store::saveSettings()
{
    if (! saveEnabled)
        return juce::Result::ok();

    settings::Record record;
    record.server = session.getServer();
    record.email = session.getEmail();
    record.name = session.getName();
    record.storedToken = settings::protectToken (session.getToken());
    record.keepBackup = keepBackup;
    record.vst3Dir = vst3Dir.getFullPathName();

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

//==============================================================================
void Store::saveSession()
{
    // The session or its change holds only until the client closes: the log and the user learn it.
    if (auto saved = saveSettings(); saved.failed())
    {
        appendLog (utf8 ("configurações: ") + saved.getErrorMessage());
        sessionError (utf8 (settings::notSavedTitle), saved.getErrorMessage());
    }
}

//==============================================================================
void Store::signedIn()
{
    // The refresh notifies when it starts one; a refresh already running would
    // notify only when it ends, so the screen switch is announced here too.
    refreshCatalogue();
    sendChangeMessage();
}

void Store::sessionError (const juce::String& title, const juce::String& message)
{
    if (onError != nullptr)
        onError (title, message);
}

juce::Result Store::downloadClient (const juce::String& slug, juce::File& destination)
{
    // The download stops early once the worker is asked to exit. Its progress is its
    // own: the running job's progress fields stay the job's.
    juce::String version;
    return downloadPackage (slug, destination, version, nullptr, [] (float, const juce::String&) {});
}

void Store::selfUpdateFailed (const juce::String& title, const juce::String& message)
{
    if (onError != nullptr)
        onError (title, message);
}

void Store::selfUpdateStarted()
{
    if (onQuitRequested != nullptr)
        onQuitRequested();
}

//==============================================================================
void Store::notifyChange (juce::uint32 kinds)
{
    pendingChanges.fetch_or (kinds);
    juce::ChangeBroadcaster::sendChangeMessage();
}

juce::StringArray Store::takeArrivedBanners()
{
    juce::StringArray taken;
    taken.swapWith (arrivedBanners);
    return taken;
}

//==============================================================================
Product* Store::findProduct (const juce::String& slug)
{
    // The list is a public member that callers may replace or edit: an entry of the
    // index counts only while it still names the product it points at.
    if (indexedData != products.data() || indexedSize != products.size())
        rebuildSlugIndex();

    if (auto it = slugIndex.find (slug); it != slugIndex.end())
    {
        if (it->second < products.size() && products[it->second].slug == slug)
            return &products[it->second];
    }

    // A slug the index does not know, or knows wrongly: a list edited in place would
    // hide it from the index, so one pass decides, and a find means the index is stale.
    for (auto& p : products)
    {
        if (p.slug == slug)
        {
            rebuildSlugIndex();
            return &p;
        }
    }

    return nullptr;
}

void Store::rebuildSlugIndex()
{
    slugIndex.clear();
    slugIndex.reserve (products.size());

    // emplace keeps the first of equal slugs, as a search from the front finds it.
    for (size_t i = 0; i < products.size(); ++i)
        slugIndex.emplace (products[i].slug, i);

    indexedData = products.data();
    indexedSize = products.size();
}

const Product* Store::findProduct (const juce::String& slug) const
{
    return const_cast<Store*> (this)->findProduct (slug);
}

int Store::installedCount() const
{
    return (int) std::count_if (products.begin(), products.end(), [] (const Product& p) { return p.installed; });
}

int Store::countUpdates() const
{
    return (int) std::count_if (products.begin(), products.end(), [] (const Product& p) { return p.hasUpdate(); });
}

bool Store::isBusy() const
{
    const juce::ScopedLock sl (lock);
    return busy || ! queue.empty();
}

int Store::pendingCount() const
{
    const juce::ScopedLock sl (lock);
    return (int) queue.size() + (busy ? 1 : 0);
}
