#include "app/VessaApp.h"
#include "app/CommandHandover.h"
#include "app/CommandRun.h"
#include "app/MainComponent.h"
#include "app/WindowPlacement.h"
#include "store/ActivityLog.h"
#include "ui/Theme.h"
#include "platform/Platform.h"
#include "store/ActivityLog.h"
#include "store/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

juce::Rectangle<int> initialWindowSize (juce::Rectangle<int> userArea)
{
    return { juce::jmin (userArea.getWidth() - 80, 1440), juce::jmin (userArea.getHeight() - 80, 900) };
}

//==============================================================================
VessaApp::Window::Window (Store& store, bool remembers)
    : juce::DocumentWindow (identity::applicationName, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      remembersPlacement (remembers)
{
    setUsingNativeTitleBar (true);

    auto content = std::make_unique<MainComponent> (store);
    mainComponent = content.get();
    setContentOwned (content.release(), true);

    setResizable (true, true);
    setResizeLimits (1040, 680, 4000, 3000);

    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    auto userArea = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1520, 980);
    auto size = initialWindowSize (userArea);
    centreWithSize (size.getWidth(), size.getHeight());

    if (remembersPlacement)
        (void) windowPlacement::restore (*this);   // nothing usable saved: the centred size stands

    setIcon (th::appIcon());
    setVisible (true);
}

VessaApp::Window::~Window()
{
    if (remembersPlacement && ! windowPlacement::save (*this))
        appendLog (utf8 ("janela: não foi possível gravar ") + windowPlacement::file().getFullPathName());
}

juce::ComponentPeer* VessaApp::Window::createNewPeer (int styleFlags, void* nativeWindowToAttachTo)
{
    // JUCE makes a new native window for each change of title bar or resizability,
    // and may map it at once (toFront), so each one gets the names before that.
    auto* peer = juce::DocumentWindow::createNewPeer (styleFlags, nativeWindowToAttachTo);

    if (peer != nullptr)
        applyDesktopIdentity (*peer, th::appIcon());

    return peer;
}

void VessaApp::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

//==============================================================================
std::optional<CommandLine> VessaApp::startupCommandLine;

VessaApp::VessaApp() = default;
VessaApp::~VessaApp() = default;

const juce::String VessaApp::getApplicationName() { return identity::applicationName; }
const juce::String VessaApp::getApplicationVersion() { return identity::version; }

bool VessaApp::moreThanOneInstanceAllowed()
{
    // JUCE 7's own mechanism on Linux ends a second instance without handing its
    // command line over, so there it stays off and initialise() applies the rule
    // itself through platform::SingleInstance. Screenshot and install-test runs
    // may always run beside a window.
    if (! platform::frameworkKeepsSingleInstance())
        return true;

    // A headless command runs beside a window too (its own queue waits on the job lock).
    return CommandLine::parse (getCommandLineParameters()).isTestRun()
        || CommandLine::parse (getCommandLineParameterArray()).isCommand();
}

Store* VessaApp::getStore() const
{
    return engine.get();
}

void VessaApp::initialise (const juce::String& parameters)
{
    commandLine = startupCommandLine.has_value() ? *startupCommandLine
                                                 : CommandLine::parse (getCommandLineParameterArray(),
                                                                       platform::takeEnvironmentVariable ("VESSA_SENHA"));

    // Not kept past this point: a static would outlive JUCE's leak counters, and it holds the password.
    startupCommandLine.reset();

    // No window, no display, no look: the engine and the standard streams only.
    if (commandLine.isCommand())
    {
        startCommand();
        return;
    }

    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    juce::Typeface::clearTypefaceCache();   // faces resolved before the look came would stay the system's
    th::followDesktopScale();

    // JUCE 7 does not hand the command line to a running instance on Linux.
    // Screenshot and install-test runs may run beside a window.
    if (! commandLine.isTestRun() && ! platform::frameworkKeepsSingleInstance())
    {
        singleInstance = std::make_unique<platform::SingleInstance> ("zelvor-labs-vessa");
        singleInstance->onOtherInstance = [] (const juce::String& otherCommandLine) {
            juce::MessageManager::callAsync ([otherCommandLine] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->anotherInstanceStarted (otherCommandLine);
            });
        };

        if (! singleInstance->acquire())
        {
            // The running window never got the command line: this start did nothing.
            if (! singleInstance->handOver (parameters))
            {
                const auto line = utf8 ("Não foi possível entregar a linha de comando à janela do Vessa já aberta.");
                appendLog (line);
                std::fputs (("vessa: " + line + "\n").toRawUTF8(), stderr);
                setApplicationReturnValue (exitCode::notHandedOver);
            }

            quit();
            return;
        }
    }

    // Elevation, where the system has a prompt (never on Linux): an unelevated
    // start hands over to an elevated copy of itself; declined, it goes on as it is.
    if (! commandLine.isTestRun() && ! commandLine.has ("--sem-admin")
        && platform::isElevationAvailable() && ! platform::isElevated()
        && platform::restartElevated (parameters))
    {
        quit();
        return;
    }

    engine = std::make_unique<Store>();
    mainWindow = std::make_unique<Window> (*engine, ! commandLine.isTestRun());
    auto& store = *getStore();

    if (commandLine.isTestRun())
        store.setSaveEnabled (false);

    if (commandLine.has ("--servidor"))
        store.changeServer (commandLine.value ("--servidor"));

    if (! commandLine.has ("--tela") && ! commandLine.has ("--teste-instalar"))
    {
        listenForCommands();
        return;
    }

    runMode = commandLine.has ("--tela") ? screenshot : installTest;

    if (commandLine.has ("--tela"))
    {
        screenshotPath = commandLine.value ("--tela", 0);
        screenName = commandLine.value ("--tela", 1);
    }

    if (commandLine.has ("--teste-instalar"))
    {
        testSlug = commandLine.value ("--teste-instalar", 0);
        auto folder = commandLine.value ("--teste-instalar", 1);

        // A script may pass a relative folder; it means one below its working folder.
        store.setVst3Dir (folder.isEmpty() ? juce::File()
                                           : juce::File::getCurrentWorkingDirectory().getChildFile (folder));
    }

    if (commandLine.has ("--login") && screenName != "login")
    {
        juce::Component::SafePointer<juce::Component> guard (mainWindow.get());

        store.login (commandLine.value ("--login", 0), commandLine.password(), [this, guard] (const juce::String& error) {
            if (guard != nullptr && error.isNotEmpty())
                finishRun ("ERRO login: " + error, exitCode::loginFailed);
        });
    }
    else if (screenName == "login")
    {
        store.signOut();
    }

    startTime = juce::Time::getMillisecondCounter();
    startTimer (200);
}

