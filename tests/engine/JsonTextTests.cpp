#include "base/JsonText.h"
#include "store/Text.h"

#include <gtest/gtest.h>

TEST (JsonText, EveryControlCharacterIsWrittenAsUnicodeEscape)
{
    juce::String name ("a");

    // Starts at 1 because a zero character would end the string.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        name += juce::String::charToString (c);

    name += juce::String::charToString (0x7f) + utf8 ("ção \"q\" \\a \\n");

    auto* object = new juce::DynamicObject();
    object->setProperty ("nome", name);
    object->setProperty ("lista", juce::Array<juce::var> { juce::var (juce::String::charToString (0x07)), juce::var (3) });
    const auto text = toJsonText (juce::var (object));

    // One line, and a backslash is only ever followed by a quote, a backslash or "u".
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == '\\')
        {
            ASSERT_TRUE (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == 'u') << text.substring (i, i + 8);
            // Steps over the escaped character: in a pair of backslashes the second would
            // otherwise be tested as the start of an escape of its own.
            ++i;
        }
    }

    EXPECT_TRUE (text.contains ("a\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\u0008\\u0009\\u000a\\u000b\\u000c\\u000d"));
    EXPECT_TRUE (text.contains ("\\u001f\\u007f\\u00e7\\u00e3o \\\"q\\\" \\\\a \\\\n")) << text;
    EXPECT_TRUE (text.contains ("\"lista\": [\"\\u0007\", 3]")) << text;

    const auto back = juce::JSON::parse (text);
    EXPECT_EQ (back["nome"].toString(), name);
    EXPECT_EQ (back["lista"][0].toString(), juce::String::charToString (0x07));
}

TEST (JsonText, TextWithoutControlsIsWrittenAsJuceWritesIt)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("comando", "lista");
    object->setProperty ("codigo", 0);
    object->setProperty ("ok", true);
    object->setProperty ("produtos", juce::Array<juce::var> {});
    object->setProperty ("erro", utf8 ("não \\ \"x\""));
    const juce::var value (object);

    EXPECT_EQ (toJsonText (value), juce::JSON::toString (value, true));
}
