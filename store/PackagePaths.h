#pragma once

#include <juce_core/juce_core.h>

#include "store/Failure.h"

/** Whether every entry of a zip package fits, by name and path length, under each of
    the folders it will pass through. Read from the archive's listing only, before
    anything is written. Fails with the entry that does not fit. */
struct PackagePlace
{
    juce::File folder;          // where the package's top-level entries go
    juce::String onlyUnder;     // not empty: only the entries below this top-level name go there...
    juce::String renamedTo;     // ...under this name
};

[[nodiscard]] engine::Outcome checkPackagePathsFit (const juce::File& package, const juce::Array<PackagePlace>& places);
