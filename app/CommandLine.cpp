#include "app/CommandLine.h"

CommandLine CommandLine::parse (const juce::String& parameters)
{
    CommandLine line;
    line.raw = parameters;
    line.args = juce::StringArray::fromTokens (parameters, " \n\r\t", "\"");

    // fromTokens yields an empty token between two separators; those are not
    // arguments (a quoted "" still is one, since it is dropped before unquoting).
    line.args.removeEmptyStrings (true);

    for (auto& a : line.args)
        a = a.unquoted();

    return line;
}

bool CommandLine::has (const juce::String& option) const
{
    return args.contains (option);
}

juce::String CommandLine::value (const juce::String& option, int n) const
{
    auto index = args.indexOf (option);
    return index < 0 ? juce::String() : args[index + 1 + n];
}

bool CommandLine::isTestRun() const
{
    return raw.contains ("--tela") || raw.contains ("--teste-instalar");
}
