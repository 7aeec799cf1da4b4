/*
 * Runs installBundle() inside a temporary home and checks what is left in the VST3 folder, the
 * backup folder and the receipts after a success, a refusal, a stop or a failure. The fixture
 * writes a package and builds a job for it; the job's step hook records each named step and then
 * calls onStep, through which a test can look at the disk or spoil it halfway through an
 * installation. Many tests install 1.0.0 first and act on the update. Each TEST_P runs once per
 * parameter value; the closing test goes through Store instead.
 */
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
#include "store/PackageInstall.h"
#include "store/Store.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

using fixtures::ZipEntry;
using testing_support::ScopedTestHome;

namespace
{
    // The end of the message for a bundle in use; the plug-in's name goes before it. It holds
    // UTF-8 bytes, so it must pass through utf8() before it is compared with a juce::String.
    const char* const inUse = " está em uso. Feche a DAW, o Zelvor Rack, o Polyrack ou o Vireo e tente de novo.";

    /** A VST3 folder, a backup folder and packages of the "gate" plug-in. The parameter
        says whether the atomic swap may be used (false: always the two renames). */
    class PackageInstall : public ::testing::TestWithParam<bool>
    {
    protected:
        // Only names the three folders and creates none of them, so a test can tell whether the
        // installer made one, as the first-install test does with backupRoot.
        PackageInstall()
        {
            vst3 = home.root().getChildFile ("vst3");
            backupRoot = sharedDataFolder().getChildFile ("backup");
            downloads = cacheFolder().getChildFile ("downloads");
        }

        // Writes a fresh zip for one version, for example "gate-1.0.0.zip". A successful
        // installation deletes its package, so each further installation needs another call.
        juce::File package (const std::string& version)
        {
            auto file = downloads.getChildFile ("gate-" + juce::String (version) + ".zip");
            fixtures::writeZip (file, fixtures::bundleEntries ("Gate.vst3", version));
            return file;
        }

        // Builds a job but does not run it, so a test can still change its fields. The folders are
        // read at the moment of the call: a test that redirects vst3 or backupRoot must do so
        // before it asks for the job.
        BundleInstall job (const juce::File& packageFile, const std::string& version)
        {
            auto j = fixtures::gateInstall (packageFile, version, vst3, backupRoot);
            j.keepBackup = true;
            // When false the job has to take the two renames even where the system could swap the
            // folders in one step, so both paths are tested on the same machine.
            j.allowExchange = GetParam();
            // The step is recorded before the hook runs, so steps already holds the current step
            // while onStep works. onStep is looked up at each step, so it may be set after the job
            // is built.
            j.step = [this] (const char* step) { steps.add (step); if (onStep) onStep (juce::String (step)); };
            return j;
        }

        // The short way for tests that need neither the package file nor special job fields: it
        // writes the package, runs the job and returns the installer's result.
        juce::Result install (const std::string& version, bool keepBackup = true)
        {
            auto j = job (package (version), version);
            j.keepBackup = keepBackup;
            return installBundle (j);
        }

        juce::File target() const { return vst3.getChildFile ("Gate.vst3"); }
        // The backup sits one level down, in a folder named after the product. Bundles that were
        // not installed by the store are kept in that same folder under longer names.
        juce::File backup() const { return backupRoot.getChildFile ("gate/Gate.vst3"); }

