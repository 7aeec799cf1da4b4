#include "common/TestSupport.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/Text.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

using testing_support::ScopedTestHome;

namespace
{
    juce::File logFile() { return sharedDataFolder().getChildFile ("vessa.log"); }
}

TEST (ActivityLog, FirstLineCreatesFolderAndEndsInCrLf)
{
    ScopedTestHome home;
    appendLog ("login ana@example.com");

    auto text = logFile().loadFileAsString();
    // regex_match has to cover the whole text, so this also fails if the file holds a second entry
    // or anything before the timestamp.
    EXPECT_TRUE (std::regex_match (text.toStdString(),
                                   std::regex (R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  login ana@example\.com\r\n)")))
        << text;
}

TEST (ActivityLog, LineFeedsInsideAnEntryBecomeCrLf)
{
    ScopedTestHome home;
    appendLog ("remover x: linha um\nlinha dois\r\nlinha tres");

    auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.endsWith ("  remover x: linha um\r\nlinha dois\r\nlinha tres\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (text.containsChar ('\r') && text.contains ("\r\r"));
}

TEST (ActivityLog, RestartsOnlyOnceItHasGrownPastTheLimit)
{
    ScopedTestHome home;
    // The filler is written before the first appendLog, so the folder has to be made here.
    logFile().getParentDirectory().createDirectory();

    // Exactly at the limit: kept.
    juce::MemoryBlock filler ((size_t) maximumLogSize, true);
    filler.fillWith ('x');
    ASSERT_TRUE (logFile().replaceWithData (filler.getData(), filler.getSize()));
    appendLog ("one");
    // The limit is compared with the size before the entry is added, so this append takes the file
    // past it.
    EXPECT_GT (logFile().getSize(), maximumLogSize);

    // Now past it: the next line starts a new file.
    appendLog ("two");
    EXPECT_TRUE (logFile().loadFileAsString().endsWith ("  two\r\n"));
    // The new entry is 26 bytes: 19 of timestamp, two spaces, "two" and CR LF.
    EXPECT_LT (logFile().getSize(), 100);
}

TEST (ActivityLog, TwoThreadsLoggingAtOnceLoseNoLine)
{
    ScopedTestHome home;
    constexpr int perThread = 200;

    auto writer = [] (const char* who)
    {
        for (int i = 0; i < perThread; ++i)
            appendLog (juce::String (who) + " " + juce::String (i));
    };

    std::thread a (writer, "a"), b (writer, "b");
    a.join();
    b.join();

    juce::StringArray lines;
    // Each token keeps its CR. Two entries run together would lower the count below 400.
    lines.addTokens (logFile().loadFileAsString(), "\n", "");
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.size(), 2 * perThread);
}

TEST (ActivityLog, CrLfHelper)
{
    EXPECT_EQ (withCrLf ("a\nb"), "a\r\nb");
    EXPECT_EQ (withCrLf ("a\r\nb"), "a\r\nb");
    EXPECT_EQ (withCrLf ("\n\n"), "\r\n\r\n");
    EXPECT_EQ (withCrLf ("a\rb"), "a\rb");
    // The first LF has nothing before it and still gains a CR. In "\r\r\n" the LF already has its
    // CR, so the extra CR stays and none is added.
    EXPECT_EQ (withCrLf ("\nx\r\r\ny\n"), "\r\nx\r\r\ny\r\n");
    EXPECT_EQ (withCrLf (""), "");
}

TEST (ActivityLog, ControlCharactersAreWrittenOut)
{
    auto chars = [] (std::initializer_list<juce::juce_wchar> cs)
    {
        juce::String s;

        for (auto c : cs)
            s += juce::String::charToString (c);

        return s;
    };

    const struct { juce::String text; const char* expected; } cases[] = {
        { "a\nb\r\nc\td",                          "a\\nb\\r\\nc\\td" },
        { chars ({ 0x1b, '[', '2', 'J', 0x07 }),   "\\x1b[2J\\x07" },
        { chars ({ 0x01, 0x1f, 0x7f }),            "\\x01\\x1f\\x7f" },
        // C1 controls (0x9b starts a terminal sequence on its own) and the Unicode line breaks.
        { chars ({ 0x85, 0x9b, 0x2028, 0x2029 }),  "\\u0085\\u009b\\u2028\\u2029" },
        // Bidirectional embeddings, overrides, isolates and marks: "abc" shown as "cba".
        { chars ({ 'x', 0x202e, 'a', 'b', 'c', 0x202c }), "x\\u202eabc\\u202c" },
        { chars ({ 0x202a, 0x202b, 0x202d, 0x2066, 0x2067, 0x2068, 0x2069, 0x200e, 0x200f, 0x061c }),
          "\\u202a\\u202b\\u202d\\u2066\\u2067\\u2068\\u2069\\u200e\\u200f\\u061c" },
        // Zero-width space, joiners, word joiner and the byte-order mark.
        { chars ({ 'a', 0x200b, 0x200c, 0x200d, 0x2060, 0xfeff, 'b' }), "a\\u200b\\u200c\\u200d\\u2060\\ufeffb" },
        // Ordinary text, letters beyond ASCII and backslashes stay as they are.
        { utf8 ("Atenção: C:\\Plug-ins\\n ok"),    "Atenção: C:\\Plug-ins\\n ok" },
        { {},                                      "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (escapeControls (c.text), utf8 (c.expected)) << c.text;
}
