#pragma once

#include <juce_events/juce_events.h>

#include "app/CommandLine.h"
#include "store/Store.h"

#include <map>

/** Where a headless command's text goes: this process's terminal, or the command
    that handed itself over to the window. Message thread. */
class CommandOutput
{
public:
    virtual ~CommandOutput() = default;

    /** Text for standard output, line ends included. */
    virtual void print (const juce::String& text) = 0;

    /** Text for standard error, line ends included. */
    virtual void printError (const juce::String& text) = 0;

    /** The command is over with this exit code; called once, last. */
    virtual void finish (int exitCode) = 0;

    /** Standard output is a terminal: progress is one line per job, redrawn in place. */
    bool terminal = false;
    int columns = 80;
};

//==============================================================================
/** One headless command (lista, instalar, atualizar, remover, entrar, sair) on a
    Store: the process's own, or the running window's when the command was handed
    over to it. Jobs go through the Store's queue like the window's clicks, and the
    command waits for each of its own. Message thread; the Store outlives it. */
class CommandRun : private juce::Timer
{
public:
    /** inWindow: the Store is a running window's, whose server the command may not change. */
    CommandRun (Store& store, const CommandLine& line, CommandOutput& output, bool inWindow);
    ~CommandRun() override;

    /** Starts the command; output.finish() tells when it is over. */
    void start();

    bool isFinished() const noexcept { return finished; }

    /** The user stopped the command (Ctrl+C): it ends with the job-failure code. */
    void interrupt() { fail ("interrompido", exitCode::jobFailed); }

    /** The longest the catalogue may take to arrive before the command gives up. */
    static constexpr int catalogueWaitMs = 120000;

private:
    enum class Step
    {
        waiting,
        posted,
        queued,
        done
    };

    struct Action
    {
        juce::String slug, name;
        JobKind kind = JobKind::Install;
        Step step = Step::waiting;
        juce::String error; // empty: it worked
        juce::String note;  // nothing was done, and why
        juce::File keptIn;  // a removed bundle kept in the backups instead of deleted
        juce::int64 packageBytes = -1, fetchedBytes = -1; // the package's size and what its download moved
        // Progress as last shown.
        juce::String lastPlainStatus;
        double firstFractionMs = -1.0;
        float firstFraction = 0.0f;
    };

    void timerCallback() override;
    void catalogueArrived();
    void planJobs();
    void queueWaitingJobs();
    void queueJob (const juce::String& slug);
    Action* findAction (const juce::String& slug);

    /** Why the command has nothing to do for this product (a note), or cannot (error). */
    juce::String nothingToDo (const Product& p, juce::String& error) const;
    void jobEnded (const JobOutcome& outcome);
    void checkVanishedJobs();
    void showProgress();
    void finishJobs();
    void listProducts();
    void signIn();
    void signOut();

    /** Ends with an error line (or the JSON document that carries it). */
    void fail (const juce::String& message, int code);
    void done (int code, juce::var document);

    juce::var productJson (const Product& p) const;
    juce::String stateOf (const Product& p) const;
    void clearProgressLine();

    Store& store;
    CommandLine line;
    CommandOutput& output;
    bool inWindow = false;
    bool json = false;
    bool finished = false;
    bool progressShown = false;
    bool vanishCheckPending = false;
    double startMs = 0.0;
    int watcherId = 0;
    std::vector<Action> actions;
    juce::StringArray notes; // what the catalogue step had to say (offline)

    JUCE_DECLARE_WEAK_REFERENCEABLE (CommandRun)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandRun)
};

/** Writes a command's text to this process's standard streams, and quits the
    application with the exit code at the end. */
class ProcessCommandOutput : public CommandOutput
{
public:
    ProcessCommandOutput();

    void print (const juce::String& text) override;
    void printError (const juce::String& text) override;
    void finish (int exitCode) override;
};
