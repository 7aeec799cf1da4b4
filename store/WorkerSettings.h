#pragma once

#include <juce_core/juce_core.h>

#include "store/PluginFormats.h"

#include <memory>

struct StoreTrust;

/** The settings a job or request works with, copied as one value so that a
    worker or download thread never reads members the message thread may be
    changing. */
struct WorkerSettings
{
    juce::String server;
    juce::String token;
    juce::File vst3Dir;
    bool keepBackup = true;
    juce::String storeRoot;                   // the root file named for the server, if any
    std::shared_ptr<const StoreTrust> trust;  // the last refresh's signed metadata; null before the first
    juce::File lv2Dir;                        // empty: platform::defaultLv2Folder()
    PluginFormats formats = PluginFormats::vst3AndLv2;
};
