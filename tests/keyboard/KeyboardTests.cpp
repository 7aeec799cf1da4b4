#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "store/Store.h"
#include "store/Text.h"
#include "ui/LoginView.h"
#include "ui/Look.h"
#include "ui/Shell.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

// The screens driven by key presses as the window receives them: the focus goes
// where the keyboard starts, Tab walks the screen in reading order, the arrows move
// between cards, Return and Space act, and Escape undoes one thing at a time.

using testing_support::OnScreen;
using testing_support::ScopedTestHome;

namespace
{
    const juce::KeyPress tab (juce::KeyPress::tabKey);
    const juce::KeyPress shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const juce::KeyPress spaceKey (juce::KeyPress::spaceKey, {}, ' ');
    const juce::KeyPress leftKey (juce::KeyPress::leftKey), rightKey (juce::KeyPress::rightKey);
    const juce::KeyPress upKey (juce::KeyPress::upKey), downKey (juce::KeyPress::downKey);

    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    /** How many pixels inside the component's area, as the view draws it, are near the colour. */
    int pixelsNear (juce::Component& view, juce::Component& c, juce::Colour colour)
    {
        auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        const auto area = view.getLocalArea (&c, c.getLocalBounds());
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);

                if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                        + std::abs (p.getBlue() - colour.getBlue())
                    < 30)
                    ++n;
            }

        return n;
    }

    Product plugin (const char* slug, const char* category, bool installedOld = false)
    {
        auto p = testing_support::makePlugin (slug, "2.0.0");
        p.category = category;

        if (installedOld)
        {
            p.installed = true;
            p.installedVersion = "1.0.0";
        }

        return p;
    }

    /** A shell of the usual window size, seven products in two categories, inside a
        component that stands for the window: it takes the focus itself, as the
        program's window does when it appears, and keeps it as the program's does. */
    struct ShellOnScreen
    {
        ScopedTestHome home;
        testing_support::StepHooks hooks;
        Store store { hooks.options() };
        testing_support::HeldWorker held { store, hooks };
        std::unique_ptr<Shell> shell;
        juce::Component window;
        th::FocusKeeper keeper { window, [this] { return shell->focusLayer(); } };

        ShellOnScreen()
        {
            window.setWantsKeyboardFocus (true);
            window.setSize (1360, 860);
            store.getSession().setName ("Ana");
            store.setProducts ({ plugin ("a", "Reverb", true), plugin ("b", "Reverb"), plugin ("c", "Delay"), plugin ("d", "Delay"),
                                 plugin ("e", "Delay"), plugin ("f", "Delay"), plugin ("g", "Delay") });
            shell = std::make_unique<Shell> (store);
            shell->setSize (1360, 860);
            shell->refresh();
            window.addAndMakeVisible (*shell);
        }

        ProductCard* card (int i) { return shell->getGrid().getCards()[i]; }
    };
}

TEST (Keyboard, LoginStartsInTheFieldToTypeInFirst)
{
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    const juce::ScopeGuard noLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    struct Case
    {
        const char* savedEmail;
        LoginView::Field expected;
    };
    const Case cases[] = { { "", LoginView::emailField }, { "ana@exemplo.com.br", LoginView::passwordField } };

    for (auto& c : cases)
    {
        ScopedTestHome home;
        Store store (testing_support::withoutSaving());
        store.getSession().setEmail (c.savedEmail);

        LoginView view (store);
        view.setSize (1360, 860);
        th::FocusKeeper keeper (view, [&view] { return &view; });
        OnScreen window (view);
        ASSERT_TRUE (window.isFocused());

        EXPECT_EQ (focused(), &view.getEditor (c.expected)) << c.savedEmail;

        // Focused and empty, the field still shows what it asks for.
        EXPECT_GT (pixelsNear (view, view.getEditor (c.expected), th::muted), 20) << c.savedEmail;

        // Tab goes on in reading order, from the e-mail to the password and the button.
        if (c.expected == LoginView::emailField)
        {
            window.press (tab);
            EXPECT_EQ (focused(), &view.getEditor (LoginView::passwordField));
            window.press (tab);
            EXPECT_EQ (focused(), &view.getSubmitButton());
            window.press (shiftTab);
            EXPECT_EQ (focused(), &view.getEditor (LoginView::passwordField));

            // What is typed there shows as dots in the text colour, one for each letter.
            auto& password = view.getEditor (LoginView::passwordField);
            const auto empty = pixelsNear (view, password, th::text);

            for (auto letter : juce::String ("segredo"))
                window.press (juce::KeyPress (0, {}, letter));

            EXPECT_EQ (password.getText(), "segredo");
            EXPECT_GT (pixelsNear (view, password, th::text) - empty, 7 * 12) << "seven visible dots";
        }
    }
}

