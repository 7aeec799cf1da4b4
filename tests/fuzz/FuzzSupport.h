#pragma once

#include "store/ApiClient.h"

#include <cstddef>
#include <cstdint>

// libFuzzer's entry point, which every target defines.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** How the fuzz targets turn raw bytes into what the program reads. */
namespace fuzzing
{
    /** A file's text as juce::File::loadFileAsString and InputStream read it:
        UTF-8 (or UTF-16 with a byte-order mark), Windows-1252 when not valid UTF-8.
        Through a stream, as the program reads it: createStringFromData on a buffer of
        exactly a UTF-8 byte-order mark reads one byte past it, which a stream's spare
        room always covers. */
    inline juce::String fileText (const void* data, size_t size)
    {
        juce::MemoryInputStream in (data, size, false);
        return in.readEntireStreamAsString();
    }

    /** An answer body as requestJson reads it: bytes that are not UTF-8 are no JSON,
        the rest goes through the nesting pre-scan and juce::JSON. */
    inline juce::var answerJson (const uint8_t* data, size_t size)
    {
        auto* text = reinterpret_cast<const char*> (data);

        if (size == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
            return {};

        return parseUntrustedJson (juce::String::fromUTF8 (text, (int) size));
    }

    /** True when the name, given to getChildFile, names exactly one entry directly
        inside a folder, which is how slugs, bundles and package names are used. */
    inline bool staysDirectlyInside (const juce::String& name)
    {
        const juce::File folder ("/vessa-fuzz/folder");
        const auto child = folder.getChildFile (name);
        return child.getParentDirectory() == folder && child.getFileName() == name;
    }
}
