#pragma once

#include <juce_core/juce_core.h>

/** The per-user folder that holds settings.json, created when missing. */
juce::File userDataFolder();

/** The folder that holds the log, the catalogue cache, banners, downloads and
    backups, created when missing. */
juce::File sharedDataFolder();