        /** The VST3 folder holds the bundle and nothing of an installation in progress. */
        void expectOnly (const char* version)
        {
            EXPECT_EQ (fixtures::versionIn (target()), version);
            // Where a leading dot hides a file, this count leaves out the staging folder, so the
            // next check asks for that folder by its name.
            EXPECT_EQ (vst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
            EXPECT_FALSE (vst3.getChildFile (".zlv-staging-gate").exists());
            EXPECT_FALSE (vst3.getChildFile ("Gate.vst3.zlv-old").exists());
        }

        // Declared first, so the temporary home exists before the other members and is destroyed
        // after them.
        ScopedTestHome home;
        juce::File vst3, backupRoot, downloads;
        juce::StringArray steps;
        // Empty unless a test sets it, and it stays set for all later installations of that test.
        // A hook that must affect one installation only has to be cleared afterwards.
        std::function<void (const juce::String&)> onStep;
    };
}

// Windows has no atomic exchange of two folders: there every update takes the two renames.
#if JUCE_WINDOWS
INSTANTIATE_TEST_SUITE_P (Swap, PackageInstall, ::testing::Values (false),
                          [] (const auto& param) { return param.param ? "Exchange" : "TwoRenames"; });
#else
// The name function gives readable test names: true becomes the suffix "Exchange" and false
// "TwoRenames".
INSTANTIATE_TEST_SUITE_P (Swap, PackageInstall, ::testing::Values (true, false),
                          [] (const auto& param) { return param.param ? "Exchange" : "TwoRenames"; });
#endif

// With nothing at the target there is nothing to swap or to back up: the bundle moves in and the
// package is used up.
TEST_P (PackageInstall, FirstInstallLeavesOnlyTheBundle)
{
    auto file = package ("1.0.0");
    ASSERT_TRUE (fixtures::succeeded (installBundle (job (file, "1.0.0"))));

    expectOnly ("1.0.0");
    // job() asks for a backup, but there was no previous bundle, so not even the backup folder is
    // created.
    EXPECT_FALSE (backupRoot.exists());
    // Success is what deletes the package. The tests for refused and failed installations check
    // the opposite, that the file is still there for another try.
    EXPECT_FALSE (file.exists());
    if (fixtures::keepsPermissionBits)
    {
        EXPECT_EQ (fixtures::permissionsOf (target().getChildFile ("Contents/x86_64-linux/Gate.so")), 0755);
    }
}

// A bundle that is a link, also one to a drive that is gone, is replaced by the new
// bundle; what it pointed at is never touched.
TEST_P (PackageInstall, LinkedBundleIsReplacedAndItsTargetStays)
{
    if (fixtures::underWine())
        GTEST_SKIP() << "Wine moves the folder a link names instead of the link, and shows no link whose target is gone";

    const auto elsewhere = home.root().getChildFile ("external/Gate.vst3");
    ASSERT_TRUE (elsewhere.getChildFile ("Contents").createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("Contents/mine.txt").replaceWithText ("keep"));
    ASSERT_TRUE (vst3.createDirectory());

    // The first target exists and holds a user's file; the second is never created, so that link
    // points at nothing. The installer has to recognise a link whether or not its target can be
    // reached.
    for (auto* linkTarget : { "external/Gate.vst3", "unplugged/Gate.vst3" })
    {
        // In the second round this removes the real bundle that the first round installed, which
        // frees the name for the next link.
        target().deleteRecursively();
        ASSERT_TRUE (fixtures::createLink (home.root().getChildFile (linkTarget), target()));

        ASSERT_TRUE (fixtures::succeeded (install ("2.0.0"))) << linkTarget;
        EXPECT_FALSE (target().isSymbolicLink()) << linkTarget;
        expectOnly ("2.0.0");
        EXPECT_EQ (elsewhere.getChildFile ("Contents/mine.txt").loadFileAsString(), "keep") << linkTarget;
        // Contents must still be the only entry: a new bundle written through the link, or a
        // backup placed beside it, would add to this folder or change it.
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << linkTarget;
    }
}

// Two updates in a row, 1.0.0 to 2.0.0 to 3.0.0, show that the backup always holds the version
// just replaced and that the older one is dropped.
TEST_P (PackageInstall, UpdatesKeepOneBackupGeneration)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));

    // With the swap there is a plug-in at the target at every step; the two renames leave
    // a gap just before the new bundle moves in.
    juce::StringArray stepsWithoutTarget;
    // Set after the first installation, because then the target is rightly missing until the
    // bundle moves in.
    onStep = [&] (const juce::String& step) { if (! target().isDirectory()) stepsWithoutTarget.add (step); };

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
    expectOnly ("2.0.0");
    EXPECT_EQ (fixtures::versionIn (backup()), "1.0.0");
    // The exact list matters: with the swap no step may find the target missing, and with two
    // renames only "package:move-in" may. A second entry would mean that the gap has grown.
    EXPECT_EQ (stepsWithoutTarget, GetParam() ? juce::StringArray() : juce::StringArray ("package:move-in"));
    // Makes sure that the parameter really chose the path; otherwise both runs could take the two
    // renames and the swap would go untested.
    EXPECT_EQ (steps.contains ("package:exchange"), GetParam());

    ASSERT_TRUE (fixtures::succeeded (install ("3.0.0")));
    expectOnly ("3.0.0");
    EXPECT_EQ (fixtures::versionIn (backup()), "2.0.0");
    // Each version carries a file named after itself. If the 1.0.0 file were still in the backup
    // of 2.0.0, the new backup would have been merged into the old one instead of replacing it.
    EXPECT_FALSE (backup().getChildFile ("Contents/Resources/only-in-1.0.0.txt").exists());
    EXPECT_FALSE (target().getChildFile ("Contents/Resources/only-in-2.0.0.txt").exists());
}

TEST_P (PackageInstall, UpdateWithoutBackupLeavesTheBackupFolderAlone)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    backup().getChildFile ("Contents/Resources").createDirectory();
    // A backup marked 0.9.0, a version that no installation here has produced, so a change made to
    // it by the update would show in the check at the end.
    backup().getChildFile ("Contents/Resources/moduleinfo.json").replaceWithText ("{ \"Version\": \"0.9.0\" }");

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0", false)));
    expectOnly ("2.0.0");
    EXPECT_EQ (fixtures::versionIn (backup()), "0.9.0");
}

