#pragma once

#include "app/CommandRun.h"

#include <memory>
#include <optional>

namespace platform
{
    class CommandChannel;
}

/** A headless command and the running window: while a window runs, the command
    hands itself to it, so that only the window's queue ever touches the plug-in
    folders, and waits for the answer.

    The command sends one line, a JSON object: "argumentos" (the command line),
    "senha" (for entrar), "terminal" and "colunas" (how to show progress). The window
    answers with lines {"saida": text}, {"erro": text} and at last {"codigo": n}. */
namespace commandHandover
{
    /** The name the window listens under, beside its single-instance lock. */
    inline const char* const channelName = "zelvor-labs-vessa";

    /** Hands the command to a running window and writes its answer to this process's
        standard streams: the exit code, or nothing when no window listens. */
    std::optional<int> runInWindow (const CommandLine& line);

    /** The command line a request carries, as CommandLine reads it; an error (with
        errorExitCode) for a request that is not a command. */
    CommandLine readRequest (const juce::String& request, bool& terminal, int& columns);
}

//==============================================================================
/** The window's side of one handed-over command: runs it on the window's Store and
    sends its text back on the channel. Message thread. */
class HandedOverCommand : public CommandOutput
{
public:
    HandedOverCommand (Store& store, const juce::String& request, std::shared_ptr<platform::CommandChannel> channel);
    ~HandedOverCommand() override;

    void start();
    bool isFinished() const noexcept { return ended; }

    /** Called once the answer is sent, from inside the command's own call. */
    std::function<void()> onFinished;

    void print (const juce::String& text) override;
    void printError (const juce::String& text) override;
    void finish (int exitCode) override;

private:
    void send (const char* key, const juce::var& value);

    std::shared_ptr<platform::CommandChannel> channel;
    CommandLine line;
    std::unique_ptr<CommandRun> run;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandedOverCommand)
};
