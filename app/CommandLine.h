#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

/** The process exit codes, as --help and the manual page list them. */
namespace exitCode
{
    enum : int
    {
        ok = 0,
        noDisplay = 1,          // no graphical session to open the window on
        usage = 2,              // an unknown option, a missing value or an unexpected argument
        loginFailed = 3,
        timedOut = 4,
        noSuchProduct = 5,
        jobFailed = 6,
        unknownScreen = 7,      // --tela with a screen name that does not exist
        screenshotNotSaved = 8, // --tela could not write the picture
        notHandedOver = 9       // a window already runs and could not be given the command line
    };
}

/** The client's command line, read from the argument array as the system passed it
    (never joined and split again, so a quote or a space inside an argument stays
    part of it). */
struct CommandLine
{
    /** Reads the arguments (without the program). Each option takes a fixed number of
        values; a value is never an option's own name. "--login E-MAIL" may leave out
        the password when --senha-stdin is given or environmentPassword (the
        variable VESSA_SENHA) is set. */
    static CommandLine parse (const juce::StringArray& arguments,
                              const std::optional<juce::String>& environmentPassword = std::nullopt);

    /** True when the option was given. */
    bool has (const juce::String& option) const;

    /** The n-th value of the option (0 = the first); empty when the option is absent. */
    juce::String value (const juce::String& option, int n = 0) const;

    /** The test runs: an argument contains "--tela" or "--teste-instalar" (and it is
        no headless command). */
    bool isTestRun() const;

    /** A headless command: "lista", "instalar", "atualizar", "remover", "restaurar",
        "entrar" or "sair" where the window's options would find an unexpected argument. */
    bool isCommand() const                  { return command.isNotEmpty(); }

    /** The password for --login, from its value, the environment or (once main()
        read it) standard input. */
    juce::String password() const    { return loginPassword; }

    juce::StringArray args;
    juce::String command;           // the headless command's word, or empty
    juce::StringArray operands;     // its arguments that are no option: slugs, the e-mail
    bool passwordFromTerminal = false;  // "entrar" with neither --senha-stdin nor VESSA_SENHA
    bool wantsHelp = false, wantsVersion = false;
    bool passwordFromStdin = false;     // --login without a password, and --senha-stdin
    juce::String loginPassword;

    /** Empty, or a one-line reason the line was refused, with its exit code. */
    juce::String error;
    int errorExitCode = exitCode::ok;

private:
    static CommandLine parseCommand (const juce::StringArray& arguments, int word,
                                     const std::optional<juce::String>& environmentPassword);

    std::map<juce::String, juce::StringArray> values;
};

/** The words of the headless commands. */
const juce::StringArray& commandNames();

/** Screen names that a screenshot run can switch to. */
const juce::StringArray& screenNames();
