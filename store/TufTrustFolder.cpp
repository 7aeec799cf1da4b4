/*
 * Keeps one server's trusted metadata on disk: the four signed documents as received, plus the
 * time of the last confirmed refresh. trustFolderFor picks the folder, loadTrust reads the bytes
 * back and leaves judging them to reload, and saveTrust writes what differs between two states.
 * Bytes are stored rather than parsed fields, so the signatures can be checked again at each load.
 */
#include "store/TufTrustFolder.h"

#include "store/DurableFiles.h"
#include "store/OutsideFiles.h"
#include "store/Sha256.h"

namespace
{
    constexpr const char* rootFile = "root.json";
    constexpr const char* timestampFile = "timestamp.json";
    constexpr const char* snapshotFile = "snapshot.json";
    constexpr const char* targetsFile = "targets.json";
    constexpr const char* confirmedFile = "confirmada.txt";

    juce::MemoryBlock readAll (const juce::File& file)
    {
        return readOutsideBytes (file, tuf::maximumMetadataBytes).value_or (juce::MemoryBlock());
    }

    /** A file the metadata is text in UTF-8; empty bytes remove it. */
    bool write (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        if (bytes.getSize() == 0)
            return ! file.exists() || file.deleteFile();

        return replaceFileDurably (file, juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()));
    }
}

// Trailing slashes are dropped, so a server written with or without one gets the same folder. The
// folder name is the first 24 characters of the digest over the server, a newline and the first
// root's digest.
juce::File tuf::trustFolderFor (const juce::File& dataFolder, const juce::String& server, const juce::MemoryBlock& firstRoot)
{
    Sha256 rootDigest;
    rootDigest.update (firstRoot.getData(), firstRoot.getSize());
    const auto anchor = server.trimCharactersAtEnd ("/") + "\n" + rootDigest.finish();

    Sha256 sha;
    sha.update (anchor.toRawUTF8(), anchor.getNumBytesAsUTF8());
    return dataFolder.getChildFile ("confianca").getChildFile (sha.finish().substring (0, 24));
}

juce::Result tuf::loadTrust (const juce::File& folder, const juce::MemoryBlock& firstRoot, TrustedMetadata& trusted)
{
    TrustedMetadata kept;
    kept.rootBytes = readAll (folder.getChildFile (rootFile));
    kept.timestampBytes = readAll (folder.getChildFile (timestampFile));
    kept.snapshotBytes = readAll (folder.getChildFile (snapshotFile));
    kept.targetsBytes = readAll (folder.getChildFile (targetsFile));
    // Text without a number reads as 0, which checkCurrent takes as never confirmed.
    kept.confirmedAt = juce::Time (readOutsideText (folder.getChildFile (confirmedFile), 64).trim().getLargeIntValue());

    // reload fails only on the root; a later document that does not verify is dropped there and
    // the rest is still used.
    if (kept.rootBytes.getSize() > 0 && reload (kept).wasOk())
    {
        trusted = kept;
        return juce::Result::ok();
    }

    return startFromRoot (firstRoot, trusted);
}

bool tuf::saveTrust (const juce::File& folder, const TrustedMetadata& before, const TrustedMetadata& now)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    // Each write stands left of "&& ok", so one failure is remembered while the remaining files
    // are still tried.
    bool ok = true;
    const std::pair<const char*, const juce::MemoryBlock TrustedMetadata::*> files[] = {
        { rootFile, &TrustedMetadata::rootBytes },
        { timestampFile, &TrustedMetadata::timestampBytes },
        { snapshotFile, &TrustedMetadata::snapshotBytes },
        { targetsFile, &TrustedMetadata::targetsBytes },
    };

    // The root first: the others verify against it when read back.
    for (auto& [name, member] : files)
        if (! (before.*member == now.*member) || ! folder.getChildFile (name).existsAsFile())
            ok = write (folder.getChildFile (name), now.*member) && ok;

    if (before.confirmedAt != now.confirmedAt || ! folder.getChildFile (confirmedFile).existsAsFile())
        ok = replaceFileDurably (folder.getChildFile (confirmedFile), juce::String (now.confirmedAt.toMilliseconds())) && ok;

    return ok;
}
