#pragma once

#include <juce_core/juce_core.h>

/** Which plug-in formats an installation puts on the disk, for products whose package
    carries an LV2 bundle beside the VST3 one; a product without one always installs VST3. */
enum class PluginFormats
{
    vst3AndLv2,
    vst3Only,
    lv2Only
};

namespace pluginFormats
{
    /** Its key in settings.json ("pluginFormats"): "vst3+lv2", "vst3" or "lv2". */
    juce::String key (PluginFormats formats);

    /** The choice a key names; anything else is the default, both. */
    PluginFormats fromKey (const juce::String& key);

    /** The settings panel's words: "VST3 e LV2", "Só VST3", "Só LV2". */
    juce::String label (PluginFormats formats);

    inline bool wantsVst3 (PluginFormats formats) { return formats != PluginFormats::lv2Only; }
    inline bool wantsLv2 (PluginFormats formats) { return formats != PluginFormats::vst3Only; }
}
