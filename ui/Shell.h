#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Store;

/** The catalogue screen shown while signed in. */
class Shell : public juce::Component
{
public:
    /** The sidebar filters. */
    enum Filter { all = 0, plugins, apps, installedOnly, updates, inCategory };

    explicit Shell (Store& store);

    void refresh();
    void applyFilter();
    void showDetail (const juce::String& slug);
    void openSettings();

    void paint (juce::Graphics&) override;

    int filter = all;
    juce::String filterCategory;

private:
    Store& store;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Shell)
};
