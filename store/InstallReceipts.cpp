#include "store/InstallReceipts.h"
#include "store/DataFolders.h"
#include "store/DurableFiles.h"
#include "store/FileNames.h"
#include "store/OutsideFiles.h"
#include "store/Sha256.h"

#include <algorithm>

namespace receipts
{
    namespace
    {
        juce::File fileFor (const juce::File& folder, const juce::String& slug)
        {
            return folder.getChildFile (slug + ".json");
        }
    }

    juce::File defaultFolder()
    {
        return sharedDataFolder().getChildFile ("recibos");
    }

    juce::String fingerprintOf (const juce::File& bundleFolder)
    {
        if (! bundleFolder.isDirectory() || bundleFolder.isSymbolicLink())
            return {};

        // A link is one entry of the list, never a folder to enter: links that point back
        // up would otherwise make the walk endless. A walk cut short gives no fingerprint, which no receipt matches.
        const auto walk = platform::walkTree (bundleFolder);

        if (! walk.complete)
            return {};

        juce::StringArray lines;

        for (const auto& entry : walk.entries)
            if (! entry.isFolder)
                lines.add (entry.relativePath.replaceCharacter ('/', juce::File::getSeparatorChar()) + "\t"
                           + juce::String (entry.size) + "\t" + juce::String (entry.modified.toMilliseconds()));

        // The directory order is the file system's; the fingerprint must not depend on it.
        lines.sort (false);
        const auto text = lines.joinIntoString ("\n").toStdString();
        Sha256 digest;
        digest.update (text.data(), text.size());
        return digest.finish();
    }

    bool write (const juce::File& folder, const Receipt& receipt)
    {
        if (! isPlainFileName (receipt.slug) || ! folder.createDirectory())
            return false;

        auto* object = new juce::DynamicObject();
        object->setProperty ("slug", receipt.slug);
        object->setProperty ("bundle", receipt.bundle);
        object->setProperty ("path", receipt.path);
        object->setProperty ("version", receipt.version);
        object->setProperty ("sha256", receipt.sha256);
        object->setProperty ("installedAt", receipt.installedAt.toISO8601 (true));
        object->setProperty ("fingerprint", receipt.fingerprint);
        object->setProperty ("setAside", receipt.setAside);

        const auto text = juce::JSON::toString (juce::var (object), false);

        // A temporary file on disk, renamed over the old receipt: a reader, and a power
        // cut, leave the old one or the new one.
        return replaceFileDurably (fileFor (folder, receipt.slug), text);
    }

    std::optional<Receipt> read (const juce::File& folder, const juce::String& slug)
    {
        if (! isPlainFileName (slug))
            return {};

        const auto file = fileFor (folder, slug);

        const auto json = readOutsideJson (file, outsideCaps::receipt);

        if (! json.isObject())
            return {};

        Receipt r;
        r.slug = json["slug"].toString();
        r.bundle = json["bundle"].toString();
        r.path = json["path"].toString();
        r.version = json["version"].toString();
        r.sha256 = json["sha256"].toString();
        r.installedAt = juce::Time::fromISO8601 (json["installedAt"].toString());
        r.fingerprint = json["fingerprint"].toString();
        r.setAside = json["setAside"].toString();

        if (r.slug != slug || r.path.isEmpty() || r.fingerprint.isEmpty())
            return {};

        return r;
    }

    void remove (const juce::File& folder, const juce::String& slug)
    {
        if (isPlainFileName (slug))
            fileFor (folder, slug).deleteFile();
    }

    std::optional<Receipt> matching (const juce::File& folder, const juce::String& slug, const juce::File& bundleFolder)
    {
        auto receipt = read (folder, slug);

        if (! receipt || receipt->path != bundleFolder.getFullPathName()
                      || receipt->fingerprint != fingerprintOf (bundleFolder))
            return {};

        return receipt;
    }
}
