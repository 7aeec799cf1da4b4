#pragma once

#include <juce_core/juce_core.h>

#include "store/Product.h"

/** The version of an LV2 bundle's plug-in, from its Turtle data: lv2:minorVersion and
    lv2:microVersion of the first plug-in manifest.ttl names, looked for in the manifest
    and in the files it points to with rdfs:seeAlso (inside the bundle only). The
    major version of an LV2 plug-in is in its URI, so these two are all there is.

    Everything is read through the outside-file door, each file up to its cap, and
    parsed by serd, the LV2 project's own Turtle reader. A file that is a link, lies
    below a link or outside the bundle, is too large or has more blank nodes and
    collections than lv2TurtleNestingLimit (serd descends into each one on the stack)
    is not read. */
struct Lv2Version
{
    int minor = -1, micro = -1; // -1: not stated

    bool isKnown() const noexcept { return minor >= 0; }

    /** LV2's rule: an odd minor or micro version, or minor version zero, is a
        development version, which tools are to say clearly. */
    bool isDevelopment() const noexcept { return isKnown() && (minor == 0 || (minor % 2) == 1 || (micro % 2) == 1); }

    /** "minor.micro", as LV2 numbers a plug-in; "?" when not stated. */
    juce::String text() const;
};

namespace lv2caps
{
    constexpr juce::int64 turtleFile = 1024 * 1024; // manifest.ttl and each file it points to
    constexpr int seeAlsoFiles = 16;                // of the plug-in, beside the manifest
    constexpr int turtleNestingLimit = 1024;        // '[' and '(' in one file
}

/** The plug-in's version as its bundle's Turtle states it. */
Lv2Version readLv2Version (const juce::File& bundleFolder);


/** The folders LV2 bundles are installed into and looked for in. */
struct Lv2Folders
{
    juce::File user;                // where the client installs them
    juce::Array<juce::File> system; // read only, searched after it

    /** platform::defaultLv2Folder() and platform::systemLv2Folders(). */
    static Lv2Folders ofPlatform();
};

/** The key of a product's LV2 receipt among the receipts (a VST3 bundle's is the slug). */
juce::String lv2ReceiptKey (const juce::String& slug);

/** readLv2Version's text, and where the bundle states none, the LV2 numbering of the
    version of its receipt when that still matches the bundle on disk. */
Product::FormatFound readInstalledLv2 (const juce::File& bundleFolder, const juce::String& slug, const juce::File& receiptsFolder);

/** Fills product.lv2 from the first folder that has its LV2 bundle (the user's, then
    the system's), and then product.installed and, with no VST3 bundle there, the
    installed version, location and system flag from it. Clears product.lv2 first. */
void detectLv2 (Product& product, const Lv2Folders& folders, const juce::File& receiptsFolder);
