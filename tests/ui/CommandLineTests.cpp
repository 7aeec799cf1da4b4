/*
 * Feeds literal argument lists to CommandLine::parse and checks what comes back: the options with
 * their values, the command word with its operands, the source of the password, and for a refused
 * line the message with its exit code. The local parse helper takes the environment's password as
 * a parameter, so a test picks it without touching the real environment. The tables of accepted
 * and refused lines call the parser directly, one fresh result per row, so no state passes between
 * cases. The last test is apart from the rest and checks the rule for the window's first size.
 */
#include "app/CommandLine.h"
#include "app/VessaApp.h"
#include "store/Text.h"

#include <gtest/gtest.h>

namespace
{
    // A null environmentPassword becomes nullopt, the variable not being set at all. An empty text
    // would arrive as an optional that holds "", which is a different input.
    CommandLine parse (std::initializer_list<const char*> arguments, const char* environmentPassword = nullptr)
    {
        juce::StringArray array;

        // The literals are UTF-8 and may hold accents; juce::String's plain char constructor
        // expects ASCII, so the conversion is spelled out.
        for (auto* a : arguments)
            array.add (juce::String::fromUTF8 (a));

        return CommandLine::parse (array, environmentPassword != nullptr ? std::optional<juce::String> (juce::String::fromUTF8 (environmentPassword))
                                                                         : std::nullopt);
    }
}

TEST (CommandLine, ArgumentsStayAsTheSystemPassedThem)
{
    // A quote or a blank inside an argument is part of it; nothing is joined and split again.
    auto line = parse ({ "--login", "e@x", "pa\"ss", "--teste-instalar", "zelvor-gate", "/tmp/a \"b\" c" });

    // Values are addressed by option and position: --login's second value is what password()
    // returns, and --teste-instalar has the slug at 0 and the path at 1.
    EXPECT_TRUE (line.error.isEmpty()) << line.error;
    EXPECT_EQ (line.value ("--login", 0), "e@x");
    EXPECT_EQ (line.password(), "pa\"ss");
    EXPECT_EQ (line.value ("--teste-instalar", 0), "zelvor-gate");
    EXPECT_EQ (line.value ("--teste-instalar", 1), "/tmp/a \"b\" c");
    EXPECT_TRUE (line.isTestRun());

    // An empty argument still counts as the one value --servidor needs, so the line is accepted.
    // The value reads as "", and it is has() that shows the option was given.
    auto empty = parse ({ "--servidor", "", "--sem-admin" });
    EXPECT_TRUE (empty.error.isEmpty()) << empty.error;
    EXPECT_TRUE (empty.has ("--servidor"));
    EXPECT_EQ (empty.value ("--servidor"), "");
    EXPECT_TRUE (empty.has ("--sem-admin"));
    EXPECT_FALSE (empty.has ("--remover"));
    EXPECT_FALSE (empty.isTestRun());
}

// Code 2 goes with a line that is badly formed, code 7 with a well-formed --tela that names no
// known screen. So "--tela x.png" is 2, one value being missing, while "--tela x.png inexistente"
// has both values and gets as far as the name check.
TEST (CommandLine, RefusedLinesSayWhyWithTheirExitCode)
{
    // The reason is a fragment looked for inside the message, so the wording around it may change
    // without touching the table.
    struct Case { std::vector<const char*> args; int code; const char* reason; };

    // An option stops taking values where the next option begins: in "--tela x.png --login a b"
    // the screen is missing, although more words follow. In the same way "--login a --tela ..."
    // leaves the password out, and with no other source for it the line is refused with "senha".
    // Names are matched by case, hence --REMOVER is unknown.
    const Case cases[] = {
        { { "--bogus" },                                2, "desconhecida: --bogus" },
        { { "-x", "--sem-admin" },                      2, "desconhecida: -x" },
        { { "solto" },                                  2, "inesperado: solto" },
        { { "--tela" },                                 2, "para --tela" },
        { { "--tela", "x.png" },                        2, "para --tela" },
        { { "--tela", "x.png", "--login", "a", "b" },   2, "para --tela" },
        { { "--servidor" },                             2, "para --servidor" },
        { { "--teste-instalar", "slug" },               2, "para --teste-instalar" },
        { { "--login" },                                2, "para --login" },
        { { "--login", "a", "--tela", "x.png", "plugins" }, 2, "senha" },
        { { "--tela", "x.png", "inexistente" },         7, "tela desconhecida: inexistente" },
        { { "--tela", "x.png", "" },                    7, "tela desconhecida: " },
        { { "--senha-stdin", "--tela", "x.png", "login" }, 2, "--senha-stdin" },
        { { "--REMOVER" },                              2, "desconhecida: --REMOVER" },
    };

    for (auto& c : cases)
    {
        juce::StringArray array (c.args.data(), (int) c.args.size());
        auto line = CommandLine::parse (array);
        EXPECT_EQ (line.errorExitCode, c.code) << array.joinIntoString (" ");
        EXPECT_TRUE (line.error.contains (utf8 (c.reason))) << line.error;
        // The message has to stay on one line, whatever argument it quotes.
        EXPECT_FALSE (line.error.containsAnyOf ("\r\n")) << line.error;
    }

    // Each known screen name must pass, so that the check on names above cannot succeed by
    // refusing everything.
    for (auto* screen : { "login", "plugins", "apps", "detalhe", "detalhe2", "config" })
        EXPECT_TRUE (parse ({ "--tela", "x.png", screen }).error.isEmpty()) << screen;
}

