#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** The canonical JSON form that TUF signs (the OLPC form, as Python's
    securesystemslib writes it): no white space, object keys sorted by their
    UTF-8 bytes, strings as UTF-8 with only the backslash and the double quote
    escaped, whole numbers only, null, true and false. None when the value holds
    something that form has no text for: a fraction or an exponent, a NUL (read
    as escapedNulMarker), a method or binary data. */
std::optional<std::string> canonicalJson (const juce::var& value);
