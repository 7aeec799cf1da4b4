/*
 * Turns an installed bundle folder into a sealed JSON record and later decides whether a folder on
 * disk is still what that record describes. Writing lists and hashes the bundle's files unless the
 * caller supplies the list, seals it with the other fields and stores the result. Reading
 * recomputes the seal from the stored fields, and matching then compares path and files with the
 * disk. Both sides must build the sealed text identically. The migration of unsealed receipts
 * works only while no key exists, so it has to run before anything else makes a seal. Nothing is
 * held in memory between calls.
 */
#include "store/InstallReceipts.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/DurableFiles.h"
#include "store/FileNames.h"
#include "store/OutsideFiles.h"
#include "store/ReceiptSeal.h"
#include "store/Sha256.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <algorithm>
#include <map>

namespace receipts
{
    namespace
    {
        // Goes into both the JSON and the sealed text. read() refuses any other number, so
        // changing it invalidates the receipts already sealed.
        constexpr int format = 2;

        // The slug is joined as it stands, so each caller first checks it with isPlainFileName.
        juce::File fileFor (const juce::File& folder, const juce::String& slug)
        {
            return folder.getChildFile (slug + ".json");
        }

        // Lists and walks keep '/' on every platform so their paths compare as equal text; the
        // native separator is put in only to reach the disk.
        juce::File entryOf (const juce::File& bundleFolder, const juce::String& relativePath)
        {
            return bundleFolder.getChildFile (relativePath.replaceCharacter ('/', juce::File::getSeparatorChar()));
        }

        // The prefix tells filesMatch that the field holds a link's target and not a digest. The
        // link is compared by this text and never followed.
        juce::String linkText (const juce::File& link)
        {
            return "->" + link.getNativeLinkedTarget();
        }

        /** What the seal covers: every field, one per line, the files one per line. */
        juce::String sealedText (const Receipt& r, const juce::String& installedAtText)
        {
            // The order, the separators and the format number are all part of the seal: changing
            // any of them makes existing receipts fail in read(). The date comes in as text
            // because parsing and formatting it again need not give the same characters.
            juce::String text;
            text << "recibo " << format << "\n" << r.slug << "\n" << r.bundle << "\n" << r.path << "\n" << r.version << "\n"
                 << r.sha256 << "\n" << installedAtText << "\n" << r.fingerprint << "\n" << r.setAside << "\n";

            for (const auto& f : r.files)
                text << f.path << "\t" << f.size << "\t" << f.sha256 << "\t" << f.modifiedMs << "\n";

            return text;
        }

        std::map<juce::String, platform::TreeEntry> entriesOf (const platform::TreeWalk& walk)
        {
            std::map<juce::String, platform::TreeEntry> entries;

            for (const auto& entry : walk.entries)
                entries.emplace (entry.relativePath, entry);

            return entries;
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
        // up would otherwise make the walk endless. A walk cut short gives no fingerprint,
        // which no receipt matches.
        const auto walk = platform::walkTree (bundleFolder);

        if (! walk.complete)
            return {};

        juce::StringArray lines;

        // Folders are left out, so an empty folder that appears later does not change the result.
        // Links count like files. The separator is the native one here, unlike in the receipts'
        // file lists, and stored fingerprints depend on it.
        for (const auto& entry : walk.entries)
            if (! entry.isFolder)
                lines.add (entry.relativePath.replaceCharacter ('/', juce::File::getSeparatorChar()) + "\t"
                           + juce::String (entry.size) + "\t" + juce::String (entry.modified.toMilliseconds()));

        // The directory order is the file system's; the fingerprint must not depend on it.
        lines.sort (false);
        // Only paths, sizes and times are hashed; no file is opened, which keeps this cheap for a
        // large bundle. A folder without files gets the digest of an empty text, not the empty
        // string that stands for a refusal.
        const auto text = lines.joinIntoString ("\n").toStdString();
        Sha256 digest;
        digest.update (text.data(), text.size());
        return digest.finish();
    }

    std::optional<std::vector<PackageFile>> packageFilesOf (const juce::File& bundleFolder)
    {
        if (bundleFolder.isSymbolicLink())
            return {};

        const auto walk = platform::walkTree (bundleFolder);

        if (! walk.complete)
            return {};

        std::vector<PackageFile> files;

        for (const auto& entry : walk.entries)
        {
            if (entry.isFolder)
                continue;

            const auto file = entryOf (bundleFolder, entry.relativePath);
            PackageFile f;
            f.path = entry.relativePath;
            f.size = entry.size;
            f.modifiedMs = entry.modified.toMilliseconds();
            // The link test comes first so that a link's target is not hashed in its place. One
            // entry left without a value voids the whole list, so a receipt never silently omits a
            // file.
            f.sha256 = entry.isLink ? linkText (file) : entry.isRegular ? sha256OfFile (file, entry.size) : juce::String();

            // A FIFO or a device in a package is no plug-in's file; one that cannot be read has no digest.
            if (f.sha256.isEmpty())
                return {};

            files.push_back (std::move (f));
        }

        return files;
    }

