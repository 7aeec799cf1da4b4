#pragma once

#include <juce_core/juce_core.h>

#include "store/Product.h"

#include <map>
#include <vector>

/** The versions the user asked not to be offered, one a product: settings.json's
    "declinedVersions" object, slug to version, which older clients ignore. Only that
    version is declined: a later one is offered again. A plain value. */
class DeclinedVersions
{
public:
    /** From the settings file's value; anything that is not a slug and a version is left out. */
    static DeclinedVersions fromJson (const juce::var& json);

    /** An object of slug to version; empty when nothing is declined. */
    juce::var toJson() const;

    bool isEmpty() const noexcept { return versions.empty(); }

    /** Declines this version of the product, in place of one declined before. */
    void decline (const juce::String& slug, const juce::String& version);

    /** The declined version; empty when none. */
    juce::String versionFor (const juce::String& slug) const;

    /** Gives every product its declined version. */
    void applyTo (std::vector<Product>& products) const;

    bool operator== (const DeclinedVersions& other) const { return versions == other.versions; }

private:
    std::map<juce::String, juce::String> versions;
};
