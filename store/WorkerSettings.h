#pragma once

#include <juce_core/juce_core.h>

/** The settings a job or request works with, copied as one value so that a
    worker or download thread never reads members the message thread may be
    changing. */
struct WorkerSettings
{
    juce::String server;
    juce::String token;
    juce::File vst3Dir;
    bool keepBackup = true;
};
