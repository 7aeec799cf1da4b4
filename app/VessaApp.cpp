#include "app/VessaApp.h"
#include "store/Settings.h"
#include "store/Session.h"
#include "app/AccessibilityExport.h"
#include "app/CommandHandover.h"
#include "app/CommandRun.h"
#include "app/JobNotices.h"
#include "app/MainComponent.h"
#include "app/WindowPlacement.h"
#include "store/ActivityLog.h"
#include "store/StoreOptions.h"
#include "ui/Theme.h"
#include "platform/Platform.h"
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
    setConstrainer (&limits);
    limits.update (nullptr);

    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    auto userArea = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1520, 980);
    auto size = initialWindowSize (userArea);
    centreWithSize (size.getWidth(), size.getHeight());

    // Nothing usable saved: the centred size stands.
    const auto place = remembersPlacement ? windowPlacement::restore (*this, { leastWidth, leastHeight }) : std::nullopt;
    normalArea = wantedArea = getBounds();

    setIcon (th::appIcon());
    setVisible (true);

    if (place.has_value() && place->maximised)
        setFullScreen (true);

    // The window manager's frame arrives a moment after the window shows, without
    // a move or a resize of the content: looked for until it has come.
    startTimer (100);
}

VessaApp::Window::~Window()
{
    stopTimer();

    if (! remembersPlacement)
        return;

    noteArea();
    const windowPlacement::Place place { getContentComponentBorder().subtractedFrom (normalArea), maximised };

    if (! windowPlacement::save (place))
        appendLog (utf8 ("janela: não foi possível gravar ") + windowPlacement::file().getFullPathName());
}

bool VessaApp::Window::isMaximisedNow()
{
    if (isFullScreen())
        return true;

    auto* peer = isOnDesktop() ? getPeer() : nullptr;
    return peer != nullptr && platform::isWindowMaximised (peer->getNativeHandle());
}

void VessaApp::Window::noteArea()
{
    if (! isShowing() || isMinimised())
        return;

    // While maximised the window keeps the area it returns to.
    maximised = isMaximisedNow();

    if (! maximised)
        normalArea = getBounds();
}

void VessaApp::Window::fitWithFrame()
{
    auto* peer = isOnDesktop() ? getPeer() : nullptr;
    limits.update (peer);

    if (peer == nullptr || fittedWithFrame || ! isShowing() || isMaximisedNow())
        return;

    const auto known = peer->getFrameSizeIfPresent();

    if (! known || (known->getTopAndBottom() == 0 && known->getLeftAndRight() == 0))
        return;

    // The frame the window manager drew is known only now, once the window is shown:
    // the content and its frame together go inside the work area, the content where
    // it was asked for (placed before its frame was known, it may have moved by it).
    fittedWithFrame = true;
    const auto scale = (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    auto logical = [scale] (int pixels) { return (int) std::ceil (pixels / scale); };
    frameShown = juce::BorderSize<int> (logical (known->getTop()), logical (known->getLeft()), logical (known->getBottom()),
                                        logical (known->getRight()));
    fittedArea = frameShown.subtractedFrom (windowPlacement::fit (frameShown.addedTo (wantedArea), windowPlacement::monitorsNow(),
                                                                  { leastWidth + frameShown.getLeftAndRight(),
                                                                    leastHeight + frameShown.getTopAndBottom() }));

    if (fittedArea != getBounds())
        setBounds (fittedArea);
}

void VessaApp::Window::timerCallback()
{
    fitWithFrame();

    // The window manager may still place or size the window its own way after the fit:
    // by its frame, or from an earlier request it took the window in with (a busy one
    // does). In the first seconds such a change goes back, a few times at most, so that
    // a user who drags the window at once still wins.
    if (fittedWithFrame && ! isMaximisedNow() && getBounds() != fittedArea && takenBack < 3)
    {
        ++takenBack;
        setBounds (fittedArea);
    }

    // Until the frame is known and for 3 s after, however late it comes.
    if (fittedWithFrame ? ++framePolls >= 30 : ++pollsWithoutFrame >= 600)
        stopTimer();
}

void VessaApp::Window::moved()
{
    juce::DocumentWindow::moved();
    noteArea();
    fitWithFrame();
}

void VessaApp::Window::resized()
{
    juce::DocumentWindow::resized();
    noteArea();
    fitWithFrame();
}

void VessaApp::Window::Limits::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                            const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    // The window's own sizes are in logical pixels: the least size as it is.
    bounds.setSize (juce::jmax (bounds.getWidth(), leastWidth), juce::jmax (bounds.getHeight(), leastHeight));
}

