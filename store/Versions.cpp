#include "store/Versions.h"
#include "store/Product.h"

#include <cstdlib>

namespace
{
    // Each separator ends a token: "1..2" gives 1, "" and 2; an empty text gives no tokens.
    juce::StringArray versionTokens (const juce::String& text)
    {
        return juce::StringArray::fromTokens (text.trim(), ".-", "");
    }

    // atoi's rules without its undefined behaviour on overflow: saturate instead.
    long long tokenValue (const juce::String& token)
    {
        return std::strtoll (token.toStdString().c_str(), nullptr, 10);
    }
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    auto ta = versionTokens (a);
    auto tb = versionTokens (b);
    auto count = juce::jmax (ta.size(), tb.size());

    for (int i = 0; i < count; ++i)
    {
        auto va = tokenValue (ta[i]);
        auto vb = tokenValue (tb[i]);

        if (va != vb)
            return va < vb ? -1 : 1;
    }

    return 0;
}

bool Product::hasUpdate() const
{
    // Each format is compared in its own numbering; either being older is an update.
    if (hasLv2() && (vst3.installed || lv2.installed))
    {
        const bool vst3Older = vst3.installed && ! (vst3.systemWide && (vst3.version.isEmpty() || vst3.version == "?"))
                               && latestVersion.isNotEmpty() && compareVersions (latestVersion, vst3.version) == 1;
        const bool lv2Older = lv2.installed && ! (lv2.systemWide && lv2.version == "?")
                              && lv2ReleaseIsNewer (latestVersion, lv2.version);
        return vst3Older || lv2Older;
    }

    // A system's bundle whose version cannot be known is no older one: installing puts a
    // second copy of the same version beside it, which hosts would list twice.
    if (systemWide && (installedVersion.isEmpty() || installedVersion == "?"))
        return false;

    return installed && latestVersion.isNotEmpty() && compareVersions (latestVersion, installedVersion) == 1
           && (declinedVersion.isEmpty() || compareVersions (latestVersion, declinedVersion) == 1);
}

juce::String lv2FormOfVersion (const juce::String& catalogueVersion)
{
    auto parts = juce::StringArray::fromTokens (catalogueVersion.upToFirstOccurrenceOf ("-", false, false), ".", {});

    while (parts.size() < 3)
        parts.add ("0");

    return juce::String (parts[1].getIntValue()) + "." + juce::String (parts[2].getIntValue());
}

bool lv2ReleaseIsNewer (const juce::String& catalogueVersion, const juce::String& installedLv2Version)
{
    if (catalogueVersion.isEmpty())
        return false;

    if (installedLv2Version.isEmpty() || installedLv2Version == "?")
        return true;

    return compareVersions (lv2FormOfVersion (catalogueVersion), installedLv2Version) == 1;
}
