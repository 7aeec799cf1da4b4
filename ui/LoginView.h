#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Store;

/** The sign-in and account-creation screen, shown while no session exists. */
class LoginView : public juce::Component
{
public:
    explicit LoginView (Store& store);
    void paint (juce::Graphics&) override;

private:
    Store& store;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginView)
};
