/*
 * Reads the program's arguments into a CommandLine, in one of two ways. parse first looks for a
 * command word where the window's options would not expect an argument; if there is one,
 * parseCommand reads the whole line by that command's own rules, otherwise parse reads it as
 * options for the window. Both keep only the first error with its exit code and still read to the
 * end, so help is recognised on a faulty line too. Neither reads a password from standard input or
 * the terminal; they only set a flag that it has to come from there.
 */
#include "app/CommandLine.h"
#include "store/Text.h"

namespace
{
    struct Option
    {
        const char* name;
        // How many arguments after the option belong to it as values.
        int values;
    };

    // --login's second value, the password, may come from elsewhere (see parse).
    const Option options[] = {
        { "--sem-admin", 0 },       { "--servidor", 1 },    { "--login", 2 },
        { "--senha-stdin", 0 },     { "--tela", 2 },        { "--teste-instalar", 2 },
        { "--remover", 0 },         { "--help", 0 },        { "--ajuda", 0 },
        { "-h", 0 },                { "--version", 0 },     { "--raiz-da-loja", 1 },
    };

    const Option* findOption (const juce::String& argument)
    {
        for (auto& o : options)
            if (argument == o.name)
                return &o;

        return nullptr;
    }

    // What every headless command takes, and what each one takes besides.
    const Option commandOptions[] = {
        { "--servidor", 1 }, { "--raiz-da-loja", 1 }, { "--json", 0 }, { "--help", 0 }, { "--ajuda", 0 }, { "-h", 0 },
    };

    // The keys must match commandNames(): findCommandOption looks a command up with at(), which
    // throws for a name that has no row here. A command without options of its own still needs an
    // empty row.
    const std::map<juce::String, std::vector<Option>>& optionsOfCommand()
    {
        static const std::map<juce::String, std::vector<Option>> table {
            { "lista", { { "--instalados", 0 }, { "--atualizacoes", 0 } } },
            { "instalar", {} },
            { "atualizar", { { "--todos", 0 } } },
            { "remover", {} },
            { "restaurar", {} },
            { "entrar", { { "--senha-stdin", 0 } } },
            { "sair", {} },
        };

        return table;
    }

    const Option* findCommandOption (const juce::String& command, const juce::String& argument)
    {
        for (auto& o : commandOptions)
            if (argument == o.name)
                return &o;

        for (auto& o : optionsOfCommand().at (command))
            if (argument == o.name)
                return &o;

        return nullptr;
    }

    /** Where the window's options would find an unexpected argument that is a command word; -1 when none. */
    int findCommandWord (const juce::StringArray& arguments)
    {
        // Skips each option together with its values, just as parse does, and lets the first
        // leftover argument decide. "--servidor X lista" gives 2. In "--login lista X" the word is
        // the first value of --login, so the result is -1, and "foo lista" also gives -1 because
        // foo comes first.
        for (int i = 0; i < arguments.size(); ++i)
        {
            const auto* option = findOption (arguments[i]);

            if (option == nullptr)
                return commandNames().contains (arguments[i]) ? i : -1;

            for (int n = 0; n < option->values && i + 1 < arguments.size() && findOption (arguments[i + 1]) == nullptr; ++n)
                ++i;
        }

        return -1;
    }
}

const juce::StringArray& commandNames()
{
    // Error messages list the names in this order.
    static const juce::StringArray names { "lista", "instalar", "atualizar", "remover", "restaurar", "entrar", "sair" };
    return names;
}

const juce::StringArray& screenNames()
{
    static const juce::StringArray names { "login", "plugins", "apps", "detalhe", "detalhe2", "config" };
    return names;
}

CommandLine CommandLine::parse (const juce::StringArray& arguments, const std::optional<juce::String>& environmentPassword)
{
    if (const auto word = findCommandWord (arguments); word >= 0)
        return parseCommand (arguments, word, environmentPassword);

    CommandLine line;
    line.args = arguments;

    // Later errors are dropped, so the message and the exit code always belong to the same, first
    // problem.
    auto refuse = [&line] (const juce::String& reason, int code)
    {
        if (line.error.isEmpty())
        {
            line.error = reason;
            line.errorExitCode = code;
        }
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto* option = findOption (argument);

        if (option == nullptr)
        {
            refuse (argument.startsWithChar ('-') ? utf8 ("opção desconhecida: ") + argument
                                                  : utf8 ("argumento inesperado: ") + argument,
                    exitCode::usage);
            continue;
        }

        juce::StringArray taken;

        // Only a known option ends the values, so a password such as "-x1" is accepted here.
        // parseCommand is stricter and takes nothing that begins with a dash.
        while (taken.size() < option->values && i + 1 < arguments.size() && findOption (arguments[i + 1]) == nullptr)
            taken.add (arguments[++i]);

        // --login with a single value is no error yet; where its password comes from is settled
        // after the loop, when all options are known.
        const bool passwordElsewhere = argument == "--login" && taken.size() == 1;

        if (taken.size() < option->values && ! passwordElsewhere)
            refuse (utf8 ("falta um valor para ") + argument, exitCode::usage);

        // The first occurrence counts, as it always did.
        line.values.emplace (argument, taken);
    }

    line.wantsHelp = line.has ("--help") || line.has ("--ajuda") || line.has ("-h");
    line.wantsVersion = line.has ("--version");

    if (line.has ("--login"))
    {
        // Sources in order: the second value of --login, standard input, then the environment. A
        // password given on the line wins over --senha-stdin, and the flag then stays off. With no
        // value at all the loop has already refused the line, so only a single value needs an
        // error here.
        const auto& given = line.values.at ("--login");

        if (given.size() >= 2)
            line.loginPassword = given[1];
        else if (line.has ("--senha-stdin"))
            line.passwordFromStdin = true;
        else if (environmentPassword.has_value())
            line.loginPassword = *environmentPassword;
        else if (given.size() == 1)
            refuse ("falta a senha para --login (ou use VESSA_SENHA ou --senha-stdin)", exitCode::usage);
    }
    else if (line.has ("--senha-stdin"))
    {
        refuse (utf8 ("--senha-stdin só vale com --login"), exitCode::usage);
    }

    // A --tela with too few values was refused in the loop; only a complete pair has a screen
    // name, its second value, to check.
    if (line.has ("--tela") && line.values.at ("--tela").size() == 2)
    {
        const auto screen = line.value ("--tela", 1);

        if (! screenNames().contains (screen))
            refuse ("tela desconhecida: " + screen + " (use " + screenNames().joinIntoString (", ") + ")",
                    exitCode::unknownScreen);
    }

    return line;
}

