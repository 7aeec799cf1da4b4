#include "common/TestSupport.h"
#include "store/ApiClient.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace
{
    juce::String nested (int levels, const char* open = "[", const char* inner = "", const char* close = "]")
    {
        return juce::String::repeatedString (open, levels) + inner + juce::String::repeatedString (close, levels);
    }

    /** Parses on a thread with a 1 MiB stack, like a background request thread
        that has less room than the main one. */
    void parseOnSmallStack (const juce::String& text)
    {
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, 1024 * 1024);

        pthread_t thread;
        auto* copy = new juce::String (text);

        pthread_create (&thread, &attributes, [] (void* arg) -> void*
        {
            std::unique_ptr<juce::String> owned (static_cast<juce::String*> (arg));
            juce::JSON::parse (*owned);
            return nullptr;
        }, copy);

        pthread_join (thread, nullptr);
        pthread_attr_destroy (&attributes);
    }
}

// Why the client counts brackets before it parses: JUCE's parser descends once
// per bracket with no limit of its own, so a hostile answer overflows the stack.
TEST (JsonNesting, JuceParserRecursesWithoutLimit)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A few hundred levels fit the small stack; a hundred thousand do not.
    parseOnSmallStack (nested (500));

    const auto hostile = nested (100000);

    // Under Wine the overflow of that thread's stack did not end the process.
    if (! testing_support::runsUnderWine())
    {
        EXPECT_DEATH (parseOnSmallStack (hostile), "");
    }

    // The same text through the client's guarded parse is simply not JSON.
    EXPECT_TRUE (parseUntrustedJson (hostile).isVoid());
}

TEST (JsonNesting, DepthIsCountedOutsideStringsOnly)
{
    struct Case { juce::String text; int depth; };

    const Case cases[] = {
        { "",                                   0 },
        { "{}",                                 1 },
        { "[[1], {\"a\": [2]}]",                3 },
        { "[\"[[[[\"]",                         1 },    // brackets inside a string do not count
        { "['[[[[']",                           1 },    // JUCE also reads single-quoted strings
        { "[\"\\\"[[[\"]",                      1 },    // an escaped quote does not end the string
        { "['\"', [[[]]]]",                     4 },    // the other quote kind inside a string
        { "[\"\\\\\", [[]]]",                   3 },    // an escaped backslash does
        { "]]]][[",                             2 },    // stray closers never count below zero
    };

    for (auto& c : cases)
        EXPECT_EQ (jsonNestingDepth (c.text), c.depth) << c.text;
}

TEST (JsonNesting, GuardedParseKeepsEverythingUpToTheLimit)
{
    EXPECT_TRUE (parseUntrustedJson (nested (maximumJsonNesting)).isArray());
    EXPECT_TRUE (parseUntrustedJson (nested (maximumJsonNesting + 1)).isVoid());
    EXPECT_TRUE (parseUntrustedJson (nested (maximumJsonNesting, "{\"a\":", "1", "}")).isObject());
    EXPECT_TRUE (parseUntrustedJson (nested (maximumJsonNesting + 1, "{\"a\":", "1", "}")).isVoid());

    const auto answer = parseUntrustedJson ("{\"detail\": \"Senha incorreta\", \"user\": {\"admin\": true}}");
    EXPECT_EQ (answer["detail"].toString(), "Senha incorreta");
    EXPECT_TRUE ((bool) answer["user"]["admin"]);
}
