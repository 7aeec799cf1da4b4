#include "store/DataFolders.h"
#include "store/Text.h"
#include "platform/Platform.h"

// Both folders are asked for anew on every call and never fail visibly:
// a folder that cannot be created is simply returned.
juce::File userDataFolder()
{
    auto folder = platform::userConfigHome().getChildFile (identity::applicationName);
    platform::createFolder (folder, 0700);
    return folder;
}

juce::File sharedDataFolder()
{
    auto folder = platform::userDataHome().getChildFile (identity::applicationName);
    platform::createFolder (folder, 0755);
    return folder;
}
