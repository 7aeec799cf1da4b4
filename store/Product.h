#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

/** One catalogue entry and what detection found about it on this machine. */
struct Product
{
    juce::String slug;
    juce::String name;
    juce::String kind;          // "plugin" for a VST3 plug-in; anything else is an application
    juce::String category;
    juce::String tagline;
    juce::String description;
    juce::String bundle;        // plug-in: bundle folder name; application: its name in the desktop entries and folder
    juce::String installArgs;
    juce::String bannerUrl;
    juce::String latestVersion; // empty when nothing is published yet
    juce::String releaseNotes;
    juce::String package;       // "installer", or a zip package
    juce::int64 size = 0;
    juce::String lv2Bundle;     // plug-in: the LV2 bundle folder the same package carries beside the VST3 one; empty: none

    /** One plug-in format's bundle as detection found it. */
    struct FormatFound
    {
        bool installed = false;
        juce::String version;   // VST3: as for installedVersion; LV2: "minor.micro" ("?": unknown)
        juce::String location;
        bool systemWide = false;
        bool development = false; // LV2: an odd minor or micro version, or minor zero
    };

    // Filled by detection.
    bool installed = false;
    juce::String installedVersion;
    juce::String uninstallCommand;
    juce::String installLocation;
    bool systemWide = false;    // a plug-in found only in a machine-wide VST3 folder (never written to)
    juce::String previousVersion;      // the version the backup keeps, with its receipt, for a restore; empty: none
    juce::StringArray preservedCopies; // copies of bundles Vessa did not install, kept in the backup, newest first

    // From the settings.
    juce::String declinedVersion; // the user asked not to be offered this version; a later one is offered

    // Filled by detection for a product with an LV2 bundle: each format on its own. Then
    // installed says that either is there, and the fields above are the VST3 bundle's
    // when it is there, else the LV2 one's.
    FormatFound vst3, lv2;

    bool hasLv2() const { return lv2Bundle.isNotEmpty() && isPlugin(); }

    bool isPlugin() const { return kind == "plugin"; }

    /** Installed, a version is published and it is newer than the installed one and
        than a declined one. A bundle of the system's whose version is unknown has none. */
    bool hasUpdate() const;
};
