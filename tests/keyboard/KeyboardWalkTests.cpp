#include "app/MainComponent.h"
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "store/Store.h"
#include "ui/LoginView.h"
#include "ui/Look.h"
#include "ui/Shell.h"

#include <gtest/gtest.h>

// A whole session with the keyboard alone, through the window as it receives the keys:
// each step's next key must act, so the focus is never lost on the way.

using testing_support::OnScreen;

namespace
{
    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    const juce::KeyPress tab (juce::KeyPress::tabKey);
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
    const juce::KeyPress downKey (juce::KeyPress::downKey);
    const juce::KeyPress ctrlQ ('q', juce::ModifierKeys::ctrlModifier, 0);

    void typeText (OnScreen& window, const juce::String& text)
    {
        for (auto letter : text)
            window.press (juce::KeyPress ((int) letter, {}, letter));
    }

    bool tabTo (OnScreen& window, const std::function<bool (juce::Component*)>& wanted)
    {
        for (int i = 0; i < 40 && ! wanted (focused()); ++i)
            window.press (tab);

        return wanted (focused());
    }

    /** The keys to the open menu's window, which takes them while it is up. */
    bool pressOnMenu (juce::Component& mainWindow, std::initializer_list<juce::KeyPress> keys)
    {
        auto menu = [&]() -> juce::ComponentPeer* {
            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                if (auto* peer = juce::ComponentPeer::getPeer (i); peer != mainWindow.getPeer() && peer->getComponent().isShowing())
                    return peer;

            return nullptr;
        };

        if (! testing_support::pumpUntil ([&] { return menu() != nullptr; }, 10000))
            return false;

        for (auto& key : keys)
            if (auto* peer = menu())
                peer->handleKeyPress (key);

        return testing_support::pumpUntil ([&] { return menu() == nullptr; }, 10000) && testing_support::settleFocus();
    }

    juce::TextButton* focusedAlertButton()
    {
        auto* alert = testing_support::shownAlert();
        auto* button = dynamic_cast<juce::TextButton*> (focused());
        return alert != nullptr && button != nullptr && alert->isParentOf (button) ? button : nullptr;
    }
}

TEST (KeyboardWalk, SignInSearchOpenInstallCloseSettingsSignOutQuit)
{
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    const juce::ScopeGuard noLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    testing_support::ScopedTestHome home;
    testing_support::StepHooks hooks;
    Store store { hooks.options() };
    testing_support::HeldWorker held { store, hooks };
    store.getSession().setServer ("http://127.0.0.1:" + juce::String (testing_support::closedLocalPort()));

    MainComponent content (store);
    int quits = 0;
    content.quit = [&quits] { ++quits; };

    // The service's answer to a sign-in, at once.
    content.getLoginView()->sendForm = [&store] (const LoginView::Form& form, engine::Session::Completion done) {
        store.getSession().setEmail (form.email);
        store.getSession().setName ("Ana");
        store.getSession().setToken ("token");
        store.setProducts ({ testing_support::makePlugin ("gate"), testing_support::makePlugin ("verb") });
        done ({});
        store.sendChangeMessage();
    };

    OnScreen window (content);
    ASSERT_TRUE (window.isFocused());

    // Sign in: the e-mail, Tab, the password, Return; the catalogue starts in the search.
    auto* login = content.getLoginView();
    EXPECT_EQ (focused(), &login->getEditor (LoginView::emailField));
    typeText (window, "ana@exemplo.com.br");
    window.press (tab);
    typeText (window, "segredo12");
    window.press (returnKey);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return content.getShell() != nullptr; }));
    testing_support::settleFocus();
    auto& shell = *content.getShell();
    EXPECT_EQ (focused(), &shell.getSearchBox());

    // Search: the one product left, reached with Tab.
    typeText (window, "verb");
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return shell.getGrid().getNumProducts() == 1; }));
    ASSERT_TRUE (tabTo (window, [&] (juce::Component* c) { return c != nullptr && c == shell.getGrid().getCards()[0]; }));
    auto* card = focused();

    // Open it, install, close: back on its card.
    window.press (returnKey);
    ASSERT_TRUE (shell.getDetail().isVisible());
    ASSERT_TRUE (tabTo (window, [&] (juce::Component* c) { return c == &shell.getDetail().getActionButton(); }));
    window.press (returnKey);
    EXPECT_TRUE (store.isQueued ("verb"));
    window.press (escapeKey);
    EXPECT_FALSE (shell.getDetail().isVisible());
    EXPECT_EQ (focused(), card);

    // The settings, and back to their link.
    auto* settingsLink = shell.getNavStop (999);
    ASSERT_TRUE (tabTo (window, [&] (juce::Component* c) { return c == settingsLink; }));
    window.press (returnKey);
    ASSERT_TRUE (shell.getSettingsPanel().isVisible());
    window.press (tab);
    EXPECT_TRUE (shell.getSettingsPanel().isParentOf (focused()));
    window.press (escapeKey);
    EXPECT_EQ (focused(), settingsLink);

    // Ctrl+Q while the job runs asks first, "Continuar" answering Return; the keyboard comes back.
    ASSERT_TRUE (store.isBusy());
    window.press (ctrlQ);
    ASSERT_TRUE (testing_support::pumpUntil ([] { return focusedAlertButton() != nullptr; }));
    EXPECT_EQ (focusedAlertButton()->getButtonText(), "Continuar");
    window.press (returnKey);
    ASSERT_TRUE (testing_support::pumpUntil ([] { return testing_support::shownAlert() == nullptr; }));
    testing_support::settleFocus();
    EXPECT_EQ (quits, 0);
    EXPECT_EQ (focused(), settingsLink);

    // Sign out through the account menu: the form starts in the password.
    ASSERT_TRUE (tabTo (window, [&] (juce::Component* c) { return c == &shell.getAccountButton(); }));
    window.press (returnKey);
    ASSERT_TRUE (pressOnMenu (content, { downKey, downKey, downKey, returnKey }));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return content.getLoginView() != nullptr; }));
    testing_support::settleFocus();
    EXPECT_EQ (focused(), &content.getLoginView()->initialField());

    // Quit: during the job, Tab to "Sair" and Return.
    window.press (ctrlQ);
    if (store.isBusy())
    {
        ASSERT_TRUE (testing_support::pumpUntil ([] { return focusedAlertButton() != nullptr; }));
        window.press (tab);
        ASSERT_NE (focusedAlertButton(), nullptr);
        EXPECT_EQ (focusedAlertButton()->getButtonText(), "Sair");
        window.press (returnKey);
    }

    EXPECT_TRUE (testing_support::pumpUntil ([&] { return quits == 1; }));
    held.release();
}
