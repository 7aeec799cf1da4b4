#include "store/PluginFormats.h"
#include "store/Text.h"

namespace pluginFormats
{
    juce::String key (PluginFormats formats)
    {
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
}