// Puts down by hand what a run may leave when it is cut short: a staging folder half filled and a
// bundle still set aside under its temporary name.
TEST_P (PackageInstall, LeftoversOfAnInterruptedRunAreRemoved)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    vst3.getChildFile (".zlv-staging-gate/Gate.vst3/stale").create();
    vst3.getChildFile ("Gate.vst3.zlv-old/Contents/stale").create();

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
    expectOnly ("2.0.0");
    // The backup must come from the bundle in place and not from the leftover, which has only a
    // stale file and no version.
    EXPECT_EQ (fixtures::versionIn (backup()), "1.0.0");
    // Would fail if the new package were unpacked on top of the old staging folder instead of into
    // an empty one.
    EXPECT_FALSE (target().getChildFile ("stale").exists());
}

// A bundle still set aside when the next job starts: one that Vessa set aside (its
// receipt says so) is deleted as before; any other is kept like a bundle it did not install.
TEST_P (PackageInstall, ABundleLeftSetAsideIsDeletedOnlyWhenItWasVessasOwn)
{
    const auto old = vst3.getChildFile ("Gate.vst3.zlv-old");
    const auto kept = backupRoot.getChildFile ("gate");

    // Both rounds end with 3.0.0 installed over a folder that is still set aside; only the origin
    // of that folder differs, and with it what must happen to its contents.
    for (const bool ours : { true, false })
    {
        SCOPED_TRACE (ours ? "set aside by Vessa" : "put there by hand");
        // Starts the round from empty folders, so that a copy kept in one round cannot be counted
        // in the next.
        vst3.deleteRecursively();
        backupRoot.deleteRecursively();
        ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));

        if (ours)
        {
            // An update that stops once the previous bundle is set aside: taken away at
            // that step and put back afterwards, as a stop would leave it.
            const auto stash = home.root().getChildFile ("stash");
            // At "package:backup" the previous bundle already lies at the set-aside name. Moving
            // it out of the way there keeps the installer from deleting it, and the update to
            // 2.0.0 still ends normally.
            onStep = [&] (const juce::String& step) { if (step == "package:backup") old.moveFileTo (stash); };
            ASSERT_TRUE (fixtures::succeeded (install ("2.0.0", false)));
            // If the hook stayed, the installation of 3.0.0 would also have its set-aside bundle
            // carried off to the stash.
            onStep = nullptr;
            ASSERT_TRUE (stash.moveFileTo (old));
        }
        else
        {
            old.getChildFile ("Contents").createDirectory();
            // A user's file stands in for the whole bundle, so the check at the end can tell that
            // the contents were kept and not just a folder of the right name.
            old.getChildFile ("Contents/presets.txt").replaceWithText ("mine");
        }

        ASSERT_TRUE (fixtures::succeeded (install ("3.0.0")));
        expectOnly ("3.0.0");
        // The end of the name differs from copy to copy, so the folder is searched by the fixed
        // part.
        const auto preserved = kept.findChildFiles (juce::File::findDirectories, false, "Gate.vst3.preservado-*");

        if (ours)
        {
            EXPECT_TRUE (preserved.isEmpty());
        }
        else
        {
            ASSERT_EQ (preserved.size(), 1);
            EXPECT_EQ (preserved[0].getChildFile ("Contents/presets.txt").loadFileAsString(), "mine");
        }
    }
}

// Each package here is unusable as a whole. The refusal must name the reason, keep the installed
// version and leave the package where it was.
TEST_P (PackageInstall, BadPackagesLeaveTheInstalledBundleAndThePackage)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> write;
        juce::String message;
    };

    // The messages separate three failures: the file cannot be read as a package, it holds no
    // bundle folder of the expected name, or one of its entries leads outside the package's
    // folder.
    const Case cases[] = {
        { "not a zip", [] (auto& f) { f.replaceWithText ("<html>not found</html>"); }, utf8 ("Pacote inválido.") },
        { "no entries", [] (auto& f) { fixtures::writeZip (f, {}); }, utf8 ("Pacote inválido.") },
        { "contents at the top level",
          [] (auto& f) { fixtures::writeZip (f, { ZipEntry::file ("Contents/Resources/moduleinfo.json", "{}") }); },
          utf8 ("O pacote não contém Gate.vst3") },
        { "bundle is a file", [] (auto& f) { fixtures::writeZip (f, { ZipEntry::file ("Gate.vst3", "x") }); },
          utf8 ("O pacote não contém Gate.vst3") },
        { "hostile entry", [] (auto& f) { auto e = fixtures::bundleEntries ("Gate.vst3", "2.0.0");
                                            // An otherwise complete bundle with one entry that
                                            // climbs two levels, so the path of that entry is the
                                            // only reason for the refusal.
                                            e.push_back (ZipEntry::file ("Gate.vst3/../../evil", "x"));
                                            fixtures::writeZip (f, e); },
          utf8 ("Falha ao descompactar: caminho fora da pasta do pacote: Gate.vst3/../../evil") },
    };

    for (auto& c : cases)
    {
        // Each case writes over the same file, which the refusal before it has left in place.
        auto file = downloads.getChildFile ("gate.zip");
        c.write (file);

        auto result = installBundle (job (file, "2.0.0"));
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.what;
        expectOnly ("1.0.0");
        EXPECT_TRUE (file.existsAsFile()) << c.what;
        // Taken from the VST3 folder, vst3/Gate.vst3/../../evil is "evil" directly under the home.
        // Taken from the staging folder one level deeper it would land inside the VST3 folder,
        // where expectOnly() counts the entries.
        EXPECT_FALSE (home.root().getChildFile ("evil").exists());
    }
}

