#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Store;

/** One product on a large card over the shell, with its install, folder and remove actions. */
class Detail : public juce::Component
{
public:
    explicit Detail (Store& store);

    /** Shows the product with this slug and brings the page to the front. */
    void show (const juce::String& slug);

    /** Re-reads the product and the queue: button texts, states and layout. */
    void refresh();

    const juce::String& getSlug() const noexcept { return slug; }

private:
    Store& store;
    juce::String slug;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Detail)
};
