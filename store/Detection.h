#pragma once

#include "store/Lv2Detection.h"
#include "store/Product.h"
#include "platform/Platform.h"

#include <vector>

/** One installed application as the system lists it: display name, display
    version, uninstall command line and install location. */
using UninstallEntry = platform::DesktopEntry;

/** Every installed application's entry, in the system's scan order. */
std::vector<UninstallEntry> scanUninstallEntries();

/** How much of a moduleinfo.json is read: the version is near its top. */
constexpr int moduleInfoReadLimit = 64 * 1024;

/** The version in a bundle's Contents/Resources/moduleinfo.json (failing that, the
    older Contents/moduleinfo.json), found by a text search for "Version": the text
    of the next string literal, "?" when the key is missing (or the file is), empty
    when no quote follows the key. Only the first moduleInfoReadLimit bytes are read. */
juce::String readModuleInfoVersion (const juce::File& bundleFolder);

/** readModuleInfoVersion, and where that gives "?", the version of slug's install
    receipt when it still matches the bundle on disk. */
juce::String readInstalledVersion (const juce::File& bundleFolder, const juce::String& slug, const juce::File& receiptsFolder);

/** The same search in a moduleinfo.json text already read (empty text: "?"). */
juce::String moduleInfoVersionFromText (const juce::String& text);

/** An executable's file version; Linux executables carry none, so always "?". */
juce::String readFileVersion (const juce::File& executable);

/** Clears and refills the detection fields of every product: plug-ins by their
    bundle folder in the VST3 folder, else in the first of the system's VST3
    folders that has it (read only), applications by the first matching entry,
    else by applicationsFolder/bundle/bundle. A plug-in with an LV2 bundle is also
    looked for in the LV2 folders (lv2Folders; null: the platform's), see detectLv2. */
void detectProducts (std::vector<Product>& products,
                     const std::vector<UninstallEntry>& entries,
                     const juce::File& vst3Folder,
                     const juce::File& applicationsFolder,
                     const juce::Array<juce::File>& systemVst3Folders = {},
                     const juce::File& receiptsFolder = {},
                     const Lv2Folders* lv2Folders = nullptr);
