#pragma once

#include <juce_core/juce_core.h>

#include "store/Failure.h"

#include <optional>

/** What a job does. */
enum class JobKind : int
{
    Install = 0,
    Remove = 1,
    Restore = 2 // puts back what the product's backup folder keeps; no download
};

/** One queued install or removal. A plain value, copied freely. */
struct Job
{
    juce::String slug;
    juce::String name;
    JobKind kind = JobKind::Install;
    float progress = 0.0f;  // 0 to 1, or -1 while no fraction is known
    juce::String status;
    juce::String preservedCopy; // a restore of this preserved copy (Product::preservedCopies); empty: of the backup
    bool downloaded = false; // its download ended before its turn, which it waits for
};

/** What a job found on the way that its error text or its plain "done" leaves out. */
struct JobNotes
{
    juce::StringArray holders; // the programs holding the bundle: "name (pid N)"
    juce::File keptIn;         // where a bundle Vessa did not install was kept instead of deleted
    juce::int64 packageBytes = -1; // the installed package's size; -1: no package
    juce::int64 fetchedBytes = -1; // the body bytes the job downloaded for it (less for a partial update)
};

/** How a job ended: why it failed, nothing when it worked. Whoever shows it words the
    cause (engine::describe). */
struct JobOutcome
{
    juce::String slug;
    JobKind kind = JobKind::Install;
    std::optional<engine::Failure> failure;
    JobNotes notes;
};
