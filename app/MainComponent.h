#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "store/Store.h"
#include "ui/Focus.h"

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

    /** Quits, after asking while a job runs ("Sair" goes ahead, "Continuar" stays). */
    void requestQuit();

    /** The question asked before quitting during a job. */
    static juce::MessageBoxOptions quitQuestion();

    /** What quitting does; a test may put a recorder here. */
    std::function<void()> quit = [] { juce::JUCEApplication::quit(); };

    /** Shows a message box with the warning icon and one "OK" button. */
    void showMessage (const juce::String& title, const juce::String& message);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::Component* focusLayer();

    Store& store;
    std::unique_ptr<LoginView> loginView;
    std::unique_ptr<Shell> shell;

    // Last, so it goes first: after a sign-in or a sign-out, and whenever a page or a
    // message box closes, the keyboard lands on the screen shown now.
    th::FocusKeeper focusKeeper { *this, [this] { return focusLayer(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
