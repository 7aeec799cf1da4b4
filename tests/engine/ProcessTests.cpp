/*
 * Tests how a command line is split, how a program is run and waited for, and how one is started
 * without waiting. Failures are checked through the message that runProcess() returns; arguments
 * are checked through a program that writes down what it received. Files in a temporary home serve
 * as signals between the test and the programs it starts, and eventually() waits for them.
 * Splitting has one test for all platforms, while the others exist in a Windows and a POSIX form.
 */
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "platform/Platform.h"
#include "store/ProductInstallers.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    struct SplitCase
    {
        const char* line;
        std::vector<std::string> expected;
    };

    // Checks the condition at once and then every 10 ms, up to 6000 times, so it gives up after
    // about a minute. It returns as soon as the condition holds, so the long limit costs time only
    // when something has failed.
    bool eventually (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 6000; ++i, juce::Thread::sleep (10))
            if (condition())
                return true;

        return false;
    }
}

TEST (Processes, SplitsCommandLinesAsWindowsDoes)
{
    // A backslash counts as an escape only before a quote. After prog, the text "a\\" has two
    // backslashes before its closing quote: they give one backslash, the quote ends the argument
    // and the result is a\. Inside quotes, a doubled quote stands for a single one. A quote left
    // open runs to the end of the line, and shell characters are ordinary text.
    const SplitCase cases[] = {
        { "",                                       {} },
        { "   ",                                    {} },
        { "prog",                                   { "prog" } },
        { "  prog   a \t b  ",                      { "prog", "a", "b" } },
        { "\"/opt/Sonic Lab/unins000\" /SILENT",    { "/opt/Sonic Lab/unins000", "/SILENT" } },
        { "\"C:\\Apps\\x\\\" y",                    { "C:\\Apps\\x\\", "y" } },     // no escapes in the program name
        { "prog \"a b\" c",                         { "prog", "a b", "c" } },
        { "prog a\"b c\"d",                         { "prog", "ab cd" } },
        { "prog \"\" x",                            { "prog", "", "x" } },
        { "prog \"say \"\"hi\"\"\"",                { "prog", "say \"hi\"" } },
        { "prog a\\\\b",                            { "prog", "a\\\\b" } },         // backslashes alone are literal
        { "prog a\\\"b",                            { "prog", "a\"b" } },           // an escaped quote
        { "prog \"a\\\\\" b",                       { "prog", "a\\", "b" } },       // 2n backslashes, then a quote
        { "prog \"open to the end",                 { "prog", "open to the end" } },
        { "\"open program",                         { "open program" } },
        { "prog $HOME ; rm -rf * `x` |",            { "prog", "$HOME", ";", "rm", "-rf", "*", "`x`", "|" } },
    };

    for (auto& c : cases)
    {
        auto split = platform::splitCommandLine (juce::String::fromUTF8 (c.line));
        std::vector<std::string> got;

        for (auto& s : split)
            got.push_back (s.toStdString());

        EXPECT_EQ (got, c.expected) << "command line: " << c.line;
    }
}

#if JUCE_WINDOWS
// The same runs with the test helper program in place of /bin/sh.
TEST (Processes, ExitCodesAndStartFailures)
{
    ScopedTestHome home;
    // Quoted, because the path of the helper may contain blanks and would otherwise be split.
    const auto helper = "\"" + fixtures::testHelper().getFullPathName() + "\"";
    auto notAProgram = home.root().getChildFile ("plain file.exe");
    notAProgram.replaceWithText ("not a program\n");

    struct Case
    {
        juce::String line;
        juce::String expected;   // empty: success
    };

    // The numbers in the start failures are Windows error codes: 2 means that the file was not
    // found, 193 that it is not a valid program.
    const Case cases[] = {
        { helper + " exit 0",                           {} },
        { helper + " exit 3",                           utf8 ("O instalador terminou com erro (código 3).") },
        { helper + " exit 255",                         utf8 ("O instalador terminou com erro (código 255).") },
        { "\"" + home.root().getChildFile ("missing.exe").getFullPathName() + "\" /S",
                                                        utf8 ("Não consegui iniciar o instalador (erro 2).") },
        { "no-such-program-anywhere",                   utf8 ("Não consegui iniciar o instalador (erro 2).") },
        { "\"" + notAProgram.getFullPathName() + "\"", utf8 ("Não consegui iniciar o instalador (erro 193).") },
    };

    for (auto& c : cases)
    {
        // The last argument is the word that the messages use for the program, here "instalador".
        auto result = runProcess (c.line, 20000, "instalador");
        EXPECT_EQ (result.getErrorMessage(), c.expected) << c.line;
        EXPECT_EQ (result.wasOk(), c.expected.isEmpty()) << c.line;
    }
}

