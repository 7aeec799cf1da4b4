#pragma once

#include "platform/Platform.h"

// How Linux's desktop entries are read: used by platform/linux and its tests.
namespace platform
{
    /** Parses one desktop entry's text (the [Desktop Entry] group only). */
    DesktopEntry parseDesktopEntry (const juce::String& text);

    /** Splits a value with the desktop entry's Exec quoting rules (after the string
        escapes). False, with no arguments, for an unclosed quote or a blank value. */
    [[nodiscard]] bool splitDesktopExec (const juce::String& value, juce::StringArray& arguments);
}
