#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "store/Product.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
    /** Points HOME and the XDG folders at a fresh temporary folder for one test,
        so settings, the key file, the log and the caches never touch the real ones. */
    class ScopedTestHome
    {
    public:
        ScopedTestHome();
        ~ScopedTestHome();

        juce::File root() const         { return folder; }
        juce::File configHome() const   { return folder.getChildFile ("config"); }
        juce::File dataHome() const     { return folder.getChildFile ("data"); }
        juce::File stateHome() const    { return folder.getChildFile ("state"); }

    private:
        juce::File folder;
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    };

    /** A published plug-in named "Produto <slug>", bundle "<slug>.vst3". */
    Product makePlugin (const char* slug, const char* latestVersion = "1.0.0");

    /** Runs the message loop until the condition holds or the time runs out. */
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

    /** Runs the message loop for a while. */
    void pumpFor (int milliseconds);
}
