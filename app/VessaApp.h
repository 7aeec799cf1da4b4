#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/CommandLine.h"
#include "ui/Look.h"

#include <optional>

class AccessibilityExport;
class CommandRun;
class HandedOverCommand;
class JobNotices;
class MainComponent;
class ProcessCommandOutput;
class Store;
namespace platform { class CommandChannel; class CommandListener; class SingleInstance; }

/** The window's first size: the display's user area less 80 px each way, at
    most 1440 × 900. */
juce::Rectangle<int> initialWindowSize (juce::Rectangle<int> userArea);

//==============================================================================
/** The application object: owns the Store, which the main window shows; the look,
    the command line, the quit confirmation, the two command-line runs, and the
    headless commands (run here without a window, or handed over to the window). */
class VessaApp : public juce::JUCEApplication,
                 private juce::Timer
{
public:
    enum RunMode : int { normal = 0, screenshot = 1, installTest = 2 };

    //==============================================================================
    /** The one window, whose content is the MainComponent. */
    class Window : public juce::DocumentWindow,
                   private juce::Timer
    {
    public:
        /** With remembersPlacement, the window opens where the last run left it
            and keeps its place for the next one (not for the command-line runs).
            The Store outlives the window. */
        Window (Store& store, bool remembersPlacement);
        ~Window() override;

        void closeButtonPressed() override;
        juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;
        void moved() override;
        void resized() override;

        /** The least content size, in logical pixels. */
        static constexpr int leastWidth = 1040, leastHeight = 680;

        /** Whether the desktop shows the window maximised now. */
        bool isMaximisedNow();

        /** The content area the window has when not maximised, in logical pixels. */
        juce::Rectangle<int> getNormalArea() const noexcept     { return normalArea; }

        MainComponent* mainComponent = nullptr;

    private:
        /** The least size as the desktop's resize limit in its own pixels. */
        class Limits : public juce::ComponentBoundsConstrainer
        {
        public:
            void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                              const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;
            void update (juce::ComponentPeer* peer);
        };

        void noteArea();
        void fitWithFrame();
        void timerCallback() override;

        bool remembersPlacement = false;
        Limits limits;
        juce::Rectangle<int> normalArea, wantedArea, fittedArea;
        juce::BorderSize<int> frameShown;
        bool maximised = false;
        bool fittedWithFrame = false;
        int framePolls = 0, pollsWithoutFrame = 0, takenBack = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
    };

    //==============================================================================
    VessaApp();
    ~VessaApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Ends a command-line run: prints the line, sets the exit code, quits. The
        install test prints every line on standard output; a screenshot run's
        failures go to standard error. */
    void finishRun (const juce::String& line, int code);

    /** The command line as main() read it from argv (with a password from standard
        input); without it, initialise() reads the framework's argument array. */
    static std::optional<CommandLine> startupCommandLine;

private:
    void timerCallback() override;
    void startCommand();
    void listenForCommands();
    void runHandedOverCommand (const juce::String& request, std::shared_ptr<platform::CommandChannel> channel);
    void screenshotTick (juce::uint32 elapsed);
    void installTestTick();
    Store* getStore() const;

    th::Look look;
    std::unique_ptr<Store> engine;         // outlives the window that shows it
    std::unique_ptr<Window> mainWindow;
    std::unique_ptr<AccessibilityExport> accessibility;   // only while the desktop has an accessibility bus
    std::unique_ptr<JobNotices> jobNotices;     // goes before the window and the Store
    CommandLine commandLine;
    RunMode runMode = normal;
    int testPhase = 0;
    bool screenShown = false;
    juce::uint32 startTime = 0;
    juce::uint32 screenShownTime = 0;
    juce::String screenshotPath;
    juce::String screenName;
    juce::String testSlug;
    juce::String testError;
    bool runFinished = false;
    std::unique_ptr<platform::SingleInstance> singleInstance;

    // A headless command of this process, and the ones handed over to this window.
    std::unique_ptr<ProcessCommandOutput> commandOutput;
    std::unique_ptr<CommandRun> commandRun;
    std::unique_ptr<platform::CommandListener> commandListener;
    std::vector<std::unique_ptr<HandedOverCommand>> handedOver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VessaApp)
};
