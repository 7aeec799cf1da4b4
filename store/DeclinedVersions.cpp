/*
 * Keeps one declined version for each product slug and moves that map to and from JSON. fromJson
 * adds its entries through decline, where slug and version are checked, so toJson and applyTo can
 * use the map as it is.
 */
#include "store/DeclinedVersions.h"
#include "store/FileNames.h"

namespace
{
    // A settings file is outside input: a version is a short text, and the list has a bound.
    constexpr int longestVersion = 64;
    constexpr size_t mostProducts = 10000;

    bool isVersionText (const juce::String& version)
    {
        return version.isNotEmpty() && version.length() <= longestVersion && ! version.containsAnyOf ("\r\n\t");
    }
}

DeclinedVersions DeclinedVersions::fromJson (const juce::var& json)
{
    DeclinedVersions declined;

    // A value that is no object gives an empty result. The bound counts accepted entries, so
    // refused ones do not use it up.
    if (auto* object = json.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (declined.versions.size() < mostProducts && property.value.isString())
                declined.decline (property.name.toString(), property.value.toString());

    return declined;
}

juce::var DeclinedVersions::toJson() const
{
    auto* object = new juce::DynamicObject();

    for (const auto& [slug, version] : versions)
        object->setProperty (slug, version);

    return juce::var (object);
}

void DeclinedVersions::decline (const juce::String& slug, const juce::String& version)
{
    // A refused pair is dropped silently and leaves an earlier declined version in place.
    if (isPlainFileName (slug) && isVersionText (version))
        versions[slug] = version;
}

juce::String DeclinedVersions::versionFor (const juce::String& slug) const
{
    const auto found = versions.find (slug);
    return found != versions.end() ? found->second : juce::String();
}

void DeclinedVersions::applyTo (std::vector<Product>& products) const
{
    // Products without an entry get an empty text, which clears a value set before.
    for (auto& p : products)
        p.declinedVersion = versionFor (p.slug);
}
