/*
 * Keeps the window's content in step with the Store's session. changeListenerCallback() alone
 * creates and drops the two views, so at most one of the shell and the login view exists, and the
 * layout, focus and screen methods work on whichever is there. The constructor calls it once by
 * hand to have a view before the first notification. Messages from the Store come in through
 * handlers set here, and requestQuit() stands between the user and the exit while a job runs.
 */
#include "app/MainComponent.h"
#include "store/Session.h"
#include "ui/LoginView.h"
#include "ui/Shell.h"
#include "store/Text.h"

MainComponent::MainComponent (Store& storeToShow)
    : store (storeToShow)
{
    store.addChangeListener (this);

    store.setErrorHandler ([this] (const juce::String& title, const juce::String& message) {
        showMessage (title, message);
    });

    store.setJobMessageHandler ([this] (const juce::String& title, const juce::String& message, const juce::String& detail) {
        showMessage (title, detail.isEmpty() ? message : message + "\n" + detail);
    });

    // The self-update hands over to the new installer by quitting the usual way.
    store.setQuitHandler ([] {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    });

    // Taking the focus itself when the window does, it lets the focus keeper choose
    // the control instead of the framework's first child.
    setWantsKeyboardFocus (true);

    // Comes before the refresh, so the shell is there when its results arrive. The component has
    // no size yet, so the view first gets empty bounds; setSize() at the end gives it the real
    // ones.
    changeListenerCallback (&store);

    if (store.getSession().isSignedIn())
    {
        store.refreshCatalogue();
        store.getSession().checkSession();
    }

    setSize (1360, 860);
}

MainComponent::~MainComponent()
{
    // The Store outlives this component and its handlers hold a raw this, so they are taken out
    // first. The views go while focusKeeper still exists; focusLayer() then finds both pointers
    // empty and returns null.
    store.removeChangeListener (this);
    store.setErrorHandler (nullptr);
    store.setJobMessageHandler (nullptr);
    store.setQuitHandler (nullptr);
    shell = nullptr;
    loginView = nullptr;
}

void MainComponent::requestQuit()
{
    if (! store.isBusy())
    {
        quit();
        return;
    }

    // The answer arrives from the message loop after this method has returned, and the component
    // may have been deleted by then; the SafePointer is null in that case and the answer is
    // dropped.
    juce::Component::SafePointer<MainComponent> self (this);

    juce::AlertWindow::showAsync (quitQuestion().withAssociatedComponent (this), [self] (int result) {
        if (auto* content = self.getComponent(); content != nullptr && result == 1)
            content->quit();
    });
}

juce::MessageBoxOptions MainComponent::quitQuestion()
{
    // The order of the buttons matters: with two buttons an AlertWindow returns 1 for the first
    // and 0 for the second, and requestQuit() quits on 1. Swapped, "Continuar" would quit.
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::QuestionIcon)
        .withTitle (identity::applicationName)
        .withMessage (utf8 ("Há uma instalação em andamento. Sair mesmo assim?"))
        .withButton ("Sair")
        .withButton ("Continuar");
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Ctrl+Q quits everywhere; Ctrl+W closes the one window, which is quitting too,
    // as GNOME's applications do (Windows closes with Alt+F4).
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
   #if JUCE_WINDOWS
    constexpr bool ctrlWQuits = false;
   #else
    constexpr bool ctrlWQuits = true;
   #endif

    if (key == juce::KeyPress ('q', ctrl, 0) || (ctrlWQuits && key == juce::KeyPress ('w', ctrl, 0)))
    {
        requestQuit();
        return true;
    }

    return false;
}

void MainComponent::showMessage (const juce::String& title, const juce::String& message)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton ("OK")
                       .withAssociatedComponent (this);

    // Returns at once, so the Store's call is not held up while the box is open; with a single
    // button there is no answer to handle.
    juce::AlertWindow::showAsync (options, nullptr);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void MainComponent::resized()
{
    if (loginView != nullptr)
        loginView->setBounds (getLocalBounds());

    if (shell != nullptr)
        shell->setBounds (getLocalBounds());
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Called once directly at start-up, with nothing recorded: that is a change of everything.
    const auto changes = store.takeChanges();

    if (store.getSession().isSignedIn())
    {
        loginView = nullptr;

        if (shell == nullptr)
        {
            // Its constructor reads the whole Store.
            shell = std::make_unique<Shell> (store);
            addAndMakeVisible (*shell);
            resized();
            return;
        }

        // An existing shell is never told of an empty change: 0 goes out as listChanged.
        shell->storeChanged (changes != 0 ? changes : (juce::uint32) Store::listChanged);
    }
    else
    {
        // Signing out destroys the shell with all it holds, so the next sign-in starts from a new
        // one.
        shell = nullptr;

        // Further notifications while signed out keep the same login view, so it is not rebuilt
        // while the user is typing in it.
        if (loginView == nullptr)
        {
            loginView = std::make_unique<LoginView> (store);
            addAndMakeVisible (*loginView);
            resized();
        }
    }
}

juce::Component* MainComponent::focusLayer()
{
    if (loginView != nullptr)
        return loginView.get();

    return shell != nullptr ? shell->focusLayer() : nullptr;
}

// Does nothing while signed out, and a name matching no branch, such as "login", leaves the shell
// as it is.
void MainComponent::showScreen (const juce::String& screenName)
{
    if (shell == nullptr)
        return;

    // The two detail pages are those of the catalogue's first plug-in and first application.
    if (screenName == "detalhe" || screenName == "detalhe2")
    {
        // "detalhe" looks for the first product with isPlugin() true, "detalhe2" for the first
        // with false. If the catalogue has none of that kind, no detail page opens.
        const bool plugin = screenName == "detalhe";

        for (auto& product : store.getProducts())
        {
            if (product.isPlugin() == plugin)
            {
                shell->showDetail (product.slug);
                break;
            }
        }
    }

    if (screenName == "config")
        shell->openSettings();

    if (screenName == "plugins" || screenName == "apps")
    {
        shell->setFilter (screenName == "plugins" ? Shell::plugins : Shell::apps);
    }
}
