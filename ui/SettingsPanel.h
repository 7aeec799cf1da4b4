#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Store;

/** The overlay where the user changes the VST3 folder, the backup choice and the server. */
class SettingsPanel : public juce::Component
{
public:
    explicit SettingsPanel (Store& store);

    /** Loads the Store's values into the controls and shows the panel. */
    void open();

    /** Writes the controls back to the Store, saves and hides the panel. */
    void save();

private:
    Store& store;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
