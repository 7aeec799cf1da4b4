#pragma once

#include <juce_core/juce_core.h>

/** The one version ordering of the program: -1 if a is older than b, 0 if equal,
    1 if newer. Tokens split at "." and "-", each read as the C library's atoi does. */
int compareVersions (const juce::String& a, const juce::String& b);

/** The LV2 numbering of a catalogue version: its second and third numbers ("1.4.9"
    gives "4.9"), the first being in the plug-in's URI. */
juce::String lv2FormOfVersion (const juce::String& catalogueVersion);

/** True when the store's release (a catalogue version) is newer than the installed
    LV2 version ("minor.micro"; "?" or empty: unknown, so newer). */
bool lv2ReleaseIsNewer (const juce::String& catalogueVersion, const juce::String& installedLv2Version);
