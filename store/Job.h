#pragma once

#include <juce_core/juce_core.h>

/** What a job does. Every non-zero value is treated as a removal. */
enum class JobKind : int
{
    Install = 0,
    Remove = 1
};

/** One queued install or removal. A plain value, copied freely. */
struct Job
{
    juce::String slug;
    juce::String name;
    JobKind kind = JobKind::Install;
    float progress = 0.0f;  // 0 to 1, or -1 while no fraction is known
    juce::String status;
};

/** How a job ended: its error text, empty when it worked. */
struct JobOutcome
{
    juce::String slug;
    JobKind kind = JobKind::Install;
    juce::String error;
};
