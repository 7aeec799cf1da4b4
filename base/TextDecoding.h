#pragma once

#include <juce_core/juce_core.h>

/*  Bytes from outside (files, answers, package names) become juce::Strings only
    through here. JUCE 7 accepts overlong UTF-8 forms as valid, and an overlong
    NUL ("\xc0\x80") then makes String copies write past their buffer; overlong
    forms of "/" or '"' would also slip past byte-level checks. So UTF-8 is taken
    only when it is strictly valid, and anything else is read as Windows-1252,
    which is what JUCE does with text it does not take for UTF-8.
*/

/** True when the bytes are UTF-8 with no overlong form, surrogate or code point
    past U+10FFFF. A NUL byte is allowed (it ends the text). */
bool isStrictUtf8 (const void* data, size_t size);

/** The text of a file's bytes: a UTF-8 byte-order mark is skipped, UTF-16 with
    a byte-order mark is decoded, strict UTF-8 is taken as it is and anything
    else is read as Windows-1252. */
juce::String textFromBytes (const void* data, size_t size);

/** The first bytes of a longer text through textFromBytes. When cut (the bytes
    stop at a limit, not at the end), a UTF-8 sequence cut at the limit is left out
    rather than decoded as something else. */
juce::String textFromHead (const void* data, size_t size, bool cut);
