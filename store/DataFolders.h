#pragma once

#include <juce_core/juce_core.h>

/** The per-user folder that holds settings.json, created when missing. */
juce::File userDataFolder();

/** The folder that holds what cannot be fetched again: the log and the backups
    (and the install receipts), created when missing. */
juce::File sharedDataFolder();

/** The folder that holds what can be fetched again: the catalogue cache, the
    banner cache and the downloads, created when missing. */
juce::File cacheFolder();

/** Removes the catalogue cache, banner cache and downloads that earlier versions
    kept in sharedDataFolder(). Run once at start-up; a no-op once they are gone. */
void removeOldCaches();

/** The file whose lock a client holds for the whole of each job, so that two clients
    on one data folder never share a download, a staging folder or a bundle's move. */
juce::File jobLockFile();
