/*
 * Builds the sign-in form, the catalogue shell and a message box, then checks the roles, names,
 * states and actions that assistive technology would get. Most tests flatten a component's handler
 * tree into a list with walk, then query it with controls or find and press things through the
 * handlers instead of clicking. Spoken messages travel another way, caught by a listener that
 * lives as long as an Announcements object. Screens are put in a window before they are walked,
 * because JUCE gives a component a handler only while it has a native window. One test needs no
 * screen and checks only how a job's progress turns into words and a number.
 */
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "store/Store.h"
#include "store/Text.h"
#include "ui/Accessibility.h"
#include "ui/LoginView.h"
#include "ui/Look.h"
#include "ui/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>

// What a screen reader is given, read from JUCE's own accessibility tree: the same
// tree that its Windows backend hands to UIA and that the Linux bridge exports.

using testing_support::ScopedTestHome;
using Role = juce::AccessibilityRole;

namespace
{
    // One object of the flattened tree. The role and title are copies taken during the walk, while
    // the handler stays live, so a state read through an old node shows the present state. The
    // handler belongs to its component and is not owned here.
    struct Node
    {
        Role role;
        juce::String title;
        juce::AccessibilityHandler* handler;
    };

    // Adds the parent before its children, depth first, so the list keeps the tree's order and the
    // root is at the front.
    void collect (juce::AccessibilityHandler& handler, std::vector<Node>& nodes)
    {
        nodes.push_back ({ handler.getRole(), handler.getTitle(), &handler });

        for (auto* child : handler.getChildren())
            collect (*child, nodes);
    }

    // A root without a handler gives an empty list, not a failure. The list is a snapshot: objects
    // that appear later, such as the fields of the other sign-in tab, need a new walk.
    std::vector<Node> walk (juce::Component& root)
    {
        std::vector<Node> nodes;

        if (auto* handler = root.getAccessibilityHandler())
            collect (*handler, nodes);

        return nodes;
    }

    bool interactive (Role role)
    {
        // Lists and progress bars are left out on purpose of this set, so the product list and the
        // status strip are looked up with find. A role missing here is skipped both by controls
        // and by the check that each control has a name.
        const Role roles[] = { Role::button, Role::toggleButton, Role::radioButton, Role::comboBox,
                               Role::slider, Role::editableText, Role::menuItem, Role::listItem,
                               Role::hyperlink, Role::scrollBar };
        return std::find (std::begin (roles), std::end (roles), role) != std::end (roles);
    }

    /** The interactive objects as (role, name), in the tree's order. */
    std::vector<std::pair<Role, juce::String>> controls (const std::vector<Node>& nodes)
    {
        std::vector<std::pair<Role, juce::String>> list;

        for (auto& n : nodes)
            if (interactive (n.role))
                list.emplace_back (n.role, n.title);

        return list;
    }

    // The match is exact and the first one wins. The role is needed as well as the title: on the
    // sign-in form "Entrar" names both a radio button and the submit button. The result points
    // into the given list, or is null when nothing matches.
    const Node* find (const std::vector<Node>& nodes, Role role, const juce::String& title)
    {
        for (auto& n : nodes)
            if (n.role == role && n.title == title)
                return &n;

        return nullptr;
    }

    bool hasAction (const Node& n, juce::AccessibilityActionType action)
    {
        return n.handler->getActions().contains (action);
    }

    // The name is built from the slug, so "gate" is looked up as "Produto gate".
    Product make (const char* slug, const char* kind, const char* latest)
    {
        Product p;
        p.slug = slug;
        p.name = juce::String ("Produto ") + slug;
        p.kind = kind;
        p.category = "Reverb";
        p.bundle = slug;
        p.latestVersion = latest;
        return p;
    }

    // Works on its own copy of the product. A version below the latest one makes an update
    // available, as with 1.2.0 against 1.3.0; equal versions do not.
    Product installed (Product p, const char* version)
    {
        p.installed = true;
        p.installedVersion = version;
        return p;
    }

