#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Opens a folder in the desktop's file manager. When the file manager cannot be
    started (or the folder is gone), a message box over `associated` says so, since
    a click that opens nothing would otherwise look ignored. */
void openFolderOrSay (const juce::File& folder, juce::Component* associated);

/** The message box that tells the user the folder could not be opened. */
juce::MessageBoxOptions folderNotOpenedMessage (const juce::File& folder, juce::Component* associated);
