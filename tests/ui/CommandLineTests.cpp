#include "app/CommandLine.h"
#include "app/VessaApp.h"

#include <gtest/gtest.h>

TEST (CommandLine, SplitsAndUnquotes)
{
    struct Case { const char* raw; std::vector<const char*> args; };

    const Case cases[] = {
        { "",                                   {} },
        { "--sem-admin",                        { "--sem-admin" } },
        { "  --servidor \t http://x \r\n",      { "--servidor", "http://x" } },
        { "--tela \"/tmp/a b.png\" login",      { "--tela", "/tmp/a b.png", "login" } },
        { "--login \"ana@x\" \"se nha\"",       { "--login", "ana@x", "se nha" } },
        { "a\"b c\"d",                          { "a\"b c\"d" } },
        { "--servidor  \"\"  x",                 { "--servidor", "", "x" } },
    };

    for (auto& c : cases)
    {
        auto line = CommandLine::parse (c.raw);
        ASSERT_EQ (line.args.size(), (int) c.args.size()) << c.raw;

        for (size_t i = 0; i < c.args.size(); ++i)
            EXPECT_EQ (line.args[(int) i], c.args[i]) << c.raw;
    }
}

TEST (CommandLine, OptionValuesAndMissingValues)
{
    auto line = CommandLine::parse ("--teste-instalar zelvor-gate /tmp/vst3 --remover --servidor");

    EXPECT_TRUE (line.has ("--remover"));
    EXPECT_FALSE (line.has ("--REMOVER"));
    EXPECT_EQ (line.value ("--teste-instalar", 0), "zelvor-gate");
    EXPECT_EQ (line.value ("--teste-instalar", 1), "/tmp/vst3");
    EXPECT_EQ (line.value ("--servidor"), "");          // missing value reads as empty
    EXPECT_EQ (line.value ("--login", 0), "");          // absent option
}

TEST (CommandLine, TestRunsAreFoundBySubstring)
{
    EXPECT_TRUE (CommandLine::parse ("--tela a.png login").isTestRun());
    EXPECT_TRUE (CommandLine::parse ("x--teste-instalar-y").isTestRun());
    EXPECT_TRUE (CommandLine::parse ("\"--telas\"").isTestRun());
    EXPECT_FALSE (CommandLine::parse ("--sem-admin --servidor http://x").isTestRun());
}

TEST (MainWindow, InitialSizeRule)
{
    EXPECT_EQ (initialWindowSize ({ 0, 0, 1920, 1040 }), juce::Rectangle<int> (0, 0, 1440, 900));
    EXPECT_EQ (initialWindowSize ({ 0, 0, 1366, 728 }), juce::Rectangle<int> (0, 0, 1286, 648));
}
