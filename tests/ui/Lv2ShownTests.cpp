/*
 * Builds products with VST3, LV2, both or neither installed and checks that the detail page's
 * "Formatos" row and the card's spoken description word this the same way. withFormats makes each
 * product in memory, and rowValue finds the row to compare.
 */
#include "ui/Detail.h"
#include "ui/ProductGrid.h"
#include "store/PluginFormats.h"
#include "store/ProductState.h"

#include <gtest/gtest.h>

namespace
{
    Product withFormats (bool vst3, bool lv2, bool development = false)
    {
        Product p;
        p.slug = "gate";
        p.name = "Gate";
        p.kind = "plugin";
        p.bundle = "Gate.vst3";
        p.lv2Bundle = "gate.lv2";
        p.latestVersion = "1.4.8";

        if (vst3)
            p.vst3 = { true, "1.4.8", "/v/Gate.vst3", false, false };

        // A development LV2 differs in two fields: its version is 4.9 instead of 4.8 and its last
        // flag is set, which the row shows as "(em desenvolvimento)".
        if (lv2)
            p.lv2 = { true, development ? "4.9" : "4.8", "/l/gate.lv2", false, development };

        p.installed = vst3 || lv2;
        p.installedVersion = vst3 ? "1.4.8" : p.lv2.version;
        return p;
    }

    juce::String rowValue (const std::vector<DetailInfoRow>& rows, const juce::String& label)
    {
        for (const auto& row : rows)
            if (row.label == label)
                return row.value;

        // Tells a missing row apart from one with an empty value, which the product without an LV2
        // bundle needs.
        return "(sem linha)";
    }
}

TEST (Lv2Shown, TheDetailPageAndTheCardNameTheFormatsOnTheDisk)
{
    struct Case
    {
        bool vst3, lv2, development;
        const char* formats;
    };

    const Case cases[] = {
        { true, true, false, "VST3 1.4.8 e LV2 4.8" },
        { true, false, false, "VST3 1.4.8" },
        { false, true, false, "LV2 4.8" },
        { false, true, true, "LV2 4.9 (em desenvolvimento)" },
        { false, false, false, "nenhum instalado" },
    };

    for (const auto& c : cases)
    {
        const auto p = withFormats (c.vst3, c.lv2, c.development);
        EXPECT_EQ (rowValue (detailInfoRows (p, juce::File ("/v")), "Formatos"), c.formats);

        // With nothing installed, "nenhum instalado" is expected of the row but not of the spoken
        // description.
        if (p.installed)
        {
            EXPECT_TRUE (ProductCard::spokenDescription (p, productState (p, false, {}), {}).contains (c.formats)) << c.formats;
        }
    }

    // A product without an LV2 bundle shows what it always showed.
    auto vst3Only = withFormats (true, false);
    vst3Only.lv2Bundle.clear();
    EXPECT_EQ (rowValue (detailInfoRows (vst3Only, juce::File ("/v")), "Formatos"), "(sem linha)");
    EXPECT_TRUE (ProductCard::spokenDescription (vst3Only, productState (vst3Only, false, {}), {}).contains ("v1.4.8"));
}