// Until the swap a stop costs nothing: the staging folder goes, the installed version stays and
// the package is kept.
TEST_P (PackageInstall, AStopBeforeTheSwapLeavesTheInstalledBundle)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));

    // Asked to stop while unpacking, and while the new bundle is written to disk.
    for (auto* at : { "package:unpack", "package:stamp" })
    {
        SCOPED_TRACE (at);
        // The installation of 1.0.0 and the previous round have left their steps here; the check
        // for "package:move-aside" must see this run only.
        steps.clear();
        std::atomic<bool> stop { false };
        auto file = package ("2.0.0");
        auto j = job (file, "2.0.0");
        j.shouldStop = [&stop] { return stop.load(); };
        // Once set, stop stays set: a later step with another name must not take the request back
        // before the installer asks for it.
        onStep = [&stop, at] (const juce::String& step) { stop = stop || step == at; };

        EXPECT_EQ (installBundle (j).getErrorMessage(), "Cancelado.");
        expectOnly ("1.0.0");
        EXPECT_TRUE (file.existsAsFile());
        // The stop has to take effect before the installed bundle is moved, not be repaired
        // afterwards.
        EXPECT_FALSE (steps.contains ("package:move-aside"));
    }

    // The hook refers to the stop flag of the loop body, which no longer exists, so it must not be
    // called again.
    onStep = nullptr;
}

// A host may have the plug-in's library loaded. The installer has to notice this and refuse before
// it moves anything.
TEST_P (PackageInstall, BundleInUseIsLeftAlone)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    auto file = package ("2.0.0");

    for (auto how : { fixtures::FileHolder::How::mapped, fixtures::FileHolder::How::open })
    {
        // Under Wine a file that is only mapped, its handle closed, opens exclusively
        // all the same, so nothing there shows that hold.
        if (how == fixtures::FileHolder::How::mapped && testing_support::runsUnderWine())
            continue;

        // Holds the library for this pass only; the destructor lets go before the next kind of
        // hold is tried and before the last installation.
        fixtures::FileHolder host (target().getChildFile ("Contents/x86_64-linux/Gate.so"), how);
        ASSERT_TRUE (host.isReady());

        EXPECT_EQ (installBundle (job (file, "2.0.0")).getErrorMessage(), juce::String ("Gate") + utf8 (inUse));
        expectOnly ("1.0.0");
        EXPECT_TRUE (file.existsAsFile());
    }

    // The same package goes in as soon as nobody holds the library, so a refusal leaves nothing
    // behind that blocks the next try.
    ASSERT_TRUE (fixtures::succeeded (installBundle (job (file, "2.0.0"))));
    expectOnly ("2.0.0");
}

// Breaks the installation at its most delicate moment, when the previous bundle has left or is
// leaving its place, and expects the old version back under its own name.
TEST_P (PackageInstall, FailedMoveInRestoresThePreviousBundle)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    auto file = package ("2.0.0");

    // Two renames: the new bundle vanishes before it moves in. Swap: the previous
    // bundle cannot take the old folder's name, so the swap is undone.
    onStep = [&] (const juce::String& step) {
        // The staged bundle does not carry its final name yet: it waits in the staging folder with
        // ".zlv-new" at the end.
        if (step == "package:move-in")
            vst3.getChildFile (".zlv-staging-gate/Gate.vst3.zlv-new").deleteRecursively();

        if (step == "package:exchange")
            vst3.getChildFile ("Gate.vst3.zlv-old/blocker").create();
    };

    EXPECT_EQ (installBundle (job (file, "2.0.0")).getErrorMessage(),
               utf8 ("Não consegui gravar em ") + target().getFullPathName());
    // expectOnly() is too strict here, because the blocker folder made by the hook may still stand
    // in the VST3 folder.
    EXPECT_EQ (fixtures::versionIn (target()), "1.0.0");
    EXPECT_FALSE (vst3.getChildFile (".zlv-staging-gate").exists());
    EXPECT_TRUE (file.existsAsFile());
    // The previous bundle went back to its place, so no backup may claim to hold it.
    EXPECT_FALSE (backupRoot.exists());
}