void VessaApp::Window::Limits::update (juce::ComponentPeer* peer)
{
    // JUCE hands these limits to X11 as they are, times the display's own scale
    // but not the scale the program applies over it, and less the frame the window
    // manager draws; the hint is the content's least size in the display's pixels,
    // so it gets both back. Windows converts the limits itself.
   #if JUCE_LINUX
    const auto scale = (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto platformScale = peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
    juce::BorderSize<int> frame;

    if (peer != nullptr)
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = *known;

    const auto w = (int) std::ceil (leastWidth * scale + frame.getLeftAndRight() / platformScale);
    const auto h = (int) std::ceil (leastHeight * scale + frame.getTopAndBottom() / platformScale);
   #else
    juce::ignoreUnused (peer);
    const auto w = leastWidth, h = leastHeight;
   #endif

    if (w != getMinimumWidth() || h != getMinimumHeight())
        setSizeLimits (w, h, 16000, 16000);
}

juce::ComponentPeer* VessaApp::Window::createNewPeer (int styleFlags, void* nativeWindowToAttachTo)
{
    // Under a Wine without a working vertical-blank wait the window would never be
    // painted again after its first frame.
    platform::paceRepaintsWhereVerticalBlankFails();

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

    Store::Options options;
    options.saveSettings = ! commandLine.isTestRun();
    engine = std::make_unique<Store> (options);
    mainWindow = std::make_unique<Window> (*engine, ! commandLine.isTestRun());
    accessibility = AccessibilityExport::start();
    auto& store = *getStore();

    if (commandLine.has ("--servidor"))
        store.getSession().changeServer (commandLine.value ("--servidor"));

    if (commandLine.has ("--raiz-da-loja"))
    {
        store.getSettings().setStoreRoot (juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.value ("--raiz-da-loja")).getFullPathName());

        // Kept for the next runs, as the settings panel keeps it; beside --servidor,
        // which holds for this run only, it holds for this run too.
        if (! commandLine.has ("--servidor"))
            if (auto saved = store.getSettings().save(); saved.failed())
                appendLog (saved.getErrorMessage());
    }

    if (! commandLine.has ("--tela") && ! commandLine.has ("--teste-instalar"))
    {
        auto* window = mainWindow.get();
        jobNotices = std::make_unique<JobNotices> (store, JobNotices::Window {
            [window] { return ! window->isActiveWindow() || window->isMinimised(); },
            [window]() -> void* { return window->getPeer() != nullptr ? window->getPeer()->getNativeHandle() : nullptr; },
            [window] {
                window->setMinimised (false);
                window->toFront (true);
            } });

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
        store.getSettings().setVst3Dir (folder.isEmpty() ? juce::File()
                                           : juce::File::getCurrentWorkingDirectory().getChildFile (folder));
    }

    if (commandLine.has ("--login") && screenName != "login")
    {
        juce::Component::SafePointer<juce::Component> guard (mainWindow.get());

        store.getSession().login (commandLine.value ("--login", 0), commandLine.password(), [this, guard] (const juce::String& error) {
            if (guard != nullptr && error.isNotEmpty())
                finishRun ("ERRO login: " + error, exitCode::loginFailed);
        });
    }
    else if (screenName == "login")
    {
        store.getSession().signOut();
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

    accessibility = nullptr;
    jobNotices = nullptr;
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
    // Only the one window of the user (the holder of the single-instance lock, or on
    // Windows the framework's single instance) takes commands.
    if (singleInstance == nullptr && ! platform::frameworkKeepsSingleInstance())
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
