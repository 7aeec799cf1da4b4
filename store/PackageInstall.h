#pragma once

#include <juce_core/juce_core.h>

#include "store/Failure.h"
#include "store/FileNames.h"
#include "store/Job.h"

#include <functional>
#include <optional>

/** One installation of a plug-in's zip package into the VST3 folder, as plain
    values, so that it runs without a Store (engine::JobSteps::installPackage fills it in).

    The package is unpacked into VST3/".zlv-staging-"slug with ".zlv-new" added to each
    top-level name, so no host that searches the VST3 folder (hidden folders included)
    ever finds a partly unpacked bundle: nothing there ends in ".vst3" but complete
    bundles at their own names. The installed bundle goes to VST3/bundle".zlv-old" and
    from there into backupRoot/slug/bundle or away. A bundle that Vessa did not install
    (no matching receipt) is never deleted: it is kept in backupRoot/slug under a name
    of its own, whatever keepBackup says.
    Where the file system can swap two paths atomically, the new bundle and the
    installed one trade places in one step, so the target never goes missing.

    step() is called before each step with its name: "package:start",
    "package:folder", "package:clear-staging", "package:unpack", "package:check",
    "package:stamp", "package:clear-old", "package:move-aside", then "package:exchange" (the swap)
    or "package:move-in" (the rename of the two-rename way), "package:clean-up",
    "package:backup", "package:delete-package", "package:done". The receipt is written
    right after the swap, before "package:clean-up".
*/
struct BundleInstall
{
    juce::String slug, name, bundle, version;
    juce::File packageFile;
    juce::File vst3Dir;
    juce::File backupRoot;      // the "backup" folder of the shared data folder
    juce::File receiptsFolder;  // empty: receipts::defaultFolder()
    juce::String packageSha256; // recorded in the receipt
    bool keepBackup = true;
    bool deletePackage = true; // off: the package stays (another format's job still reads it)
    bool allowExchange = true; // off: always the two renames
    bool leftoversCleared = false; // the job cleared them already (clearLeftovers), before its download
    juce::String layoutBundle;     // not empty: the package's layout is checked against this bundle (the
                                   // product's VST3 one) while `bundle` is another one beside it (its LV2 one)
    int threads = 0;           // for unpacking; 0 picks a count

    std::function<void (float fraction, const juce::String& status)> progress;
    std::function<void (const char* step)> step;
    std::function<bool()> shouldStop; // asked while unpacking and writing to disk, before the swap

    /** Called once the bundle is swapped in and its receipt written, before the previous
        one goes to the backups: another format's installation. When it fails, the previous
        bundle and receipt are put back and the job fails with its result. */
    std::function<engine::Outcome()> afterSwap;
    JobNotes* notes = nullptr;        // where the holders of the installed bundle go, when given
};

/** Runs the installation; the package file is deleted only on success.

    It first clears what earlier runs left of the same product (clearLeftovers), unless
    leftoversCleared says the job did, and refuses a package whose paths the file systems
    cannot hold. Asked to stop before the swap, it ends with "Cancelado." and the
    installed bundle untouched; from the swap on it runs to its end. The new bundle reaches
    the disk before it is renamed into place; a backup on another file system is a copy
    that reaches the disk before the previous bundle is deleted. */
[[nodiscard]] engine::Outcome installBundle (const BundleInstall& job);

/** The hidden folder of an LV2 folder where bundles are set aside and renamed before a
    removal's delete (see setAsideFolderFor). */
inline const char* const lv2AsideFolderName = ".zlv-aside";

/** Where a bundle is set aside during a swap (bundle".zlv-old") and renamed before a
    removal deletes it (bundle".zlv-del"): beside it for a VST3 bundle, as VST3 hosts go by
    the ".vst3" name those entries lack; in the LV2 folder's lv2AsideFolderName for an
    LV2 bundle (a name ending in ".lv2"), as LV2 hosts load every folder of theirs that
    has a manifest.ttl, whatever its name, but none below it. */