// The backup is a convenience: when it cannot be written the update still counts as a success, and
// only the way back to the previous version is lost.
TEST_P (PackageInstall, BackupThatCannotBeWrittenCostsOnlyThePreviousVersion)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    backupRoot.getParentDirectory().createDirectory();
    // A plain file in the folder's place makes the creation of anything below it fail, whatever
    // rights the test runs with.
    backupRoot.replaceWithText ("a file where the backup folder should be");

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
    expectOnly ("2.0.0");
    // The installer must not clear the obstacle away by deleting a file it did not create.
    EXPECT_TRUE (backupRoot.existsAsFile());
}

// A rename cannot cross from one file system to another, so the previous bundle has to be copied
// into the backup folder. The test checks that the copy is complete in version, bytes and execute
// permission.
TEST_P (PackageInstall, BackupOnAnotherFileSystemIsCopiedBeforeThePreviousBundleGoes)
{
    // Either folder on a second file system: the backup and the VST3 folder.
    const juce::File shm ("/dev/shm");

    if (! shm.isDirectory() || platform::pathLimitsOf (shm).longestName <= 0)
        GTEST_SKIP() << "no second file system at /dev/shm";

    for (bool vst3Elsewhere : { false, true })
    {
        // This folder is shared by all processes of the machine, so a unique name keeps test runs
        // in parallel apart.
        auto other = shm.getChildFile ("vessa-test-" + juce::Uuid().toString());
        ASSERT_TRUE (other.createDirectory().wasOk());

        if (vst3Elsewhere)
            vst3 = other.getChildFile ("vst3");
        else
            backupRoot = other.getChildFile ("backup");

        ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
        auto library = target().getChildFile ("Contents/x86_64-linux/Gate.so");
        if (fixtures::keepsPermissionBits)
        {
            // Sets the bit explicitly, so that its presence in the backup shows the copy carried
            // it over.
            ASSERT_TRUE (library.setExecutePermission (true));
        }
        // Read before the update, since afterwards the target holds the library of 2.0.0.
        const auto libraryBytes = library.loadFileAsString();

        ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
        expectOnly ("2.0.0");
        EXPECT_EQ (fixtures::versionIn (backup()), "1.0.0") << vst3Elsewhere;
        EXPECT_EQ (backup().getChildFile ("Contents/x86_64-linux/Gate.so").loadFileAsString(), libraryBytes);
        if (fixtures::keepsPermissionBits)
        {
            // 0100 is the owner's execute bit; the mask leaves the other bits out of the
            // comparison.
            EXPECT_EQ (fixtures::permissionsOf (backup().getChildFile ("Contents/x86_64-linux/Gate.so")) & 0100, 0100);
        }

        // A second update replaces the copy with the next previous version.
        ASSERT_TRUE (fixtures::succeeded (install ("3.0.0")));
        EXPECT_EQ (fixtures::versionIn (backup()), "2.0.0");
        EXPECT_FALSE (backup().getChildFile ("Contents/Resources/only-in-1.0.0.txt").exists());

        // The folder lies outside the temporary home, so the test removes it itself.
        other.deleteRecursively();
        vst3 = home.root().getChildFile ("vst3-" + juce::String ((int) vst3Elsewhere));
        backupRoot.deleteRecursively();
        // Points the backup back into the home, so that the second pass has only the VST3 folder
        // on the other file system.
        backupRoot = sharedDataFolder().getChildFile ("backup");
    }
}

// Covers a VST3 folder that does not exist and cannot be made: its parent is a plain file. The
// message names the folder, and the package stays.
TEST_P (PackageInstall, VstFolderThatCannotBeCreated)
{
    auto blocker = home.root().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    vst3 = blocker.getChildFile ("vst3");
    auto file = package ("1.0.0");

    EXPECT_EQ (installBundle (job (file, "1.0.0")).getErrorMessage(),
               utf8 ("Não consegui criar a pasta ") + vst3.getFullPathName());
    EXPECT_TRUE (file.existsAsFile());
}

// Hosts search every folder below the VST3 folder, hidden ones too, and take whatever
// ends in ".vst3" for a plug-in: at no step may anything but the bundle in place do so.
TEST_P (PackageInstall, NothingButTheBundleInPlaceEverEndsInVst3)
{
    juce::StringArray seen;

    onStep = [&] (const juce::String& step) {
        // The listed paths are relative to the VST3 folder, so the bundle in place is exactly
        // "Gate.vst3" and any other path with that ending is a find.
        for (const auto& path : fixtures::listTree (vst3))
            if (juce::String (path).endsWith (".vst3") && path != "Gate.vst3")
                seen.add (step + ": " + path);
    };

    // A first install, an update, and one over a bundle Vessa did not install.
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
    // Without its receipt the installed 2.0.0 looks like somebody else's bundle, which sends the
    // next installation down the path that keeps it instead of making the ordinary backup.
    receipts::remove (receipts::defaultFolder(), "gate");
    ASSERT_TRUE (fixtures::succeeded (install ("3.0.0")));

    EXPECT_TRUE (seen.isEmpty()) << seen.joinIntoString ("\n");
    // An empty list proves something only if the hook ran, so this makes sure that the steps with
    // temporary folders were reached.
    EXPECT_TRUE (steps.contains ("package:unpack") && steps.contains ("package:backup"));
    expectOnly ("3.0.0");
}