TEST (Keyboard, TabWalksTheShellInReadingOrder)
{
    ShellOnScreen f;
    auto& shell = *f.shell;
    OnScreen window (f.window);
    ASSERT_TRUE (window.isFocused());
    EXPECT_EQ (focused(), &shell.getSearchBox()) << "the keyboard starts in the search";

    ASSERT_TRUE (shell.getUpdateAllButton().isVisible());
    ASSERT_EQ (shell.getCategories().size(), 2);

    std::vector<juce::Component*> expected { &shell.getSearchBox(), &shell.getUpdateAllButton(), &shell.getRefreshButton(),
                                             &shell.getAccountButton() };

    for (int i = 0; i < 7; ++i)
        expected.push_back (shell.getNavStop (i));

    expected.push_back (shell.getNavStop (999));

    for (int i = 0; i < 7; ++i)
        expected.push_back (f.card (i));

    for (size_t i = 1; i < expected.size(); ++i)
    {
        window.press (tab);
        EXPECT_EQ (focused(), expected[i]) << "stop " << i;
    }

    // Round to the start, and back again with Shift.
    window.press (tab);
    EXPECT_EQ (focused(), expected.front());
    window.press (shiftTab);
    EXPECT_EQ (focused(), expected.back());
    window.press (shiftTab);
    EXPECT_EQ (focused(), expected[expected.size() - 2]);

    // A click leaves the focus where it was, so the ring shows only where the keyboard put it.
    EXPECT_FALSE (shell.getRefreshButton().getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (f.card (0)->getMouseClickGrabsKeyboardFocus());

    // Return on a sidebar row selects it, as a click does.
    shell.getNavStop (6)->grabKeyboardFocus();
    window.press (returnKey);
    EXPECT_EQ (shell.getFilter(), Shell::inCategory);
    EXPECT_EQ (shell.getFilterCategory(), "Reverb");
    EXPECT_EQ (shell.getGrid().getCards().size(), 2);
}

TEST (Keyboard, ArrowsMoveBetweenCardsReturnOpensSpacePresses)
{
    ShellOnScreen f;
    auto& shell = *f.shell;
    OnScreen window (f.window);
    ASSERT_TRUE (window.isFocused());
    ASSERT_EQ (shell.getGrid().getNumColumns(), 3);

    f.card (0)->grabKeyboardFocus();

    // Three columns of seven cards: 0 1 2 / 3 4 5 / 6.
    struct Step
    {
        juce::KeyPress key;
        int card;
    };
    const Step steps[] = {
        { leftKey, 0 },
        { upKey, 0 },
        { rightKey, 1 },
        { downKey, 4 },
        { downKey, 4 },
        { rightKey, 5 },
        { rightKey, 6 },
        { rightKey, 6 },
        { upKey, 3 },
        { leftKey, 2 },
        { upKey, 2 },
    };

    for (auto& s : steps)
    {
        window.press (s.key);
        EXPECT_EQ (focused(), f.card (s.card)) << "to card " << s.card;
    }

    // Return opens the focused card's page; Escape closes it and the focus comes back.
    window.press (returnKey);
    ASSERT_TRUE (shell.getDetail().isVisible());
    EXPECT_EQ (shell.getDetail().getSlug(), "c");
    window.press (escapeKey);
    EXPECT_FALSE (shell.getDetail().isVisible());
    EXPECT_EQ (focused(), f.card (2));

    // Space presses the card's button: "Instalar" queues the product.
    window.press (spaceKey);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return f.store.isQueued ("c"); }));
    EXPECT_FALSE (shell.getDetail().isVisible());
}