void VessaApp::shutdown()
{
    stopTimer();

    // No command arrives any more; the ones waiting hear that the window has gone.
    commandListener = nullptr;
    handedOver.clear();

    // Ctrl+C: JUCE quits at once on Linux, without asking, so the command says here that it
    // did not finish (and does not end with 0).
    if (commandRun != nullptr && ! commandRun->isFinished())
        commandRun->interrupt();

    commandRun = nullptr;
    commandOutput = nullptr;

    mainWindow = nullptr;
    engine = nullptr;

    // Asking JUCE for the default look makes its Desktop, which connects to the display.
    if (! commandLine.isCommand())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    singleInstance = nullptr;
}

//==============================================================================
void VessaApp::startCommand()
{
    engine = std::make_unique<Store>();
    commandOutput = std::make_unique<ProcessCommandOutput>();
    commandRun = std::make_unique<CommandRun> (*engine, commandLine, *commandOutput, false);
    commandRun->start();
}

void VessaApp::listenForCommands()
{
    // Only the one window of the user (the holder of the single-instance lock) takes commands.
    if (singleInstance == nullptr)
        return;

    commandListener = std::make_unique<platform::CommandListener> (commandHandover::channelName);

    auto started = commandListener->start ([] (const juce::String& request, std::shared_ptr<platform::CommandChannel> channel)
    {
        juce::MessageManager::callAsync ([request, channel]
        {
            if (auto* app = dynamic_cast<VessaApp*> (juce::JUCEApplicationBase::getInstance()))
                app->runHandedOverCommand (request, channel);
        });
    });

    if (started.failed())
    {
        appendLog ("comandos: " + started.getErrorMessage());
        commandListener = nullptr;
    }
}

void VessaApp::runHandedOverCommand (const juce::String& request, std::shared_ptr<platform::CommandChannel> channel)
{
    // Arrived after the window began to close.
    if (commandListener == nullptr || engine == nullptr)
        return;

    auto command = std::make_unique<HandedOverCommand> (*engine, request, std::move (channel));

    // Never deleted from inside its own call: the next message does it.
    command->onFinished = []
    {
        juce::MessageManager::callAsync ([]
        {
            if (auto* app = dynamic_cast<VessaApp*> (juce::JUCEApplicationBase::getInstance()))
            {
                auto& list = app->handedOver;
                list.erase (std::remove_if (list.begin(), list.end(), [] (auto& c) { return c->isFinished(); }),
                            list.end());
            }
        });
    };

    handedOver.push_back (std::move (command));
    handedOver.back()->start();
}

void VessaApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
    {
        mainWindow->setMinimised (false);
        mainWindow->toFront (true);
    }
}

void VessaApp::systemRequestedQuit()
{
    // Ctrl+C on a headless command: it says so and ends; a running job is abandoned as at any end.
    if (commandRun != nullptr)
    {
        commandRun->interrupt();
        quit();
        return;
    }

    auto* store = getStore();
    auto busy = store != nullptr && store->isBusy();

    if (! busy || commandLine.isTestRun())
    {
        quit();
        return;
    }

    if (mainWindow != nullptr && mainWindow->mainComponent != nullptr)
        mainWindow->mainComponent->requestQuit();
    else
        quit();
}

//==============================================================================
void VessaApp::finishRun (const juce::String& line, int code)
{
    // Every run ends once, whatever called last.
    if (runFinished)
        return;

    runFinished = true;
    stopTimer();
    // The line may quote the store's messages and product names.
    auto* stream = code == exitCode::ok || runMode == installTest ? stdout : stderr;
    std::fputs ((escapeControls (line) + "\n").toRawUTF8(), stream);
    std::fflush (stream);
    setApplicationReturnValue (code);
    quit();
}
