/*
 * Works out user and system folders from environment variables, creates folders and measures free
 * space. The user folders go through homeFolder and xdgFolder again at each call, so nothing is
 * cached. Lists are split at colons, lose their relative items and keep their order. The lookups
 * neither create a folder nor check that it exists; createFolder is a separate step for the
 * caller.
 */
#include "platform/Platform.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <pwd.h>
#include <unistd.h>
#include <cerrno>

namespace platform
{
    static juce::File homeFolder()
    {
        // A relative or empty HOME is passed over for the account's passwd entry, and /tmp is the
        // last resort.
        if (auto* home = std::getenv ("HOME"); home != nullptr && *home == '/')
            return juce::File (juce::String::fromUTF8 (home));

        if (auto* pw = getpwuid (getuid()); pw != nullptr && pw->pw_dir != nullptr)
            return juce::File (juce::String::fromUTF8 (pw->pw_dir));

        return juce::File ("/tmp");
    }

    // XDG says a relative value is invalid and must be ignored.
    static juce::File xdgFolder (const char* variable, const juce::File& fallback)
    {
        if (auto* value = std::getenv (variable); value != nullptr && *value == '/')
            return juce::File (juce::String::fromUTF8 (value));

        return fallback;
    }

    static juce::File xdgFolder (const char* variable, const char* fallbackBelowHome)
    {
        return xdgFolder (variable, homeFolder().getChildFile (fallbackBelowHome));
    }

    juce::File userConfigHome()      { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }
    juce::File userDataHome()        { return xdgFolder ("XDG_DATA_HOME", ".local/share"); }
    juce::File userCacheHome()       { return xdgFolder ("XDG_CACHE_HOME", ".cache"); }
    juce::File userStateHome()       { return xdgFolder ("XDG_STATE_HOME", ".local/state"); }
    // The runtime folder has no default path in the XDG rules, so the state folder stands in:
    // ~/.local/state when neither variable is set.
    juce::File userRuntimeHome()     { return xdgFolder ("XDG_RUNTIME_DIR", userStateHome()); }
    juce::File applicationsFolder()  { return homeFolder().getChildFile (".local/opt"); }
    juce::File defaultVst3Folder()   { return homeFolder().getChildFile (".vst3"); }

    juce::File defaultLv2Folder()    { return homeFolder().getChildFile (".lv2"); }

    // A list of absolute folders separated by ":", which a variable can replace for tests.
    static juce::Array<juce::File> folderList (const char* defaults, const char* variable)
    {
        juce::String list (defaults);

        // A variable that is set but empty still replaces the defaults, which gives an empty list.
        if (auto* value = std::getenv (variable); value != nullptr)
            list = juce::String::fromUTF8 (value);

        juce::Array<juce::File> folders;

        for (auto& dir : juce::StringArray::fromTokens (list, ":", {}))
            if (dir.startsWithChar ('/'))
                folders.add (juce::File (dir));

        return folders;
    }

    juce::Array<juce::File> systemVst3Folders()
    {
        return folderList ("/usr/local/lib/vst3:/usr/lib/vst3", "VESSA_VST3_SISTEMA");
    }

    // LV2_PATH's default after ~/.lv2.
    juce::Array<juce::File> systemLv2Folders()
    {
        return folderList ("/usr/local/lib/lv2:/usr/lib/lv2", "VESSA_LV2_SISTEMA");
    }

    juce::Array<juce::File> desktopEntryFolders()
    {
        juce::String dirs;

        if (auto* value = std::getenv ("XDG_DATA_DIRS"); value != nullptr && *value != 0)
            dirs = juce::String::fromUTF8 (value);
        else
            dirs = "/usr/local/share:/usr/share";

        // The user's own entries first: they override the system's of the same ID.
        juce::Array<juce::File> folders { userDataHome().getChildFile ("applications") };

        // Duplicates keep their first place, so naming the user's own data folder here does not
        // lower its rank.
        for (auto& dir : juce::StringArray::fromTokens (dirs, ":", {}))
            if (dir.startsWithChar ('/'))
                folders.addIfNotAlreadyThere (juce::File (dir).getChildFile ("applications"));

        return folders;
    }

    bool createFolder (const juce::File& folder, FolderAccess access)
    {
        // An existing folder is accepted with the mode it has; access applies only to one made
        // here.
        if (folder.isDirectory())
            return true;

        if (folder.getFullPathName().isEmpty())
            return false;

        // Missing parents are made first and stay readable by everyone, even when the folder
        // itself is ownerOnly. The root is its own parent, which ends the recursion.
        auto parent = folder.getParentDirectory();

        if (parent != folder && ! parent.isDirectory())
            if (! createFolder (parent, FolderAccess::everyone))
                return false;

        if (mkdir (folder.getFullPathName().toRawUTF8(), access == FolderAccess::ownerOnly ? 0700 : 0755) == 0)
            return true;

        // Another process may have made the folder since the check above. That counts as success,
        // while a file of the same name does not.
        return errno == EEXIST && folder.isDirectory();
    }

    juce::int64 freeSpace (const juce::File& folder)
    {
        struct statvfs volume {};

        // -1 keeps a failed query apart from a full volume, which gives 0. Otherwise blocks times
        // fragment size: 1000 * 4096 is 4096000 bytes.
        if (statvfs (folder.getFullPathName().toRawUTF8(), &volume) != 0)
            return -1;

        // f_bavail leaves out what only root may use.
        return (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;
    }

}
