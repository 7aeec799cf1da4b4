#pragma once

#include <juce_core/juce_core.h>

#include "store/Product.h"

#include <vector>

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

    /** One format of a product that is on the disk. */
    struct Installed
    {
        juce::String format;    // "VST3" or "LV2"
        Product::FormatFound found;
    };

    /** The formats of a product with an LV2 bundle that detection found, VST3 first;
        empty for any other product. */
    std::vector<Installed> installedFormats (const Product& product);

    /** Those formats in a line: "VST3 1.2.0 e LV2 2.0", a development LV2 version
        followed by " (em desenvolvimento)"; empty when there are none. */
    juce::String installedFormatsText (const Product& product);
}