TEST (CommandLine, ThePasswordFromTheLineTheEnvironmentOrStandardInput)
{
    // Given on the line, it wins.
    EXPECT_EQ (parse ({ "--login", "a", "linha" }, "ambiente").password(), "linha");

    // Left out: the environment, unless standard input was asked for.
    auto fromEnvironment = parse ({ "--login", "a", "--tela", "x.png", "plugins" }, "ambiente");
    // The same arguments are refused in the table above; the environment's password is what makes
    // them complete here.
    EXPECT_TRUE (fromEnvironment.error.isEmpty()) << fromEnvironment.error;
    EXPECT_EQ (fromEnvironment.password(), "ambiente");
    EXPECT_FALSE (fromEnvironment.passwordFromStdin);

    auto fromInput = parse ({ "--senha-stdin", "--login", "a" }, "ambiente");
    EXPECT_TRUE (fromInput.error.isEmpty()) << fromInput.error;
    // password() stays empty although the environment has one: the flag says that the password is
    // still to come from standard input, and the environment must not fill the gap.
    EXPECT_TRUE (fromInput.passwordFromStdin);
    EXPECT_EQ (fromInput.password(), "");
}

TEST (CommandLine, HelpAndVersion)
{
    EXPECT_TRUE (parse ({ "-h" }).wantsHelp);
    EXPECT_TRUE (parse ({ "--ajuda" }).wantsHelp);
    EXPECT_TRUE (parse ({ "--version" }).wantsVersion);
    EXPECT_FALSE (parse ({ "--sem-admin" }).wantsVersion);
}

// The search covers values as well as option names: "x--teste-instalar-y" is the value of
// --servidor and still makes the line a test run. A line with a command is exempt, as the odd slug
// in the next test shows.
TEST (CommandLine, TestRunsAreFoundBySubstring)
{
    EXPECT_TRUE (parse ({ "--tela", "a.png", "login" }).isTestRun());
    EXPECT_TRUE (parse ({ "--servidor", "x--teste-instalar-y" }).isTestRun());
    EXPECT_FALSE (parse ({ "--sem-admin", "--servidor", "http://x" }).isTestRun());
}

