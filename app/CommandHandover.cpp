/*
 * Carries a headless command from its own process to the running window and the window's output
 * back. On the command's side, runInWindow sends one request and writes the answers to the
 * standard streams until an exit code arrives. On the window's side, readRequest turns the request
 * into a CommandLine, and HandedOverCommand runs it and serves as its output. Each print becomes
 * one message, and the exit code must come last, because the command stops reading there.
 */
#include "app/CommandHandover.h"
#include "base/JsonText.h"
#include "base/UntrustedJson.h"
#include "store/ActivityLog.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <cstdio>

namespace commandHandover
{
    // An empty result means that no window received the request. Once it is sent the answer is
    // always an exit code, so a caller does not take a command the window may have begun for one
    // that never started.
    std::optional<int> runInWindow (const CommandLine& line)
    {
        auto channel = platform::CommandChannel::connect (channelName);

        if (channel == nullptr)
            return std::nullopt;

        juce::Array<juce::var> arguments;

        for (auto& a : line.args)
            arguments.add (a);

        auto* request = new juce::DynamicObject();
        request->setProperty ("argumentos", arguments);
        // The window cannot see this process's terminal, so its properties travel with the
        // request.
        request->setProperty ("terminal", platform::isTerminal (1));
        request->setProperty ("colunas", platform::terminalColumns());

        if (line.password().isNotEmpty())
            request->setProperty ("senha", line.password());

        if (! channel->send (toJsonText (juce::var (request))))
            return std::nullopt;

        while (auto answer = channel->receive())
        {
            const auto message = parseUntrustedJson (*answer);

            if (message.hasProperty ("codigo"))
                return (int) message["codigo"];

            if (message.hasProperty ("saida"))
            {
                std::fputs (message["saida"].toString().toRawUTF8(), stdout);
                // Flushing after each message shows progress at once and keeps the two streams in
                // the order sent.
                std::fflush (stdout);
            }

            if (message.hasProperty ("erro"))
            {
                std::fputs (message["erro"].toString().toRawUTF8(), stderr);
                std::fflush (stderr);
            }
        }

        std::fputs (utf8 ("vessa: a janela do Vessa fechou antes de terminar o comando\n").toRawUTF8(), stderr);
        return exitCode::jobFailed;
    }

    CommandLine readRequest (const juce::String& request, bool& terminal, int& columns)
    {
        const auto json = parseUntrustedJson (request);
        juce::StringArray arguments;

        if (auto* list = json["argumentos"].getArray())
            for (auto& a : *list)
                arguments.add (a.toString());

        terminal = (bool) json["terminal"];
        // A missing width counts as 80; 5 becomes 20 and 5000 becomes 1000.
        columns = juce::jlimit (20, 1000, (int) json.getProperty ("colunas", 80));

        // The command read its password itself (terminal, standard input or VESSA_SENHA).
        auto line = CommandLine::parse (arguments, json["senha"].toString());

        if (line.error.isEmpty() && ! line.isCommand())
        {
            line.error = utf8 ("a janela só aceita os comandos ") + commandNames().joinIntoString (", ");
            line.errorExitCode = exitCode::usage;
        }

        line.loginPassword = json["senha"].toString();
        // The password already came with the request, so the window must not try its own standard
        // input or terminal, even if the arguments contain --senha-stdin.
        line.passwordFromStdin = line.passwordFromTerminal = false;
        return line;
    }
}

//==============================================================================
HandedOverCommand::HandedOverCommand (Store& store, const juce::String& request,
                                      std::shared_ptr<platform::CommandChannel> c)
    : channel (std::move (c)),
      line (commandHandover::readRequest (request, terminal, columns))
{
    // A refused line leaves run null, which start takes as the sign to report the error.
    if (line.error.isEmpty())
        run = std::make_unique<CommandRun> (store, line, *this, true);
}

HandedOverCommand::~HandedOverCommand()
{
    // run writes to this object, so it must go before the channel is closed.
    run = nullptr;
    channel->close();
}

void HandedOverCommand::start()
{
    if (run == nullptr)
    {
        printError ("vessa: " + escapeControls (line.error) + "\n");
        finish (line.errorExitCode);
        return;
    }

    // Only the command word is logged, not its operands or password.
    appendLog ("comando da linha de comando na janela: " + line.command);
    run->start();
}

void HandedOverCommand::send (const char* key, const juce::var& value)
{
    auto* message = new juce::DynamicObject();
    message->setProperty (key, value);

    // A command that has gone (Ctrl+C) no longer reads; its jobs go on in the queue.
    [[maybe_unused]] const bool sent = channel->send (toJsonText (juce::var (message)));
}

void HandedOverCommand::print (const juce::String& text) { send ("saida", text); }
void HandedOverCommand::printError (const juce::String& text) { send ("erro", text); }

void HandedOverCommand::finish (int exitCode)
{
    send ("codigo", exitCode);
    channel->close();
    ended = true;

    // Last, since the handler may look at isFinished. It must not delete this object directly: run
    // may still be executing further up the stack.
    if (onFinished != nullptr)
        onFinished();
}
