#include "app/CommandHandover.h"

#include <gtest/gtest.h>

// A request on the command socket comes from another process: one nested deeper than
// any real request is no request (it once overflowed the window's stack), and the
// window's answer is the usage error, as for any other text that is not one.
TEST (CommandHandover, ARequestNestedTooDeepIsNoRequest)
{
    bool terminal = true;
    int columns = 0;

    const auto deep = commandHandover::readRequest (juce::String::repeatedString ("[", 65000), terminal, columns);
    EXPECT_FALSE (deep.isCommand());
    EXPECT_FALSE (deep.error.isEmpty());

    const auto plain = commandHandover::readRequest (R"({"argumentos": ["lista"], "terminal": false, "colunas": 120})", terminal, columns);
    EXPECT_TRUE (plain.isCommand()) << plain.error;
    EXPECT_FALSE (terminal);
    EXPECT_EQ (columns, 120);
}