TEST (Processes, ArgumentsReachTheProgramAsWritten)
{
    ScopedTestHome home;
    auto program = home.root().getChildFile ("Sonic Lab/record args.exe");
    fixtures::writeRecorder (program, 0);

    // Quotes group, the runtime's backslash rules hold, and a shell's characters are plain.
    auto line = "\"" + program.getFullPathName() + "\" one \"two words\" & %PATH% \"a\\\"b\" C:\\dir\\ *";
    auto result = runProcess (line, 20000, "instalador");
    ASSERT_TRUE (fixtures::succeeded (result));
    EXPECT_EQ (fixtures::recordedArguments (program),
               juce::StringArray ({ "one", "two words", "&", "%PATH%", "a\"b", "C:\\dir\\", "*" }));

    // From a list, each item arrives whole, blanks, quotes and trailing backslashes too.
    const juce::StringArray list { program.getFullPathName(), "/VERYSILENT", "a \"quoted\" b", "C:\\with space\\", "" };
    auto outcome = platform::runAndWait (list, 20000);
    ASSERT_EQ (outcome.kind, platform::ProcessOutcome::Kind::exited);
    EXPECT_EQ (outcome.exitCode, 0);

    juce::StringArray expected (list);
    // The first item is the program itself, which does not count among its arguments.
    expected.remove (0);
    // Of the four arguments three remain to compare; the empty one is passed on, but the record
    // cannot show it.
    expected.removeEmptyStrings (false);   // the record keeps no empty lines
    EXPECT_EQ (fixtures::recordedArguments (program), expected);
}

TEST (Processes, TimeOutLeavesTheProgramRunning)
{
    ScopedTestHome home;
    auto marker = home.root().getChildFile ("finished");
    auto result = runProcess ("\"" + fixtures::testHelper().getFullPathName() + "\" late 1000 \"" + marker.getFullPathName() + "\"",
                              100, "desinstalador");

    EXPECT_EQ (result.getErrorMessage(), "O desinstalador demorou demais para terminar.");
    // Checked straight after the time-out: the program has not finished yet, so the return really
    // came from giving up the wait.
    EXPECT_FALSE (marker.exists());
    // The marker appears later, which shows that the time-out did not end the program.
    EXPECT_TRUE (eventually ([&] { return marker.loadFileAsString().trim() == "done"; }));
}

TEST (Processes, DetachedProgramRuns)
{
    ScopedTestHome home;
    auto marker = home.root().getChildFile ("ran");

    ASSERT_TRUE (platform::startDetached (juce::StringArray { fixtures::testHelper().getFullPathName(), "late", "0",
                                                              marker.getFullPathName() }, true));
    // The start does not wait for the program, so the test has to poll for its output.
    EXPECT_TRUE (eventually ([&] { return marker.loadFileAsString().trim() == "done"; }));
    EXPECT_FALSE (platform::startDetached (juce::StringArray { home.root().getChildFile ("missing.exe").getFullPathName() }, true));
}

TEST (Processes, NoAtomicExchangeOfTwoFolders)
{
    // Windows cannot swap two folders in one step; the caller takes two renames.
    ScopedTestHome home;
    auto a = home.root().getChildFile ("a");
    auto b = home.root().getChildFile ("b");
    a.getChildFile ("from-a").create();
    b.getChildFile ("from-b").create();

    // A refusal must leave both folders as they were, since the caller goes on to rename them.
    EXPECT_FALSE (platform::exchangePaths (a, b));
    EXPECT_TRUE (a.getChildFile ("from-a").exists());
    EXPECT_TRUE (b.getChildFile ("from-b").exists());
}
#else
TEST (Processes, ExitCodesSignalsAndStartFailures)
{
    ScopedTestHome home;
    auto notExecutable = home.root().getChildFile ("plain file");
    // The text is a valid script, but the file has no execute permission, so the start itself
    // fails.
    notExecutable.replaceWithText ("#!/bin/sh\n");

    struct Case
    {
        juce::String line;
        juce::String expected;   // empty: success
    };

    // A program ended by a signal counts as 128 plus the signal's number: TERM is 15 and gives
    // 143, KILL is 9 and gives 137. In the start failures 2 is ENOENT, no such file, and 13 is
    // EACCES, permission denied. An empty line is reported like a missing program.
    const Case cases[] = {
        { "/bin/true",                                  {} },
        { "sh -c \"exit 0\"",                           {} },    // a bare name is looked up in PATH
        { "/bin/sh -c \"exit 3\"",                      utf8 ("O instalador terminou com erro (código 3).") },
        { "/bin/sh -c \"exit 255\"",                    utf8 ("O instalador terminou com erro (código 255).") },
        { "/bin/sh -c \"kill -TERM $$\"",               utf8 ("O instalador terminou com erro (código 143).") },
        { "/bin/sh -c \"kill -KILL $$\"",               utf8 ("O instalador terminou com erro (código 137).") },
        { "\"/nonexistent/Sonic Lab/setup\" /S",        utf8 ("Não consegui iniciar o instalador (erro 2).") },
        { "no-such-program-anywhere",                   utf8 ("Não consegui iniciar o instalador (erro 2).") },
        { "",                                           utf8 ("Não consegui iniciar o instalador (erro 2).") },
        { "\"" + notExecutable.getFullPathName() + "\"", utf8 ("Não consegui iniciar o instalador (erro 13).") },
    };

    for (auto& c : cases)
    {
        auto result = runProcess (c.line, 20000, "instalador");
        EXPECT_EQ (result.getErrorMessage(), c.expected) << c.line;
        EXPECT_EQ (result.wasOk(), c.expected.isEmpty()) << c.line;
    }
}