juce::File setAsideFolderFor (const juce::File& pluginFolder, const juce::String& bundle);

/** The folder a product's package is unpacked into, next to its bundle. */
juce::File stagingFolderFor (const juce::File& vst3Dir, const juce::String& slug);

/** Clears what earlier jobs left of one product: a staging folder no running job
    holds, a bundle set aside between two renames (put back when nothing is at the
    bundle's name; else deleted when the receipt describes it, and kept in backupRoot
    like a bundle Vessa did not install when it does not) and a removal's leftover.
    Empty folders: the shared data folder's "backup" and receipts::defaultFolder(). Only this user's own entries
    are touched; another user's entry, a link where a folder belongs, a staging folder
    a running job holds and a leftover that cannot be deleted fail with the message. */
[[nodiscard]] engine::Outcome clearLeftovers (const juce::File& vst3Dir, const juce::String& slug, const juce::String& bundle,
                                              const juce::File& backupRoot = {}, const juce::File& receiptsFolder = {});

/** Removes every staging folder of the VST3 folder that no running job holds and that
    is this user's own. Run at start-up. */
void removeAbandonedStaging (const juce::File& vst3Dir);

/** Puts back every bundle of the folder that an installation stopped between its two
    renames left aside as bundle".zlv-old" with nothing at its own name. Run at start-up. */
void recoverInterruptedInstalls (const juce::File& vst3Dir);

/** A bundle's own entry is there: a folder, a file, or a link even when its target is gone. */
bool isPresent (const juce::File& entry);

/** What a removal renames the bundle to before deleting it (bundle + this). */
inline const char* const removalSuffix = ".zlv-del";

/** Why a bundle could not be moved: "in use" only when a process really holds it,
    no permission to move when this user may not move it, else `otherwise`
    (could not move, when not given). */
[[nodiscard]] engine::Outcome whyBundleCannotMove (const juce::File& bundle, const juce::String& productName,
                                                   const std::optional<engine::Failure>& otherwise = std::nullopt);

/** The "in use" message that names the product. */
juce::String inUseMessage (const juce::String& productName);

/** Fails with the "in use" message when running programs have a file of the bundle
    open or loaded, and logs every one ("verb slug: ... aberto por name (pid N), ...");
    notes, when given, gets them as "name (pid N)". */
[[nodiscard]] engine::Outcome refuseIfInUse (const juce::String& verb, const juce::String& slug,
                                             const juce::String& productName, const juce::File& bundle,
                                             JobNotes* notes = nullptr);

/** Says that a removal kept a bundle Vessa did not install instead of deleting it:
    "não foi instalado pelo Vessa; foi guardado em PATH em vez de apagado". */
juce::String keptInBackupMessage (const juce::File& keptIn);

/** The line below the "in use" message that names who holds the bundle:
    "Aberto por: name (pid N), ..."; empty without holders. */
juce::String holdersLine (const juce::StringArray& holders);

/** Gives the bundle folder, the folders of its module binaries (Contents/<platform>)
    and the files directly in them the current time, so hosts that cache what they
    scanned by modification time look at an updated bundle again. False when one of
    them kept its old time. */
[[nodiscard]] bool stampInstallTime (const juce::File& bundle);

/** Moves a bundle that Vessa did not install into backupRoot/slug under a name no
    later backup uses, copying it when a rename cannot reach there, and logs where.
    The bundle is deleted only once a complete copy exists. False when it could not
    be kept; it then stays where it was. why, when given, replaces "não foi instalado
    pelo Vessa" in the log's line. */
[[nodiscard]] bool keepForeignBundle (const juce::String& verb, const juce::String& slug,
                                      const juce::File& bundle, const juce::File& backupRoot,
                                      juce::File* keptIn = nullptr, const juce::String& why = {});
