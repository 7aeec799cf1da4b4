#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "store/Store.h"

class LoginView;
class Shell;

/** The window's content: shows the application's Store, the login view while
    signed out or the shell while signed in, switching on every change notification. */
class MainComponent : public juce::Component,
                      private juce::ChangeListener
{
public:
    /** The Store outlives this component. */
    explicit MainComponent (Store& storeToShow);
    ~MainComponent() override;

    Store& getStore() noexcept              { return store; }
    LoginView* getLoginView() noexcept      { return loginView.get(); }
    Shell* getShell() noexcept              { return shell.get(); }

    /** Switches the shell to a named screen for a screenshot run. */
    void showScreen (const juce::String& screenName);

    /** Shows a message box with the warning icon and one "OK" button. */
    void showMessage (const juce::String& title, const juce::String& message);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Store& store;
    std::unique_ptr<LoginView> loginView;
    std::unique_ptr<Shell> shell;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