    /** Collects what the screens announce while it lives. */
    struct Announcements
    {
        Announcements()     { a11y::setAnnouncementListener ([this] (const juce::String& text) { said.add (text); }); }
        // The listener captures this object, so it must be cleared before the object goes.
        // Clearing sets no listener at all and does not bring back an earlier one.
        ~Announcements()    { a11y::setAnnouncementListener (nullptr); }
        juce::StringArray said;
    };
}

//==============================================================================
TEST (Accessibility, LoginViewNamesEveryControlAndHidesThePassword)
{
    ScopedTestHome home;
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    Store store (testing_support::withoutSaving());
    {
        LoginView view (store);
        view.setSize (1360, 860);
        testing_support::OnScreen screen (view);

        using C = std::vector<std::pair<Role, juce::String>>;
        // Vector equality checks the order as well as the names, so moving a control in the
        // reading order fails here too.
        EXPECT_EQ (controls (walk (view)), (C { { Role::radioButton, "Entrar" }, { Role::radioButton, "Criar conta" },
                                              { Role::editableText, "E-mail" }, { Role::editableText, "Senha" },
                                              { Role::button, "Entrar" } }));

        auto nodes = walk (view);
        EXPECT_EQ (nodes.front().title, "Zelvor Labs Vessa");
        EXPECT_TRUE (find (nodes, Role::radioButton, "Entrar")->handler->getCurrentState().isChecked());
        EXPECT_FALSE (find (nodes, Role::radioButton, "Criar conta")->handler->getCurrentState().isChecked());

        // The password is typed but never read out: the text interface says it is protected.
        view.getEditor (LoginView::passwordField).setText ("segredo", false);
        auto* text = find (nodes, Role::editableText, "Senha")->handler->getTextInterface();
        ASSERT_NE (text, nullptr);
        EXPECT_TRUE (text->isDisplayingProtectedText());

        // The other tab: its fields join the tree and it is the checked one.
        find (nodes, Role::radioButton, "Criar conta")->handler->getActions().invoke (juce::AccessibilityActionType::press);
        // The press may take effect through the message loop, so the mode is waited for before the
        // tree is walked again.
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return view.isCreateMode(); }));
        EXPECT_EQ (controls (walk (view)), (C { { Role::radioButton, "Entrar" }, { Role::radioButton, "Criar conta" },
                                              { Role::editableText, "Seu nome" }, { Role::editableText, "E-mail" },
                                              { Role::editableText, "Senha" }, { Role::editableText, "Repita a senha" },
                                              { Role::button, "Criar conta" } }));
        EXPECT_TRUE (find (walk (view), Role::radioButton, "Criar conta")->handler->getCurrentState().isChecked());

        // A refused form is said, and is the message line's name.
        Announcements heard;
        view.getEditor (LoginView::emailField).setText ("sem-arroba", false);
        view.submit();
        // Comparing the whole array also proves that the refusal was said just once.
        EXPECT_EQ (heard.said, juce::StringArray (utf8 ("Digite um e-mail válido.")));
        EXPECT_EQ (view.getMessageLine().getAccessibilityHandler()->getTitle(), utf8 ("Digite um e-mail válido."));
    }
    // The look is a local, so it stops being the default before it is destroyed. The inner block
    // has already ended the view that drew with it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (Accessibility, CatalogueCardsAreOneObjectWithPressShowMenuAndProgress)
{
    ScopedTestHome home;
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    testing_support::StepHooks hooks;
    Store store { hooks.options() };
    store.getSession().setName ("Ana");
    store.setProducts ({ installed (make ("gate", "plugin", "1.3.0"), "1.2.0"), make ("synth", "plugin", "2.0.0"),
                         installed (make ("rack", "app", "2.1.0"), "2.1.0") });
    // Keeps the job queued below under way until release is called, so the checks on "instalando"
    // and on its value read a state that cannot move on.
    testing_support::HeldWorker held (store, hooks);
    {
        Shell shell (store);
        shell.setSize (1360, 860);
        shell.refresh();
        testing_support::OnScreen screen (shell);
        const auto nodes = walk (shell);

        // Every control has a name, and the cards' own buttons are not objects of their own.
        for (auto& n : nodes)
        {
            if (interactive (n.role))
            {
                EXPECT_TRUE (n.title.isNotEmpty()) << "role " << (int) n.role;
            }
        }

        // Either no handler or an ignored one keeps the button out of the tree. The card offers
        // the button's action itself, as its own press.
        for (auto* card : shell.getGrid().getCards())
            EXPECT_TRUE (card->getActionButton().getAccessibilityHandler() == nullptr
                         || card->getActionButton().getAccessibilityHandler()->isIgnored());

        EXPECT_NE (find (nodes, Role::editableText, "Buscar plugins e aplicativos"), nullptr);
        EXPECT_NE (find (nodes, Role::button, "Atualizar lista"), nullptr);
        EXPECT_NE (find (nodes, Role::button, utf8 ("Configurações")), nullptr);
        EXPECT_NE (find (nodes, Role::list, "Produtos"), nullptr);

        // The sidebar's filters are radio buttons, the shown one checked.
        auto* all = find (nodes, Role::radioButton, "Todos os produtos");
        ASSERT_NE (all, nullptr);
        EXPECT_TRUE (all->handler->getCurrentState().isChecked());
        EXPECT_EQ (all->handler->getDescription(), "3 produtos");
        find (nodes, Role::radioButton, "Plugins")->handler->getActions().invoke (juce::AccessibilityActionType::press);
        // Read straight after the press with no pumping, so a sidebar row has to select at once.
        EXPECT_EQ (shell.getFilter(), Shell::plugins);
        EXPECT_TRUE (find (nodes, Role::radioButton, "Plugins")->handler->getCurrentState().isChecked());
        EXPECT_FALSE (all->handler->getCurrentState().isChecked());
        // The Plugins filter would leave out "rack", which is an app and is looked for below.
        shell.selectRow (Shell::all);

        struct Case
        {
            juce::String name, description;
        };

        // The version read out is the installed one, or the latest when nothing is installed: gate
        // says v1.2.0 and then offers v1.3.0, synth says v2.0.0. For rack both are 2.1.0, so no
        // update is mentioned.
        for (auto& c : { Case { "Produto gate", utf8 ("Plugin VST3, v1.2.0, instalado, atualização para v1.3.0 disponível") },
                         Case { "Produto synth", utf8 ("Plugin VST3, v2.0.0, não instalado") },
                         Case { "Produto rack", "Aplicativo, v2.1.0, instalado" } })
        {
            auto* card = find (walk (shell), Role::listItem, c.name);
            ASSERT_NE (card, nullptr) << c.name;
            EXPECT_EQ (card->handler->getDescription(), c.description) << c.name;
            EXPECT_TRUE (hasAction (*card, juce::AccessibilityActionType::press));
            EXPECT_TRUE (hasAction (*card, juce::AccessibilityActionType::showMenu));
            ASSERT_NE (card->handler->getValueInterface(), nullptr);
            // The card's value is a percentage, on the same scale as a11y::progressValue.
            EXPECT_EQ (card->handler->getValueInterface()->getRange().getMaximumValue(), 100.0);
        }

        // "press" is the card's button: it queues the install, which the card then says.
        auto* synth = find (walk (shell), Role::listItem, "Produto synth");
        synth->handler->getActions().invoke (juce::AccessibilityActionType::press);
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return store.isQueued ("synth"); }));
        // Being queued is not yet running; the description changes to "instalando" only for a job
        // that has started.
        ASSERT_TRUE (held.started.wait (10000));
        // Brings the cards and the strip up to date by a direct call, without waiting for a
        // notification.
        shell.jobsChanged();

        // The strip took room from the grid: the cards may be others now, so they are looked up again.
        synth = find (walk (shell), Role::listItem, "Produto synth");
        ASSERT_NE (synth, nullptr);
        EXPECT_EQ (synth->handler->getDescription(), "Plugin VST3, v2.0.0, instalando");
        EXPECT_EQ (synth->handler->getValueInterface()->getCurrentValue(), 0.0);

        // While a job runs the status strip is a progress bar named after the product.
        auto* strip = find (walk (shell), Role::progressBar, "Produto synth");
        ASSERT_NE (strip, nullptr);
        EXPECT_NE (strip->handler->getValueInterface(), nullptr);

        // "showMenu" opens the detail page, named after its product.
        find (walk (shell), Role::listItem, "Produto gate")->handler->getActions().invoke (juce::AccessibilityActionType::showMenu);
        EXPECT_TRUE (shell.getDetail().isVisible());
        EXPECT_EQ (shell.getDetail().getTitle(), "Produto gate");
        EXPECT_NE (find (walk (shell), Role::button, "Fechar"), nullptr);
        // Lets the job go on before the shell and the store are destroyed.
        held.release();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (Accessibility, ProgressIsSaidAsStepPercentageAndRate)
{
    struct Case
    {
        float progress;
        const char* status;
        const char* said;
        double value;
    };

    // The amounts are dropped and the rate in brackets is kept: 0.42 with "(3,1 MB/s)" becomes
    // "Baixando 42%, 3,1 MB/s". Negative progress means no known percentage, so the status is said
    // unchanged and the value is 0. An empty status leaves the percentage alone.
    for (auto c : { Case { 0.42f, "Baixando 3,1 MB de 7,0 MB  (3,1 MB/s)", "Baixando 42%, 3,1 MB/s", 42.0 },
                    Case { 0.1f, "Baixando 100 KB de 1,0 MB", "Baixando 10%", 10.0 },
                    Case { 0.95f, "Instalando", "Instalando 95%", 95.0 },
                    Case { -1.0f, "Verificando o pacote", "Verificando o pacote", 0.0 },
                    Case { 1.0f, "", "100%", 100.0 } })
    {
        Job job;
        job.progress = c.progress;
        job.status = c.status;
        EXPECT_EQ (a11y::progressText (job), c.said) << c.status;
        // The comparison is exact although 0.42f has no exact binary form, so the value must come
        // out as the whole number 42.
        EXPECT_EQ (a11y::progressValue (job), c.value) << c.status;
    }
}

