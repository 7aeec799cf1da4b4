#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "store/Session.h"
#include "store/Store.h"
#include "ui/Accessibility.h"
#include "ui/Focus.h"
#include "ui/Theme.h"

#include <array>

/** The sign-in and account-creation screen, shown while no session exists:
    the hero picture behind a dark card with the logo, two tabs, the editors,
    the submit button and the message line. It checks the form locally, hands
    it to the Store and shows "Aguarde..." or the error that comes back. */
class LoginView : public juce::Component
{
public:
    /** The editors, top to bottom. */
    enum Field : int { nameField = 0, emailField = 1, passwordField = 2, repeatField = 3 };

    /** What a valid submit hands on. */
    struct Form
    {
        bool createAccount = false;
        juce::String name, email, password;
    };

    /** Where every child and painted box goes for a view of the given size. */
    struct Layout
    {
        juce::Rectangle<int> card, logo, signInTab, createTab, submit, message, footer;
        std::array<juce::Rectangle<int>, 4> editors;    // index = Field; empty when hidden
        std::array<juce::Rectangle<int>, 4> labels;     // the label at the top of each box; create mode only
    };

    //==============================================================================
    explicit LoginView (Store& store);
    ~LoginView() override;

    /** Sign-in (false) or account creation (true); keeps what was typed, clears the message. */
    void setMode (bool createMode);

    /** Checks the form and, when it is valid and no request is pending, sends it. */
    void submit();

    static Layout computeLayout (int width, int height, bool createMode);

    /** Each field's name: its label in create mode, its placeholder when signing
        in, and its name for a screen reader in both. */
    static juce::String fieldName (Field field);

    /** Where the keyboard starts: the e-mail field, or the password once the
        e-mail is filled in (the account creation starts at the name). */
    juce::TextEditor& initialField();

    //==============================================================================
    bool isCreateMode() const noexcept              { return createMode; }
    bool isBusy() const noexcept                    { return busy; }
    const juce::String& getMessage() const noexcept { return message; }
    const Layout& getLayout() const noexcept        { return layout; }

    juce::TextEditor& getEditor (Field field)       { return *editors[(size_t) field]; }
    juce::TextButton& getSubmitButton() noexcept    { return submitButton; }
    juce::TextButton& getSignInTab() noexcept       { return signInTab; }
    juce::TextButton& getCreateTab() noexcept       { return createTab; }

    /** Sends a valid form: the Store's login or createAccount. A test may put a
        fake here; the completion must come back on the message thread. */
    std::function<void (const Form&, engine::Session::Completion)> sendForm;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** The message line under the button, as a screen reader reads it. */
    juce::Component& getMessageLine() noexcept      { return messageLine; }

private:
    void finishRequest (const juce::String& error);
    void paintBackground (juce::Graphics&);
    void paintCard (juce::Graphics&);

    Store& store;
    juce::Image background, logo;
    std::array<std::unique_ptr<th::FieldEditor>, 4> editors;
    juce::TextButton submitButton;
    a11y::TabButton signInTab, createTab;
    a11y::PaintedArea messageLine;
    bool createMode = false;
    bool busy = false;
    juce::String message;
    Layout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginView)
};
