#pragma once

#include <juce_core/juce_core.h>

/** Font files the system names, read for the screens. */
namespace fontfiles
{
    /** The contents of a font file (from platform::fontFilesFor); empty when it
        cannot be read. */
    juce::MemoryBlock read (const juce::File& fontFile);
}
