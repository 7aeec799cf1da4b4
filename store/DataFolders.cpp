#include "store/DataFolders.h"
#include "store/Text.h"
#include "platform/Platform.h"

// The folders are asked for anew on every call and never fail visibly:
// a folder that cannot be created is simply returned, and the read or
// write in it that follows fails and reports as its caller does.
juce::File userDataFolder()
{
    auto folder = platform::userConfigHome().getChildFile (identity::applicationName);
    (void) platform::createFolder (folder, platform::FolderAccess::ownerOnly);
    return folder;
}

juce::File sharedDataFolder()
{
    auto folder = platform::userDataHome().getChildFile (identity::applicationName);
    (void) platform::createFolder (folder, platform::FolderAccess::everyone);
    return folder;
}

juce::File cacheFolder()
{
    auto folder = platform::userCacheHome().getChildFile (identity::applicationName);
    (void) platform::createFolder (folder, platform::FolderAccess::ownerOnly);
    return folder;
}

void removeOldCaches()
{
    const auto old = platform::userDataHome().getChildFile (identity::applicationName);

    // Where the system keeps the caches in that same folder (Windows), they are current.
    if (! old.isDirectory() || old == platform::userCacheHome().getChildFile (identity::applicationName))
        return;

    // Only plain files and folders: a link here was not made by this program,
    // and deleting through it could reach anything.
    for (auto* name : { "catalogo.json", "cache", "downloads" })
    {
        const auto item = old.getChildFile (name);

        if (item.isSymbolicLink())
            continue;

        if (item.isDirectory())
            item.deleteRecursively (false);
        else if (item.existsAsFile())
            item.deleteFile();
    }
}

juce::File jobLockFile()
{
    return sharedDataFolder().getChildFile ("jobs.lock");
}
