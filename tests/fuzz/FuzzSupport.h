#pragma once

#include "store/ApiClient.h"
#include "base/TextDecoding.h"

#include <cstddef>
#include <cstdint>

// libFuzzer's entry point, which every target defines.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** How the fuzz targets turn raw bytes into what the program reads. */
namespace fuzzing
{
    /** A file's text as the program reads every file it did not write itself. */
    inline juce::String fileText (const void* data, size_t size)
    {
        return textFromBytes (data, size);
    }

    /** An answer body as requestJson reads it. */
    inline juce::var answerJson (const uint8_t* data, size_t size)
    {
        return parseAnswerBody (data, size);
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
