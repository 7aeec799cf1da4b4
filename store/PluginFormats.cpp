/*
 * Turns the choice of plug-in formats into its settings key and its label, and lists which formats
 * of a product were found. key and fromKey undo each other for the three choices, so a new choice
 * has to be added to both.
 */
#include "store/PluginFormats.h"
#include "store/Text.h"

namespace pluginFormats
{
    juce::String key (PluginFormats formats)
    {
        // Both formats leave the switch for the return at the end, which keeps that text the
        // fallback as well.
        switch (formats)
        {
            case PluginFormats::vst3Only: return "vst3";
            case PluginFormats::lv2Only:  return "lv2";
            case PluginFormats::vst3AndLv2: break;
        }

        return "vst3+lv2";
    }

    PluginFormats fromKey (const juce::String& text)
    {
        if (text == "vst3")
            return PluginFormats::vst3Only;

        if (text == "lv2")
            return PluginFormats::lv2Only;

        // The comparisons are exact, so an empty key, or "VST3" in capitals, also ends here and
        // means both.
        return PluginFormats::vst3AndLv2;
    }

    juce::String label (PluginFormats formats)
    {
        switch (formats)
        {
            case PluginFormats::vst3Only: return utf8 ("Só VST3");
            case PluginFormats::lv2Only:  return utf8 ("Só LV2");
            case PluginFormats::vst3AndLv2: break;
        }

        return "VST3 e LV2";
    }

    std::vector<Installed> installedFormats (const Product& product)
    {
        std::vector<Installed> found;

        if (! product.hasLv2())
            return found;

        if (product.vst3.installed)
            found.push_back ({ "VST3", product.vst3 });

        if (product.lv2.installed)
            found.push_back ({ "LV2", product.lv2 });

        return found;
    }

    juce::String installedFormatsText (const Product& product)
    {
        juce::StringArray parts;

        for (const auto& [format, found] : installedFormats (product))
            parts.add (format + " " + found.version + (found.development ? " (em desenvolvimento)" : ""));

        return parts.joinIntoString (" e ");
    }
}