// These zips can be read and hold a complete Gate.vst3, but something in their layout or names is
// wrong. They must be refused from the list of entries alone, before the unpacking step.
TEST_P (PackageInstall, APackageNotShapedAsOneBundleAtTheTopIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));

    // Takes the entries by value, so the shared good set stays unchanged for the other cases.
    auto under = [] (const std::string& top, std::vector<ZipEntry> entries)
    {
        for (auto& e : entries)
            e.name = top + e.name;

        return entries;
    };

    auto with = [] (std::vector<ZipEntry> entries, const std::vector<ZipEntry>& more)
    {
        entries.insert (entries.end(), more.begin(), more.end());
        return entries;
    };

    const auto gate = fixtures::bundleEntries ("Gate.vst3", "2.0.0");
    const struct
    {
        const char* what;
        std::vector<ZipEntry> entries;
        const char* message;
    } cases[] = {
        { "under a top folder", under ("GVendor 1.0/", gate),
          "O pacote traz Gate.vst3 dentro da pasta \"GVendor 1.0/\", e não no nível de cima; "
          "o Vessa só instala pacotes com o plug-in no nível de cima." },
        { "another bundle beside it", with (gate, fixtures::bundleEntries ("Other.vst3", "1.0.0")),
          "O pacote traz outros plug-ins além de Gate.vst3: Other.vst3." },
        { "two others, one inside the bundle",
          with (gate, { ZipEntry::file ("Gate.vst3/Contents/Extra.vst3/Contents/x86_64-linux/Extra.so", "x"),
                        ZipEntry::file ("gate.VST3/Contents/Resources/moduleinfo.json", "{}") }),
          "O pacote traz outros plug-ins além de Gate.vst3: Gate.vst3/Contents/Extra.vst3, gate.VST3." },
        { "ESC in a name", with (gate, { ZipEntry::file ("Gate.vst3/Contents/Resources/a\x1b[2Jb.txt", "x") }),
          "Falha ao descompactar: nome de entrada com caracteres de controle: Gate.vst3/Contents/Resources/a\\x1b[2Jb.txt" },
        { "CR in a name", with (gate, { ZipEntry::file ("Gate.vst3/Contents/Resources/a\rb", "x") }),
          "Falha ao descompactar: nome de entrada com caracteres de controle: Gate.vst3/Contents/Resources/a\\rb" },
        { "LF in a folder's name", with (gate, { ZipEntry::folder ("Gate.vst3/Contents/a\nb/") }),
          "Falha ao descompactar: nome de entrada com caracteres de controle: Gate.vst3/Contents/a\\nb/" },
        { "C1 control in a name", with (gate, { ZipEntry::file ("Gate.vst3/Contents/a\xc2\x9b" "31mb", "x") }),
          "Falha ao descompactar: nome de entrada com caracteres de controle: Gate.vst3/Contents/a\\u009b31mb" },
    };

    for (auto& c : cases)
    {
        auto file = downloads.getChildFile ("gate.zip");
        fixtures::writeZip (file, c.entries);
        // The installation of 1.0.0 has itself recorded "package:unpack", which would make the
        // check below fail.
        steps.clear();

        EXPECT_EQ (installBundle (job (file, "2.0.0")).getErrorMessage(), utf8 (c.message)) << c.what;
        EXPECT_FALSE (steps.contains ("package:unpack")) << c.what;
        expectOnly ("1.0.0");
        EXPECT_TRUE (file.existsAsFile()) << c.what;
    }
}

TEST_P (PackageInstall, AWindowsModuleInsideTheBundleIsStagedUnderAnotherNameToo)
{
    // A cross-platform bundle: its Windows module is a file named like the bundle.
    auto entries = fixtures::bundleEntries ("Gate.vst3", "2.0.0");
    entries.push_back (ZipEntry::file ("Gate.vst3/Contents/x86_64-win/Gate.vst3", "MZ module"));
    auto file = downloads.getChildFile ("gate-2.0.0.zip");
    fixtures::writeZip (file, entries);

    juce::StringArray seen;
    onStep = [&] (const juce::String& step) {
        // Paths that start with the bundle's own name are passed over, since the module inside the
        // finished bundle rightly ends in ".vst3". In the staging folder the same file must carry
        // another name.
        for (const auto& path : fixtures::listTree (vst3))
            if (juce::String (path).endsWithIgnoreCase (".vst3") && ! juce::String (path).startsWith ("Gate.vst3"))
                seen.add (step + ": " + path);
    };

    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    ASSERT_TRUE (fixtures::succeeded (installBundle (job (file, "2.0.0"))));

    EXPECT_TRUE (seen.isEmpty()) << seen.joinIntoString ("\n");
    expectOnly ("2.0.0");
    EXPECT_EQ (target().getChildFile ("Contents/x86_64-win/Gate.vst3").loadFileAsString(), "MZ module");
    // The temporary ending given to the module while staged has to be gone again, or a Windows
    // host would not find it.
    EXPECT_FALSE (target().getChildFile ("Contents/x86_64-win/Gate.vst3.zlv-new").exists());
    // The receipt must match the bundle with its final file names. If it did not, the next update
    // would take the bundle for a foreign one and keep it aside.
    EXPECT_TRUE (receipts::matching (receipts::defaultFolder(), "gate", target()).has_value());
}

