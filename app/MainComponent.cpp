/*
 * Keeps one of two views on screen, login or shell, according to whether the Store is signed in.
 * The Store's change messages drive the switch, and the constructor calls the same callback once
 * to build the first view. The Store also holds two handlers set here, which the destructor takes
 * back because the Store lives longer.
 */
#include "app/MainComponent.h"
#include "ui/LoginView.h"
#include "ui/Shell.h"

MainComponent::MainComponent (Store& storeToShow)
    : store (storeToShow)
{
    store.addChangeListener (this);

    store.setErrorHandler ([this] (const juce::String& title, const juce::String& message) {
        showMessage (title, message);
    });

    // The self-update hands over to the new installer by quitting the usual way.
    store.setQuitHandler ([] {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    });

    // Registering as a listener sends nothing by itself, so this call creates the first view.
    changeListenerCallback (&store);

    // A session is already there at start-up: the catalogue is fetched and the session checked
    // while the shell shows.
    if (store.isSignedIn())
    {
        store.refreshCatalogue();
        store.checkSession();
    }

    // Comes after the view exists, so the resized() it triggers lays that view out.
    setSize (1360, 860);
}

MainComponent::~MainComponent()
{
    // Unhooked before the views go, so no change or error can reach a half-destroyed component.
    store.removeChangeListener (this);
    store.setErrorHandler (nullptr);
    store.setQuitHandler (nullptr);
    shell = nullptr;
    loginView = nullptr;
}

void MainComponent::showMessage (const juce::String& title, const juce::String& message)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton ("OK")
                       .withAssociatedComponent (this);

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

    if (store.isSignedIn())
    {
        // The old view goes before the new one is made, so the two never coexist.
        loginView = nullptr;

        if (shell == nullptr)
        {
            // Its constructor reads the whole Store.
            shell = std::make_unique<Shell> (store);
            addAndMakeVisible (*shell);
            resized();
            return;
        }

        // A notification with nothing recorded, changes == 0, is passed on as listChanged, so the
        // shell still updates.
        shell->storeChanged (changes != 0 ? changes : (juce::uint32) Store::listChanged);
    }
    else
    {
        shell = nullptr;

        if (loginView == nullptr)
        {
            loginView = std::make_unique<LoginView> (store);
            addAndMakeVisible (*loginView);
            resized();

            // After a sign-out the window keeps its focus; the keyboard starts in the form.
            loginView->focusInitialField();
        }
    }
}

// Does nothing while signed out, and a name without a branch leaves the shell as it is.
void MainComponent::showScreen (const juce::String& screenName)
{
    if (shell == nullptr)
        return;

    if (screenName == "detalhe")
        shell->showDetail ("zelvor-gate");

    if (screenName == "detalhe2")
        shell->showDetail ("zelvor-rack");

    if (screenName == "config")
        shell->openSettings();

    if (screenName == "plugins" || screenName == "apps")
    {
        shell->filter = screenName == "plugins" ? Shell::plugins : Shell::apps;
        shell->applyFilter();
        shell->repaint();
    }
}
