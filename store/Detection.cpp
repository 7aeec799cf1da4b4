#include "store/Detection.h"
#include "store/Catalogue.h"
#include "store/Store.h"
#include "store/TextDecoding.h"

// Which products are installed on this machine. Nothing is recorded at install
// time: every run looks at the folders and the desktop entries afresh.

std::vector<UninstallEntry> scanUninstallEntries()
{
    return platform::scanDesktopEntries();
}

juce::String readModuleInfoVersion (const juce::File& bundleFolder)
{
    // The version sits near the top; a package can make the file as large as it likes,
    // and this runs on the message thread at every detection.
    return moduleInfoVersionFromText (loadTextFileHead (bundleFolder.getChildFile ("Contents/Resources/moduleinfo.json"),
                                                        moduleInfoReadLimit));
}

juce::String moduleInfoVersionFromText (const juce::String& text)
{
    // A plain text search, as the hosts' own readers do: no JSON parse.
    auto key = text.indexOf ("\"Version\"");

    if (key < 0)
        return "?";

    auto rest = text.substring (key + 9);
    auto open = rest.indexOfChar ('"');

    if (open < 0)
        return {};

    auto value = rest.substring (open + 1);
    auto close = value.indexOfChar ('"');

    return close < 0 ? value : value.substring (0, close);
}

juce::String readFileVersion (const juce::File&)
{
    return "?";
}

namespace
{
    // "Synth" matches "Synth" and "Synth 2.1.0", never "Synthesizer".
    bool entryMatches (const UninstallEntry& entry, const juce::String& bundle)
    {
        return entry.displayName == bundle || entry.displayName.startsWith (bundle + " ");
    }

    void detectPlugin (Product& p, const juce::File& vst3Folder)
    {
        if (vst3Folder.getFullPathName().isEmpty())
            return;

        auto bundlePath = vst3Folder.getChildFile (p.bundle);

        if (bundlePath.isDirectory())
        {
            p.installed = true;
            p.installedVersion = readModuleInfoVersion (bundlePath);
            p.installLocation = bundlePath.getFullPathName();
        }
    }

    void detectApplication (Product& p, const std::vector<UninstallEntry>& entries, const juce::File& applicationsFolder)
    {
        for (auto& entry : entries)
        {
            if (entryMatches (entry, p.bundle))
            {
                p.installed = true;
                p.installedVersion = entry.displayVersion.isNotEmpty() ? entry.displayVersion : juce::String ("?");
                p.uninstallCommand = entry.uninstallString;
                p.installLocation = entry.installLocation;
                return;
            }
        }

        if (applicationsFolder.getFullPathName().isEmpty())
            return;

        auto executable = applicationsFolder.getChildFile (p.bundle).getChildFile (p.bundle);

        if (executable.existsAsFile())
        {
            p.installed = true;
            p.installedVersion = readFileVersion (executable);
            p.installLocation = executable.getParentDirectory().getFullPathName();
        }
    }
}

void detectProducts (std::vector<Product>& products,
                     const std::vector<UninstallEntry>& entries,
                     const juce::File& vst3Folder,
                     const juce::File& applicationsFolder)
{
    for (auto& p : products)
    {
        p.installed = false;
        p.installedVersion.clear();
        p.uninstallCommand.clear();
        p.installLocation.clear();

        // The list never holds such a product; a path is never built from one all the same.
        if (! catalogue::isPlainFileName (p.bundle))
            continue;

        if (p.isPlugin())
            detectPlugin (p, vst3Folder);
        else
            detectApplication (p, entries, applicationsFolder);
    }
}

void Store::detectInstalled()
{
    // One scan per run; every application walks the same list in memory.
    detectProducts (products, scanUninstallEntries(), vst3Dir, platform::applicationsFolder());
}