TEST (CommandLine, CommandsTakeTheirOperandsAndOptionsWherever)
{
    struct Case { std::vector<const char*> args; const char* command; std::vector<const char*> operands; };

    const Case cases[] = {
        { { "lista" },                                          "lista", {} },
        { { "lista", "--instalados", "--json" },                "lista", {} },
        { { "--servidor", "http://x", "lista", "--atualizacoes" }, "lista", {} },
        { { "instalar", "zelvor-gate", "halo-verb" },           "instalar", { "zelvor-gate", "halo-verb" } },
        { { "instalar", "--servidor", "http://x", "a", "--json", "b" }, "instalar", { "a", "b" } },
        { { "atualizar" },                                      "atualizar", {} },
        { { "atualizar", "--todos" },                           "atualizar", {} },
        { { "remover", "a" },                                   "remover", { "a" } },
        { { "restaurar", "a", "--json" },                       "restaurar", { "a" } },
        { { "entrar", "ana@example.com", "--senha-stdin" },     "entrar", { "ana@example.com" } },
        { { "sair" },                                           "sair", {} },
        // A command word that is a value belongs to its option: --servidor's here, so no command.
        { { "--servidor", "lista" },                            "", {} },
    };

    for (auto& c : cases)
    {
        juce::StringArray array (c.args.data(), (int) c.args.size());
        auto line = CommandLine::parse (array);
        EXPECT_TRUE (line.error.isEmpty()) << array.joinIntoString (" ") << ": " << line.error;
        EXPECT_EQ (line.command, c.command) << array.joinIntoString (" ");
        // A row without operands passes a count of zero, which makes an empty array, so the
        // comparison also catches operands that should not be there.
        EXPECT_EQ (line.operands, juce::StringArray (c.operands.data(), (int) c.operands.size()))
            << array.joinIntoString (" ");
        EXPECT_FALSE (line.isTestRun()) << array.joinIntoString (" ");
    }

    auto listing = parse ({ "lista", "--json", "--servidor", "http://x" });
    EXPECT_TRUE (listing.has ("--json"));
    EXPECT_EQ (listing.value ("--servidor"), "http://x");

    // A slug that happens to look like a test-run option is still a slug.
    auto oddSlug = parse ({ "remover", "x--tela" });
    EXPECT_TRUE (oddSlug.isCommand());
    EXPECT_FALSE (oddSlug.isTestRun());
}

TEST (CommandLine, RefusedCommandsSayWhyWithTheUsageCode)
{
    struct Case { std::vector<const char*> args; const char* reason; };

    const Case cases[] = {
        { { "lista", "a" },                         "inesperado: a" },
        { { "lista", "--instalados", "--atualizacoes" }, "--instalados ou --atualizacoes" },
        { { "lista", "--todos" },                   "lista: --todos" },
        { { "instalar" },                           "SLUG" },
        { { "remover", "--json" },                  "SLUG" },
        { { "restaurar" },                          "SLUG" },
        { { "restaurar", "a", "--todos" },          "restaurar: --todos" },
        { { "instalar", "a", "--remover" },         "instalar: --remover" },
        { { "atualizar", "a", "--todos" },          "SLUG ou --todos" },
        { { "entrar" },                             "E-MAIL" },
        { { "entrar", "a@b", "c@d" },               "inesperado: c@d" },
        { { "sair", "agora" },                      "inesperado: agora" },
        { { "instalar", "a", "--servidor" },        "para --servidor" },
        { { "--sem-admin", "lista" },               "lista: --sem-admin" },
    };

    for (auto& c : cases)
    {
        juce::StringArray array (c.args.data(), (int) c.args.size());
        auto line = CommandLine::parse (array);
        EXPECT_EQ (line.errorExitCode, exitCode::usage) << array.joinIntoString (" ");
        EXPECT_TRUE (line.error.contains (utf8 (c.reason))) << array.joinIntoString (" ") << ": " << line.error;
    }
}

TEST (CommandLine, TheSignInPasswordComesFromOnePlaceOnly)
{
    // Standard input when asked for, else the environment, else the terminal; never an operand.
    auto fromInput = parse ({ "entrar", "a@b", "--senha-stdin" }, "ambiente");
    EXPECT_TRUE (fromInput.passwordFromStdin);
    EXPECT_FALSE (fromInput.passwordFromTerminal);
    EXPECT_EQ (fromInput.password(), "");

    auto fromEnvironment = parse ({ "entrar", "a@b" }, "ambiente");
    EXPECT_FALSE (fromEnvironment.passwordFromStdin || fromEnvironment.passwordFromTerminal);
    EXPECT_EQ (fromEnvironment.password(), "ambiente");

    // With no other source the line is still accepted and the terminal flag is raised, whereas
    // --login without a password is refused.
    auto fromTerminal = parse ({ "entrar", "a@b" });
    EXPECT_TRUE (fromTerminal.passwordFromTerminal);
    EXPECT_EQ (fromTerminal.password(), "");
}

// Each side is the smaller of a fixed limit, 1440 by 900, and the free area less 80. For 1920 by
// 1040 the limits win, as 1840 and 960 are larger; for 1366 by 728 the area wins, giving 1286 and
// 648.
TEST (MainWindow, InitialSizeRule)
{
    EXPECT_EQ (initialWindowSize ({ 0, 0, 1920, 1040 }), juce::Rectangle<int> (0, 0, 1440, 900));
    EXPECT_EQ (initialWindowSize ({ 0, 0, 1366, 728 }), juce::Rectangle<int> (0, 0, 1286, 648));
}
