#pragma once

#include <juce_core/juce_core.h>

/** True when the text names exactly one entry directly inside a folder: not
    empty, not "." or "..", without "/" or "\\", and not starting with "~" (which
    getChildFile reads as a home folder). Slugs, bundles and downloaded file
    names come from the service and become paths, so each must pass. */
bool isPlainFileName (const juce::String& name);
