/*
 * Checks that the choice of plug-in formats survives being written to the settings text and read
 * back, and that a missing or unknown key means both formats.
 */
#include "store/PluginFormats.h"
#include "store/Settings.h"

#include <gtest/gtest.h>

TEST (PluginFormats, KeptInSettingsAsAFieldOlderFilesLack)
{
    // A file an older client wrote has no such key: both formats.
    EXPECT_EQ (settings::parse (R"({ "server": "http://a.test", "keepBackup": false })").pluginFormats, "vst3+lv2");

    for (auto formats : { PluginFormats::vst3AndLv2, PluginFormats::vst3Only, PluginFormats::lv2Only })
    {
        // The other fields keep their defaults, so the server can be compared afterwards.
        settings::Record record;
        record.pluginFormats = pluginFormats::key (formats);
        const auto back = settings::parse (settings::serialise (record));
        EXPECT_EQ (pluginFormats::fromKey (back.pluginFormats), formats) << record.pluginFormats;
        EXPECT_EQ (back.server, record.server) << "the other keys as they were";
    }

    // Keys must match exactly: "VST3" in capitals is as unknown as an empty key.
    for (const char* unknown : { "", "VST3", "aax", "vst3+lv2+clap" })
        EXPECT_EQ (pluginFormats::fromKey (unknown), PluginFormats::vst3AndLv2) << unknown;

    EXPECT_TRUE (pluginFormats::wantsVst3 (PluginFormats::vst3Only));
    EXPECT_FALSE (pluginFormats::wantsLv2 (PluginFormats::vst3Only));
    EXPECT_FALSE (pluginFormats::wantsVst3 (PluginFormats::lv2Only));
    EXPECT_TRUE (pluginFormats::wantsLv2 (PluginFormats::vst3AndLv2));
}
