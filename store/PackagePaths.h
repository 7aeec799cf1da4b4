#pragma once

#include <juce_core/juce_core.h>

/** Whether every entry of a zip package fits, by name and path length, under each of
    the folders it will pass through. Each place is a folder the package's top-level
    entries go into, and how many characters longer than the entry's own the top-level
    name becomes there (".zlv-old" adds 8). Read from the archive's listing only,
    before anything is written. Fails with the message to show. */
struct PackagePlace
{
    juce::File folder;
    int topNameGrowth = 0;
};

juce::Result checkPackagePathsFit (const juce::File& package, const juce::Array<PackagePlace>& places);