// Reads the receipt at every step of two installations and checks both its contents and the moment
// it changes.
TEST_P (PackageInstall, ReceiptIsWrittenAfterTheSwapAndDescribesTheBundleInPlace)
{
    juce::StringArray receiptAtStep;

    onStep = [&] (const juce::String& step) {
        // Gives entries such as "package:start=none" in the first installation and
        // "package:start=1.0.0" in the second.
        const auto r = receipts::read (receipts::defaultFolder(), "gate");
        receiptAtStep.add (step + "=" + (r ? r->version : "none"));
    };

    for (auto* version : { "1.0.0", "2.0.0" })
    {
        auto j = job (package (version), version);
        // Two characters repeated 32 times give 64, the length of a SHA-256 in hex. The value
        // differs per version, so a receipt left from the first round would be noticed.
        j.packageSha256 = juce::String::repeatedString (version[0] == '1' ? "1a" : "2b", 32);
        // Two seconds of slack, so that a time kept with less precision than the clock still
        // passes.
        const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2);
        ASSERT_TRUE (fixtures::succeeded (installBundle (j)));

        const auto r = receipts::read (receipts::defaultFolder(), "gate");
        ASSERT_TRUE (r.has_value()) << version;
        EXPECT_EQ (r->version, version);
        EXPECT_EQ (r->bundle, "Gate.vst3");
        EXPECT_EQ (r->path, target().getFullPathName());
        EXPECT_EQ (r->sha256, j.packageSha256);
        EXPECT_GE (r->installedAt, before);
        EXPECT_EQ (r->fingerprint, receipts::fingerprintOf (target()));
        EXPECT_TRUE (receipts::matching (receipts::defaultFolder(), "gate", target()).has_value());
    }

    // Until the new bundle is in place the receipt is the previous one; right after, the new one.
    const auto update = receiptAtStep.indexOf ("package:start=1.0.0");
    ASSERT_GE (update, 0) << receiptAtStep.joinIntoString (" ");
    // Searched from the start of the update onwards. The receipt still says 1.0.0 at this step,
    // because the hook is called before the folders change places.
    const auto swap = receiptAtStep.indexOf (GetParam() ? "package:exchange=1.0.0" : "package:move-in=1.0.0", false, update);
    ASSERT_GT (swap, update) << receiptAtStep.joinIntoString (" ");
    // The very next step must already see the new receipt: no step lies between the swap and the
    // receipt that describes it.
    EXPECT_EQ (receiptAtStep[swap + 1], "package:clean-up=2.0.0") << receiptAtStep.joinIntoString (" ");
    EXPECT_EQ (receipts::defaultFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file is left beside the receipt";
}

// Hosts cache a scan by the module's modification time; the zip's own times would make
// an update look older than the cache.
TEST_P (PackageInstall, BundleAndItsModuleTakeTheTimeOfInstallation)
{
    const juce::int64 zipTime = 978307200; // 2001-01-01
    auto entries = fixtures::bundleEntries ("Gate.vst3", "2.0.0");
    // An entry of its own for the module's folder, so that the folder too has an old time in the
    // package.
    entries.insert (entries.begin() + 1, ZipEntry::folder ("Gate.vst3/Contents/x86_64-linux/"));

    for (auto& e : entries)
        e.mtime = zipTime;

    auto file = downloads.getChildFile ("gate-old-times.zip");
    fixtures::writeZip (file, entries);
    // The update needs something to replace, as the times matter to a host that has already
    // scanned an earlier version.
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));

    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2);
    ASSERT_TRUE (fixtures::succeeded (installBundle (job (file, "2.0.0"))));
    const auto after = juce::Time::getCurrentTime() + juce::RelativeTime::seconds (2);

    // The empty path stands for the bundle folder itself.
    for (auto* path : { "", "Contents/x86_64-linux", "Contents/x86_64-linux/Gate.so" })
    {
        const auto when = target().getChildFile (path).getLastModificationTime();
        EXPECT_TRUE (when >= before && when <= after) << path << ": " << when.toISO8601 (true);
    }

    EXPECT_EQ (target().getChildFile ("Contents/Resources/only-in-2.0.0.txt").getLastModificationTime().toMilliseconds() / 1000, zipTime)
        << "other files keep the package's times";
}

