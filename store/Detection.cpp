#include "store/Detection.h"
#include "store/BackupFolder.h"
#include "store/InstallReceipts.h"
#include "store/FileNames.h"
#include "store/OutsideFiles.h"

#include <optional>

// Which products are installed on this machine: every run looks at the folders and
// the desktop entries afresh. The one thing recorded at install time is the receipt,
// consulted only for a bundle that states no version of its own.

std::vector<UninstallEntry> scanUninstallEntries()
{
    return platform::scanDesktopEntries();
}

juce::String readModuleInfoVersion (const juce::File& bundleFolder)
{
    // The version sits near the top; a package can make the file as large as it likes,
    // and this runs on the message thread at every detection.
    const auto version = moduleInfoVersionFromText (readOutsideTextHead (bundleFolder.getChildFile ("Contents/Resources/moduleinfo.json"),
                                                                      moduleInfoReadLimit));

    // Where the first SDKs that wrote one put it.
    if (version == "?")
        return moduleInfoVersionFromText (readOutsideTextHead (bundleFolder.getChildFile ("Contents/moduleinfo.json"),
                                                            moduleInfoReadLimit));

    return version;
}

juce::String readInstalledVersion (const juce::File& bundleFolder, const juce::String& slug, const juce::File& receiptsFolder)
{
    const auto version = readModuleInfoVersion (bundleFolder);

    // Older SDKs (and JUCE before 7.0.6) write no module description at all.
    if (version == "?" && receiptsFolder.getFullPathName().isNotEmpty())
        if (const auto receipt = receipts::matching (receiptsFolder, slug, bundleFolder); receipt && receipt->version.isNotEmpty())
            return receipt->version;

    return version;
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

juce::String readFileVersion (const juce::File& executable)
{
    return platform::readFileVersion (executable);
}

namespace
{
    struct PluginFolders
    {
        juce::File user;
        juce::Array<juce::File> system;
        juce::File receipts;
    };

    // "Synth" matches "Synth" and "Synth 2.1.0", never "Synthesizer".
    bool entryMatches (const UninstallEntry& entry, const juce::String& bundle)
    {
        return entry.displayName == bundle || entry.displayName.startsWith (bundle + " ");
    }

    void detectPlugin (Product& p, const PluginFolders& folders)
    {
        auto found = [&p, &folders] (const juce::File& bundlePath, bool systemWide) {
            p.installed = true;
            p.installedVersion = readInstalledVersion (bundlePath, p.slug, folders.receipts);
            p.installLocation = bundlePath.getFullPathName();
            p.systemWide = systemWide;
        };

        if (folders.user.getFullPathName().isNotEmpty())
        {
            if (auto bundlePath = folders.user.getChildFile (p.bundle); bundlePath.isDirectory())
                return found (bundlePath, false);
        }

        // Hosts search these after the user's folder, so a copy there comes second too.
        for (const auto& folder : folders.system)
            if (auto bundlePath = folder.getChildFile (p.bundle); bundlePath.isDirectory())
                return found (bundlePath, true);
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

        auto executable = applicationsFolder.getChildFile (p.bundle).getChildFile (platform::applicationExecutableName (p.bundle));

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
                     const juce::File& applicationsFolder,
                     const juce::Array<juce::File>& systemVst3Folders,
                     const juce::File& receiptsFolder,
                     const Lv2Folders* lv2Folders)
{
    const PluginFolders folders { vst3Folder, systemVst3Folders, receiptsFolder };
    std::optional<Lv2Folders> platformLv2;

    for (auto& p : products)
    {
        p.installed = false;
        p.installedVersion.clear();
        p.uninstallCommand.clear();
        p.installLocation.clear();
        p.systemWide = false;
        p.previousVersion.clear();
        p.preservedCopies.clear();

        // The list never holds such a product; a path is never built from one all the same.
        if (! isPlainFileName (p.bundle))
            continue;

        if (p.isPlugin())
        {
            detectPlugin (p, folders);

            if (p.hasLv2())
            {
                if (lv2Folders == nullptr && ! platformLv2)
                    platformLv2 = Lv2Folders::ofPlatform();

                detectLv2 (p, lv2Folders != nullptr ? *lv2Folders : *platformLv2, receiptsFolder);
            }
        }
        else
            detectApplication (p, entries, applicationsFolder);

        // What a restore can put back: only into the user's own folder, the one ever written to.
        if (p.isPlugin() && ! p.systemWide && receiptsFolder.getFullPathName().isNotEmpty())
        {
            const auto backupRoot = backups::rootBeside (receiptsFolder);

            if (const auto previous = backups::previousVersion (backupRoot, p.slug, p.bundle); previous && p.installed)
                p.previousVersion = previous->version;

            p.preservedCopies = backups::preservedCopies (backupRoot, p.slug, p.bundle);
        }
    }
}