TEST (Processes, ArgumentsReachTheProgramWithoutAShell)
{
    ScopedTestHome home;
    auto program = home.root().getChildFile ("Sonic Lab/record args");
    auto marker = home.root().getChildFile ("marker");
    fixtures::writeRecorder (program, 0);

    // A shell would expand $HOME and *, end the command at the semicolon and run the touch, which
    // would create the marker. Without one, each piece arrives as plain text.
    auto line = "\"" + program.getFullPathName() + "\" one \"two words\" ; $HOME \"$(touch "
                + marker.getFullPathName() + ")\" *";
    auto result = runProcess (line, 20000, "instalador");
    ASSERT_TRUE (fixtures::succeeded (result));

    juce::StringArray expected { "one", "two words", ";", "$HOME" };
    expected.add ("$(touch " + marker.getFullPathName() + ")");
    expected.add ("*");
    EXPECT_EQ (fixtures::recordedArguments (program), expected);
    // The marker is missing, so nothing ran the command inside the argument.
    EXPECT_FALSE (marker.exists());
}

TEST (Processes, TimeOutLeavesTheProgramRunning)
{
    ScopedTestHome home;
    auto marker = home.root().getChildFile ("finished");
    auto gate = home.root().getChildFile ("gate");

    // The program ends only once the test opens its gate, so it outlives the time-out.
    auto result = runProcess ("/bin/sh -c \"while [ ! -e '" + gate.getFullPathName() + "' ]; do sleep 0.05; done; echo done > '"
                                  + marker.getFullPathName() + "'\"", 100, "desinstalador");

    EXPECT_EQ (result.getErrorMessage(), "O desinstalador demorou demais para terminar.");
    // Must come before the gate opens; afterwards the program is free to write the marker at any
    // moment.
    EXPECT_FALSE (marker.exists());
    ASSERT_TRUE (gate.create());
    EXPECT_TRUE (eventually ([&] { return marker.loadFileAsString().trim() == "done"; }));
}

TEST (Processes, DetachedProgramRunsInItsOwnSession)
{
    ScopedTestHome home;
    auto out = home.root().getChildFile ("session");

    // The shell reads its own line in /proc, where the sixth field is the session id, and writes
    // it next to its process id.
    ASSERT_TRUE (platform::startDetached (juce::File ("/bin/sh"),
                 { "-c", "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; echo \"$$ $sid\" > '"
                         + out.getFullPathName() + "'" }));

    // Waits for the blank between the two numbers, because the file exists, still empty, before
    // the shell has written to it.
    ASSERT_TRUE (eventually ([&] { return out.loadFileAsString().trim().containsChar (' '); }));
    auto fields = juce::StringArray::fromTokens (out.loadFileAsString().trim(), " ", {});
    // Process id and session id are equal only for the leader of a session, so the program no
    // longer belongs to the session of the test.
    EXPECT_EQ (fields[0], fields[1]);

    EXPECT_FALSE (platform::startDetached (home.root().getChildFile ("missing"), {}));
}

TEST (Processes, ExchangeSwapsTwoFolders)
{
    ScopedTestHome home;
    auto a = home.root().getChildFile ("a");
    auto b = home.root().getChildFile ("b");
    a.getChildFile ("from-a").create();
    b.getChildFile ("from-b").create();

    ASSERT_TRUE (platform::exchangePaths (a, b));
    EXPECT_TRUE (a.getChildFile ("from-b").exists());
    EXPECT_TRUE (b.getChildFile ("from-a").exists());

    // With one of the two paths missing nothing may move: the folder still holds what the first
    // exchange put there.
    EXPECT_FALSE (platform::exchangePaths (a, home.root().getChildFile ("missing")));
    EXPECT_TRUE (a.getChildFile ("from-b").exists());
}
#endif