// A bundle of the same name that Vessa did not install (no receipt that still matches it)
// may be another vendor's: it is kept in the backup folder, whatever the setting, under a
// name no later backup takes.
TEST_P (PackageInstall, ABundleVessaDidNotInstallIsKeptNeverDeleted)
{
    // Puts a hand-made bundle in place of the installed one, so the receipt of the last
    // installation no longer matches what is there. The note tells the kept copies apart.
    auto foreign = [this] (const juce::String& note) {
        target().deleteRecursively();
        target().getChildFile ("Contents").createDirectory();
        target().getChildFile ("Contents/presets.txt").replaceWithText (note);
    };

    foreign ("first");
    // Asks for no backup, and the foreign bundle must be kept all the same: the setting covers
    // only bundles that the store installed.
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0", false)));
    expectOnly ("1.0.0");

    // Twice more within the same second: each copy keeps a name of its own.
    for (auto* note : { "second", "third" })
    {
        foreign (note);
        ASSERT_TRUE (fixtures::succeeded (install ("1.0.0", true)));
        expectOnly ("1.0.0");
    }

    // Vessa's own bundle is replaced as before: into the one-generation backup.
    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0", true)));
    expectOnly ("2.0.0");
    EXPECT_EQ (fixtures::versionIn (backup()), "1.0.0");

    juce::StringArray kept;

    // Not by the pattern "Gate.vst3.*", which Windows also matches to "Gate.vst3".
    for (const auto& f : backupRoot.getChildFile ("gate").findChildFiles (juce::File::findDirectories, false))
    {
        if (f.getFileName() == "Gate.vst3")
            continue;

        EXPECT_TRUE (f.getFileName().startsWith ("Gate.vst3.preservado-")) << f.getFileName();
        kept.add (f.getChildFile ("Contents/presets.txt").loadFileAsString());
    }

    // The order in which a folder lists its entries is not fixed, so the notes are sorted before
    // the comparison.
    kept.sort (false);
    EXPECT_EQ (kept, juce::StringArray ({ "first", "second", "third" }));

    const auto log = sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
    // The expected text ends at "preservado-", because what follows differs for each copy.
    EXPECT_TRUE (log.contains ("instalar gate: " + target().getFullPathName() + utf8 (" não foi instalado pelo Vessa; guardado em ")
                               + backupRoot.getChildFile ("gate/Gate.vst3.preservado-").getFullPathName()))
        << log;
}

// Installs through the store, so that the VST3 folder, the backup setting and the step hook come
// from Store and not from a job built by hand.
TEST (PackageInstallStore, UsesTheStoresSettingsAndFolders)
{
    ScopedTestHome home;
    juce::StringArray steps;
    Store::Options options;
    // The hook refers to steps, which is declared before the store and therefore outlives it.
    options.stepHook = [&steps] (const char* step) { steps.add (step); };
    Store store (options);
    auto vst3 = home.root().getChildFile ("VST3 folder");
    store.getSettings().setVst3Dir (vst3);
    store.getSettings().setKeepBackup (true);

    Product p;
    p.slug = "gate";
    p.name = "Gate";
    p.kind = "plugin";
    p.bundle = "Gate.vst3";

    for (auto* version : { "1.0.0", "2.0.0" })
    {
        auto file = cacheFolder().getChildFile ("downloads/gate.zip");
        fixtures::writeZip (file, fixtures::bundleEntries ("Gate.vst3", version));
        ASSERT_TRUE (fixtures::succeeded (StoreSeams::installPackage (store, p, file, version)));
        // The store hands the downloaded file to the installer, which uses it up; the next round
        // writes a new one under the same name.
        EXPECT_FALSE (file.exists());
    }

    EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("Gate.vst3")), "2.0.0");
    EXPECT_EQ (fixtures::versionIn (sharedDataFolder().getChildFile ("backup/gate/Gate.vst3")), "1.0.0");
    EXPECT_EQ (store.currentJob().status, "Pronto");
    EXPECT_TRUE (steps.contains ("package:unpack"));
    EXPECT_TRUE (steps.contains ("package:backup"));

    // A name that is not one child of the VST3 folder never gets there.
    p.bundle = "../escape";
    auto file = cacheFolder().getChildFile ("downloads/gate.zip");
    fixtures::writeZip (file, fixtures::bundleEntries ("escape", "1.0.0"));
    EXPECT_EQ (StoreSeams::installPackage (store, p, file, "1.0.0").getErrorMessage(), utf8 ("O pacote não contém ../escape"));
    EXPECT_FALSE (home.root().getChildFile ("escape").exists());
}