    // Walks the listed files, not the disk's, so extra files in the bundle are ignored. An empty
    // list would match any readable folder; read() refuses receipts without files before they get
    // here.
    bool filesMatch (const std::vector<PackageFile>& files, const juce::File& bundleFolder)
    {
        if (bundleFolder.isSymbolicLink() || ! bundleFolder.isDirectory())
            return false;

        const auto walk = platform::walkTree (bundleFolder);

        if (! walk.complete)
            return false;

        const auto entries = entriesOf (walk);

        for (const auto& f : files)
        {
            const auto found = entries.find (f.path);

            if (found == entries.end())
                return false;

            const auto& entry = found->second;
            const auto file = entryOf (bundleFolder, f.path);

            // A link matches only while it is still a link with the same target text. Size and
            // time are not compared for it.
            if (f.sha256.startsWith ("->"))
            {
                if (! entry.isLink || linkText (file) != f.sha256)
                    return false;

                continue;
            }

            // Size is checked before any hashing: a file recorded with 4096 bytes that now has
            // 4097 fails without being read, while one still at 4096 with a new time goes on to
            // the hash below.
            if (! entry.isRegular || entry.size != f.size)
                return false;

            // Unchanged size and time: the file as installed. A touched one is hashed.
            if (entry.modified.toMilliseconds() != f.modifiedMs && sha256OfFile (file, f.size) != f.sha256)
                return false;
        }

        return true;
    }

    juce::StringArray filesAddedTo (const std::vector<PackageFile>& files, const juce::File& bundleFolder)
    {
        juce::StringArray added;
        // Used as a set of paths, so each entry of the walk needs one lookup instead of a scan of
        // the list.
        std::map<juce::String, bool> listed;

        for (const auto& f : files)
            listed[f.path] = true;

        for (const auto& entry : platform::walkTree (bundleFolder).entries)
            if (! entry.isFolder && listed.count (entry.relativePath) == 0)
                added.add (entry.relativePath);

        return added;
    }

    bool write (const juce::File& folder, const Receipt& receipt)
    {
        if (! isPlainFileName (receipt.slug) || ! folder.createDirectory())
            return false;

        // A copy, because the file list may be filled in below while the caller's receipt stays as
        // it was.
        auto sealed = receipt;

        // With no list given, the bundle at path is hashed as it stands now, including files added
        // since the installation. sealEarlierReceipts relies on this.
        if (sealed.files.empty())
        {
            auto files = packageFilesOf (juce::File (receipt.path));

            if (! files)
                return false;

            sealed.files = std::move (*files);
        }

        // The same string goes into the seal and the JSON, so read() can check the seal against
        // exactly what was stored.
        const auto installedAtText = sealed.installedAt.toISO8601 (true);
        const auto mac = receiptSeal::of (sealedText (sealed, installedAtText));

        // Without a seal nothing is written, and an earlier receipt of this slug stays in place.
        if (mac.isEmpty())
            return false;

        juce::Array<juce::var> list;

        for (const auto& f : sealed.files)
        {
            // The var made from it below takes shared ownership, so there is nothing to delete
            // here.
            auto* item = new juce::DynamicObject();
            item->setProperty ("path", f.path);
            item->setProperty ("size", f.size);
            item->setProperty ("sha256", f.sha256);
            item->setProperty ("modified", f.modifiedMs);
            list.add (juce::var (item));
        }

        auto* object = new juce::DynamicObject();
        object->setProperty ("format", format);
        object->setProperty ("slug", sealed.slug);
        object->setProperty ("bundle", sealed.bundle);
        object->setProperty ("path", sealed.path);
        object->setProperty ("version", sealed.version);
        object->setProperty ("sha256", sealed.sha256);
        object->setProperty ("installedAt", installedAtText);
        object->setProperty ("fingerprint", sealed.fingerprint);
        object->setProperty ("setAside", sealed.setAside);
        object->setProperty ("files", list);
        object->setProperty ("mac", mac);

        const auto text = juce::JSON::toString (juce::var (object), false);

        // A temporary file on disk, renamed over the old receipt: a reader, and a power
        // cut, leave the old one or the new one.
        return replaceFileDurably (fileFor (folder, sealed.slug), text);
    }