TEST (Keyboard, EscapeUndoesOneThingAtATime)
{
    ShellOnScreen f;
    auto& shell = *f.shell;
    OnScreen window (f.window);
    ASSERT_TRUE (window.isFocused());

    shell.getSearchBox().grabKeyboardFocus();
    shell.getSearchBox().insertTextAtCaret ("produto c");
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return shell.getGrid().getNumProducts() == 1; }));

    shell.openSettings();
    shell.showDetail ("c");

    struct Step
    {
        bool detail, settings;
        const char* search;
    };
    const Step steps[] = {
        { false, true, "produto c" },  // the detail page first
        { false, false, "produto c" }, // then the settings panel
        { false, false, "" },          // then the search
        { false, false, "" },          // and nothing more
    };

    for (auto& s : steps)
    {
        window.press (escapeKey);
        EXPECT_EQ (shell.getDetail().isVisible(), s.detail);
        EXPECT_EQ (shell.getSettingsPanel().isVisible(), s.settings);
        EXPECT_EQ (shell.getSearchBox().getText(), s.search);
    }

    EXPECT_FALSE (shell.escape()) << "nothing left to undo";

    EXPECT_EQ (shell.getGrid().getCards().size(), 7) << "the cleared search lists everything again";

    // The settings panel opens holding the focus itself, not in its read-only folder field.
    shell.openSettings();
    EXPECT_FALSE (shell.getSettingsPanel().getFolderEditor().hasKeyboardFocus (true));
    window.press (tab);
    EXPECT_NE (focused(), nullptr);
    EXPECT_TRUE (shell.getSettingsPanel().isParentOf (focused())) << "Tab stays on the panel";
}

TEST (Keyboard, TheFocusedControlShowsItsRing)
{
    // The program's look draws the buttons, as the application installs it.
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    const juce::ScopeGuard noLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    ShellOnScreen f;
    auto& shell = *f.shell;
    OnScreen window (f.window);
    ASSERT_TRUE (window.isFocused());

    auto pixelAt = [&] (juce::Component& c, juce::Point<int> inside) {
        auto image = shell.createComponentSnapshot (shell.getLocalBounds(), true, 1.0f);
        auto at = shell.getLocalPoint (&c, inside);
        return image.getPixelAt (at.x, at.y);
    };

    // A point on the ring's 2 px line along the left edge: a card, a sidebar row, a button.
    struct Case
    {
        juce::Component* c;
        juce::Point<int> onRing;
    };
    const Case cases[] = {
        { f.card (1), { 1, 100 } },
        { shell.getNavStop (2), { 1, 19 } },
        { &shell.getRefreshButton(), { 1, 20 } },
    };

    for (auto& c : cases)
    {
        const auto before = pixelAt (*c.c, c.onRing);
        c.c->grabKeyboardFocus();
        ASSERT_TRUE (c.c->hasKeyboardFocus (false));
        const auto ring = pixelAt (*c.c, c.onRing);

        EXPECT_NE (ring, before);
        EXPECT_LT (std::abs (ring.getRed() - th::accentHi.getRed()) + std::abs (ring.getGreen() - th::accentHi.getGreen())
                       + std::abs (ring.getBlue() - th::accentHi.getBlue()),
                   60)
            << ring.toDisplayString (true);
    }
}

namespace
{
    const juce::KeyPress ctrlF ('f', juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress ctrlQ ('q', juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress ctrlW ('w', juce::ModifierKeys::ctrlModifier, 0);

    /** The focus put on a control as a key or a click does, and the change taken in. */
    void focusOn (juce::Component* c)
    {
        c->grabKeyboardFocus();
        testing_support::settleFocus();
    }

    juce::TextButton* focusedAlertButton()
    {
        auto* alert = testing_support::shownAlert();
        auto* button = dynamic_cast<juce::TextButton*> (focused());
        return alert != nullptr && button != nullptr && alert->isParentOf (button) ? button : nullptr;
    }

    /** Tab until the component has the focus, at most a screen's worth of stops. */
    bool tabTo (OnScreen& window, juce::Component* target)
    {
        for (int i = 0; i < 40 && focused() != target; ++i)
            window.press (tab);

        return focused() == target;
    }

    /** The window of the open menu, which takes the keys while it is up. */
    juce::ComponentPeer* menuPeer (juce::Component& mainWindow)
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i); peer != mainWindow.getPeer() && peer->getComponent().isShowing())
                return peer;

        return nullptr;
    }

    bool pressOnMenu (juce::Component& mainWindow, std::initializer_list<juce::KeyPress> keys)
    {
        if (! testing_support::pumpUntil ([&] { return menuPeer (mainWindow) != nullptr; }, 10000))
            return false;

        for (auto& key : keys)
            if (auto* peer = menuPeer (mainWindow))
                peer->handleKeyPress (key);

        testing_support::pumpUntil ([&] { return menuPeer (mainWindow) == nullptr; }, 10000);
        return testing_support::settleFocus();
    }
}