// word is the index findCommandWord returned. Options may stand before or after it, so the loop
// runs over the whole line and only leaves out that one position.
CommandLine CommandLine::parseCommand (const juce::StringArray& arguments, int word,
                                       const std::optional<juce::String>& environmentPassword)
{
    CommandLine line;
    line.args = arguments;
    line.command = arguments[word];
    const auto& command = line.command;

    auto refuse = [&line] (const juce::String& reason)
    {
        if (line.error.isEmpty())
        {
            line.error = reason;
            line.errorExitCode = exitCode::usage;
        }
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (i == word)
            continue;

        const auto& argument = arguments[i];
        const auto* option = findCommandOption (command, argument);

        // What begins with a dash must be an option of this command; anything else becomes an
        // operand, and how many are allowed is checked after the loop.
        if (option == nullptr)
        {
            // A single "-" could be a file name elsewhere; here nothing takes one.
            if (argument.startsWithChar ('-'))
                refuse (utf8 ("opção desconhecida para ") + command + ": " + argument);
            else
                line.operands.add (argument);

            continue;
        }

        juce::StringArray taken;

        // Values stop at the command word and at anything with a leading dash, known option or
        // not, so "--servidor --json" is a missing value.
        while (taken.size() < option->values && i + 1 < arguments.size() && i + 1 != word
               && ! arguments[i + 1].startsWithChar ('-'))
            taken.add (arguments[++i]);

        if (taken.size() < option->values)
            refuse (utf8 ("falta um valor para ") + argument);

        // emplace leaves an existing entry alone, so in "--servidor A --servidor B" A counts.
        line.values.emplace (argument, taken);
    }

    line.wantsHelp = line.has ("--help") || line.has ("--ajuda") || line.has ("-h");
    const auto count = line.operands.size();

    if (command == "lista" || command == "sair")
    {
        if (count > 0)
            refuse (utf8 ("argumento inesperado: ") + line.operands[0]);

        // Matters only for lista: sair has neither option in its table, so the loop has already
        // refused them there.
        if (line.has ("--instalados") && line.has ("--atualizacoes"))
            refuse (utf8 ("use --instalados ou --atualizacoes, não os dois"));
    }
    else if (command == "instalar" || command == "remover" || command == "restaurar")
    {
        if (count == 0)
            refuse ("falta o SLUG do produto para " + command);
    }
    else if (command == "atualizar")
    {
        if (count > 0 && line.has ("--todos"))
            refuse (utf8 ("use SLUG ou --todos, não os dois"));
    }
    else if (command == "entrar")
    {
        // Exactly one operand is allowed, so a password typed after the e-mail is refused as
        // unexpected: operands[1] is the first one too many. The password comes from standard
        // input if asked for, then from the environment, and otherwise from the terminal.
        if (count != 1)
            refuse (count == 0 ? juce::String ("falta o E-MAIL para entrar")
                               : utf8 ("argumento inesperado: ") + line.operands[1]);
        else if (line.has ("--senha-stdin"))
            line.passwordFromStdin = true;
        else if (environmentPassword.has_value())
            line.loginPassword = *environmentPassword;
        else
            line.passwordFromTerminal = true;
    }

    return line;
}

bool CommandLine::has (const juce::String& option) const
{
    return values.count (option) != 0;
}

juce::String CommandLine::value (const juce::String& option, int n) const
{
    // An absent option gives an empty string, just like an empty value; has tells the two apart.
    const auto found = values.find (option);
    return found != values.end() ? found->second[n] : juce::String();
}

bool CommandLine::isTestRun() const
{
    if (isCommand())
        return false;

    // Looks at the raw arguments, not at the parsed values, so a line that parse refused, such as
    // --tela without its values, still counts as a test run. A command line never does, whatever
    // its operands contain.
    for (auto& a : args)
        if (a.contains ("--tela") || a.contains ("--teste-instalar"))
            return true;

    return false;
}