    namespace
    {
        /** The receipt as the file states it, and the text its seal covers. */
        std::optional<Receipt> parse (const juce::var& json, juce::String& installedAtText)
        {
            // Beyond this test nothing is judged: a missing property becomes an empty string or 0,
            // and the callers decide what they require.
            if (! json.isObject())
                return {};

            Receipt r;
            r.slug = json["slug"].toString();
            r.bundle = json["bundle"].toString();
            r.path = json["path"].toString();
            r.version = json["version"].toString();
            r.sha256 = json["sha256"].toString();
            installedAtText = json["installedAt"].toString();
            // For the callers' use only; the seal is checked against the raw text handed back in
            // installedAtText.
            r.installedAt = juce::Time::fromISO8601 (installedAtText);
            r.fingerprint = json["fingerprint"].toString();
            r.setAside = json["setAside"].toString();

            // Without an array the list stays empty, which read() refuses but sealEarlierReceipts
            // accepts.
            if (auto* files = json["files"].getArray())
            {
                for (const auto& item : *files)
                {
                    PackageFile f;
                    f.path = item["path"].toString();
                    f.size = (juce::int64) item["size"];
                    f.sha256 = item["sha256"].toString();
                    f.modifiedMs = (juce::int64) item["modified"];
                    r.files.push_back (std::move (f));
                }
            }

            return r;
        }
    }

    std::optional<Receipt> read (const juce::File& folder, const juce::String& slug)
    {
        if (! isPlainFileName (slug))
            return {};

        // The slug inside must also equal the one asked for, so a sealed receipt copied under
        // another product's file name is refused although its seal holds.
        const auto json = readOutsideJson (fileFor (folder, slug), outsideCaps::receipt);
        juce::String installedAtText;
        auto r = parse (json, installedAtText);

        // An unsealed receipt, or one whose seal fails, is not Vessa's.
        if (! r || (int) json["format"] != format || r->slug != slug || r->path.isEmpty() || r->files.empty()
            || ! receiptSeal::holds (sealedText (*r, installedAtText), json["mac"].toString()))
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

        // The path is compared before the files, which may need hashing. It is an exact text
        // comparison, so the same folder spelled another way does not match.
        if (! receipt || receipt->path != bundleFolder.getFullPathName() || ! filesMatch (receipt->files, bundleFolder))
            return {};

        return receipt;
    }

    int sealEarlierReceipts (const juce::File& folder)
    {
        // The seal's key is made on the first start that seals, and only that start looks
        // at unsealed receipts. A key that went missing takes every sealed receipt with it.
        if (receiptSeal::keyExists())
            return 0;

        // Sealing an empty text serves only to have the key made before the loop. From then on
        // keyExists() ends later runs at once, even if this one seals nothing.
        if (receiptSeal::of ("").isEmpty())
        {
            appendLog (utf8 ("recibos: não consegui criar a chave dos recibos em ")
                       + escapeControls (receiptSeal::keyFile().getFullPathName()));
            // No receipt has been touched at this point, and while there is still no key the next
            // start tries again.
            return 0;
        }

        int sealed = 0;

        for (const auto& entry : platform::walkTree (folder, 1, 10000).entries)
        {
            if (! entry.isRegular || ! entry.relativePath.endsWith (".json"))
                continue;

            // Drops the five characters of ".json": "reverb.json" gives the slug "reverb".
            const auto slug = entry.relativePath.dropLastCharacters (5);

            if (! isPlainFileName (slug))
                continue;

            // Uses parse() directly, since read() would turn down the very receipts wanted here,
            // those without a seal.
            const auto json = readOutsideJson (fileFor (folder, slug), outsideCaps::receipt);
            juce::String installedAtText;
            auto r = parse (json, installedAtText);

            // Only an unsealed receipt whose bundle is still exactly as it described it.
            if (! r || json.hasProperty ("mac") || r->slug != slug || r->path.isEmpty() || r->fingerprint.isEmpty()
                || fingerprintOf (juce::File (r->path)) != r->fingerprint)
                continue;

            // The set-aside bundle's old fingerprint stays: it still names that bundle exactly.
            r->files.clear();

            // The list was just cleared, so write() hashes the bundle that has been found equal to
            // its fingerprint. A receipt that fails here stays unsealed, and later starts pass it
            // by because the key now exists.
            if (write (folder, *r))
                ++sealed;
            else
                appendLog ("recibos: " + escapeControls (slug) + utf8 (": não consegui selar o recibo"));
        }

        return sealed;
    }
}