TEST (Keyboard, TheFocusComesBackToWhatOpenedAPageOrAQuestion)
{
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    const juce::ScopeGuard noLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    ShellOnScreen f;
    auto& shell = *f.shell;
    auto& detail = shell.getDetail();
    OnScreen window (f.window);
    ASSERT_TRUE (window.isFocused());

    // The removal question starts on "Cancelar", and both ways out of it lead back to "Desinstalar".
    focusOn (f.card (0));
    window.press (returnKey);
    ASSERT_TRUE (detail.isVisible());
    ASSERT_TRUE (tabTo (window, &detail.getRemoveButton()));

    struct Answer
    {
        const char* what;
        std::vector<juce::KeyPress> keys;
    };
    const Answer answers[] = { { "Escape", { escapeKey } }, { "Return", { returnKey } }, { "Tab, Shift+Tab, Return", { tab, shiftTab, returnKey } } };

    for (auto& a : answers)
    {
        window.press (returnKey);
        ASSERT_TRUE (testing_support::pumpUntil ([] { return focusedAlertButton() != nullptr; })) << a.what;
        EXPECT_EQ (focusedAlertButton()->getButtonText(), "Cancelar") << a.what;

        for (auto& key : a.keys)
            window.press (key);

        ASSERT_TRUE (testing_support::pumpUntil ([] { return testing_support::shownAlert() == nullptr; })) << a.what;
        testing_support::settleFocus();
        EXPECT_FALSE (f.store.isQueued ("a")) << a.what << ": nothing removed";
        EXPECT_EQ (focused(), &detail.getRemoveButton()) << a.what;
    }

    // The next key acts: Tab moves on, Escape closes the page and the card has the focus again.
    window.press (tab);
    EXPECT_NE (focused(), &detail.getRemoveButton());
    EXPECT_TRUE (detail.isParentOf (focused()));
    window.press (escapeKey);
    EXPECT_FALSE (detail.isVisible());
    EXPECT_EQ (focused(), f.card (0));

    // The settings, after a detail page, close back to the link that opened them.
    auto* settingsLink = shell.getNavStop (999);
    focusOn (settingsLink);
    window.press (returnKey);
    ASSERT_TRUE (shell.getSettingsPanel().isVisible());
    EXPECT_EQ (focused(), &shell.getSettingsPanel());
    window.press (escapeKey);
    EXPECT_FALSE (shell.getSettingsPanel().isVisible());
    EXPECT_EQ (focused(), settingsLink);

    // The account menu, dismissed, gives the focus back to its button; chosen, the
    // settings it opened close back to that button too.
    auto& account = shell.getAccountButton();
    focusOn (&account);
    window.press (returnKey);
    ASSERT_TRUE (pressOnMenu (f.window, { escapeKey }));
    EXPECT_EQ (focused(), &account);

    window.press (returnKey);
    ASSERT_TRUE (pressOnMenu (f.window, { downKey, returnKey }));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return shell.getSettingsPanel().isVisible(); }));
    testing_support::settleFocus();
    window.press (escapeKey);
    EXPECT_EQ (focused(), &account);

    // A control that went away while a page was open: the shell's first stop.
    focusOn (f.card (1));
    window.press (returnKey);
    f.store.setProducts ({ plugin ("z", "Delay") });
    shell.refresh();
    window.press (escapeKey);
    EXPECT_EQ (focused(), &shell.getSearchBox());
}

TEST (Keyboard, CtrlFAndTypingOnACardSearch)
{
    ShellOnScreen f;
    auto& shell = *f.shell;
    OnScreen window (f.window);
    ASSERT_TRUE (window.isFocused());
    auto& search = shell.getSearchBox();

    // A letter on a card starts the search with it; the next ones go on into the box.
    focusOn (f.card (3));

    for (auto letter : juce::String ("c"))
        window.press (juce::KeyPress ((int) letter, {}, letter));

    EXPECT_EQ (focused(), &search);
    EXPECT_EQ (search.getText(), "c");
    window.press (juce::KeyPress (' ', {}, ' '));
    window.press (juce::KeyPress ('d', {}, 'd'));
    EXPECT_EQ (search.getText(), "c d");

    // Ctrl+F from a page over the list: the page closes and the search has the focus, its text selected.
    search.clear();
    shell.applyFilter();
    focusOn (f.card (0));
    window.press (returnKey);
    ASSERT_TRUE (shell.getDetail().isVisible());
    window.press (ctrlF);
    EXPECT_FALSE (shell.getDetail().isVisible());
    EXPECT_EQ (focused(), &search);

    // Ctrl with a letter on a card is no search.
    focusOn (f.card (0));
    window.press (juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_EQ (focused(), f.card (0));
    EXPECT_TRUE (search.isEmpty());
}