TEST (Accessibility, AnnouncesAnEmptySearchOnceAndTheLossOfTheServer)
{
    ScopedTestHome home;
    Store store (testing_support::withoutSaving());
    store.setProducts ({ make ("gate", "plugin", "1.0.0") });
    Shell shell (store);
    shell.setSize (1360, 860);
    shell.refresh();

    // Starts listening after the first refresh, so anything said while the shell was set up is not
    // counted.
    Announcements heard;
    auto search = [&] (const char* text) {
        // The text is set without a change message and the filter applied by hand, so the result
        // is there at once.
        shell.getSearchBox().setText (text, false);
        shell.applyFilter();
    };

    search ("xyz");
    search ("xyzw");
    // "xyzw" finds nothing either, but the list was already empty, so only the message for "xyz"
    // is heard.
    EXPECT_EQ (heard.said, juce::StringArray (utf8 ("Nenhum produto encontrado para “xyz”.")));

    // Found again, then lost again: said again.
    search ("gate");
    search ("gatex");
    EXPECT_EQ (heard.said.size(), 2) << heard.said.joinIntoString ("|");

    testing_support::showCatalogue (store, [&] (Store::CatalogueStatus& status) { status.offline = true; });
    shell.refresh();
    // The second refresh finds the same offline state and must add nothing: the count stops at 3,
    // not 4.
    shell.refresh();
    ASSERT_EQ (heard.said.size(), 3) << heard.said.joinIntoString ("|");
    EXPECT_EQ (heard.said[2], Shell::offlineMessage (false, {}));
}

TEST (Accessibility, MessageBoxesAreDialogsWithTheirMessageAsDescription)
{
    // With no window to lie in, the box is a window of its own.
    testing_support::ignoreXErrors();
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        // Creates the box without running it, so the test does not block on an answer. The caller
        // owns the returned window, hence the unique_ptr.
        std::unique_ptr<juce::AlertWindow> alert (look.createAlertWindow ("Falha", utf8 ("O download não terminou."), "OK", {}, {},
                                                                          juce::MessageBoxIconType::WarningIcon, 1, nullptr));
        auto* handler = alert->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), Role::dialogWindow);
        EXPECT_EQ (handler->getTitle(), "Falha");
        EXPECT_EQ (handler->getDescription(), utf8 ("O download não terminou."));
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
