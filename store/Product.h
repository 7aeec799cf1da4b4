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

    // Filled by detection.
    bool installed = false;
    juce::String installedVersion;
    juce::String uninstallCommand;
    juce::String installLocation;
    bool systemWide = false;    // a plug-in found only in a machine-wide VST3 folder (never written to)

    bool isPlugin() const { return kind == "plugin"; }

    /** Installed, a version is published and it is newer than the installed one. A
        bundle of the system's whose version is unknown has none. */
    bool hasUpdate() const;
};
