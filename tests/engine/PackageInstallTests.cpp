#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/PackageInstall.h"
#include "store/Store.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

using fixtures::ZipEntry;
using testing_support::ScopedTestHome;

namespace
{
    const char* const inUse = " está em uso. Feche a DAW, o Zelvor Rack, o Polyrack ou o Vireo e tente de novo.";

    /** A VST3 folder, a backup folder and packages of the "gate" plug-in. The parameter
        says whether the atomic swap may be used (false: always the two renames). */
    class PackageInstall : public ::testing::TestWithParam<bool>
    {
    protected:
        PackageInstall()
        {
            vst3 = home.root().getChildFile ("vst3");
            backupRoot = sharedDataFolder().getChildFile ("backup");
            downloads = cacheFolder().getChildFile ("downloads");
        }

        juce::File package (const std::string& version)
        {
            auto file = downloads.getChildFile ("gate-" + juce::String (version) + ".zip");
            fixtures::writeZip (file, fixtures::bundleEntries ("Gate.vst3", version));
            return file;
        }

        BundleInstall job (const juce::File& packageFile, const std::string& version)
        {
            BundleInstall j;
            j.slug = "gate";
            j.name = "Gate";
            j.bundle = "Gate.vst3";
            j.version = version;
            j.packageFile = packageFile;
            j.vst3Dir = vst3;
            j.backupRoot = backupRoot;
            j.keepBackup = true;
            j.allowExchange = GetParam();
            j.step = [this] (const char* step) { steps.add (step); if (onStep) onStep (juce::String (step)); };
            return j;
        }

        juce::Result install (const std::string& version, bool keepBackup = true)
        {
            auto j = job (package (version), version);
            j.keepBackup = keepBackup;
            return installBundle (j);
        }

        juce::File target() const   { return vst3.getChildFile ("Gate.vst3"); }
        juce::File backup() const   { return backupRoot.getChildFile ("gate/Gate.vst3"); }

        /** The VST3 folder holds the bundle and nothing of an installation in progress. */
        void expectOnly (const char* version)
        {
            EXPECT_EQ (fixtures::versionIn (target()), version);
            EXPECT_EQ (vst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
            EXPECT_FALSE (vst3.getChildFile (".zlv-staging-gate").exists());
            EXPECT_FALSE (vst3.getChildFile ("Gate.vst3.zlv-old").exists());
        }

        ScopedTestHome home;
        juce::File vst3, backupRoot, downloads;
        juce::StringArray steps;
        std::function<void (const juce::String&)> onStep;
    };
}

INSTANTIATE_TEST_SUITE_P (Swap, PackageInstall, ::testing::Values (true, false),
                          [] (const auto& param) { return param.param ? "Exchange" : "TwoRenames"; });

TEST_P (PackageInstall, FirstInstallLeavesOnlyTheBundle)
{
    auto file = package ("1.0.0");
    ASSERT_TRUE (fixtures::succeeded (installBundle (job (file, "1.0.0"))));

    expectOnly ("1.0.0");
    EXPECT_FALSE (backupRoot.exists());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (fixtures::permissionsOf (target().getChildFile ("Contents/x86_64-linux/Gate.so")), 0755);
}

// A bundle that is a link, also one to a drive that is gone, is replaced by the new
// bundle; what it pointed at is never touched.
TEST_P (PackageInstall, LinkedBundleIsReplacedAndItsTargetStays)
{
    const auto elsewhere = home.root().getChildFile ("external/Gate.vst3");
    ASSERT_TRUE (elsewhere.getChildFile ("Contents").createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("Contents/mine.txt").replaceWithText ("keep"));
    ASSERT_TRUE (vst3.createDirectory());

    for (auto* linkTarget : { "external/Gate.vst3", "unplugged/Gate.vst3" })
    {
        target().deleteRecursively();
        ASSERT_TRUE (home.root().getChildFile (linkTarget).createSymbolicLink (target(), true));

        ASSERT_TRUE (fixtures::succeeded (install ("2.0.0"))) << linkTarget;
        EXPECT_FALSE (target().isSymbolicLink()) << linkTarget;
        expectOnly ("2.0.0");
        EXPECT_EQ (elsewhere.getChildFile ("Contents/mine.txt").loadFileAsString(), "keep") << linkTarget;
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << linkTarget;
    }
}

TEST_P (PackageInstall, UpdatesKeepOneBackupGeneration)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));

    // With the swap there is a plug-in at the target at every step; the two renames leave
    // a gap just before the new bundle moves in.
    juce::StringArray stepsWithoutTarget;
    onStep = [&] (const juce::String& step) { if (! target().isDirectory()) stepsWithoutTarget.add (step); };

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
    expectOnly ("2.0.0");
    EXPECT_EQ (fixtures::versionIn (backup()), "1.0.0");
    EXPECT_EQ (stepsWithoutTarget, GetParam() ? juce::StringArray() : juce::StringArray ("package:move-in"));
    EXPECT_EQ (steps.contains ("package:exchange"), GetParam());

    ASSERT_TRUE (fixtures::succeeded (install ("3.0.0")));
    expectOnly ("3.0.0");
    EXPECT_EQ (fixtures::versionIn (backup()), "2.0.0");
    EXPECT_FALSE (backup().getChildFile ("Contents/Resources/only-in-1.0.0.txt").exists());
    EXPECT_FALSE (target().getChildFile ("Contents/Resources/only-in-2.0.0.txt").exists());
}

TEST_P (PackageInstall, UpdateWithoutBackupLeavesTheBackupFolderAlone)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    backup().getChildFile ("Contents/Resources").createDirectory();
    backup().getChildFile ("Contents/Resources/moduleinfo.json").replaceWithText ("{ \"Version\": \"0.9.0\" }");

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0", false)));
    expectOnly ("2.0.0");
    EXPECT_EQ (fixtures::versionIn (backup()), "0.9.0");
}

TEST_P (PackageInstall, LeftoversOfAnInterruptedRunAreRemoved)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    vst3.getChildFile (".zlv-staging-gate/Gate.vst3/stale").create();
    vst3.getChildFile ("Gate.vst3.zlv-old/Contents/stale").create();

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
    expectOnly ("2.0.0");
    EXPECT_EQ (fixtures::versionIn (backup()), "1.0.0");
    EXPECT_FALSE (target().getChildFile ("stale").exists());
}

TEST_P (PackageInstall, BadPackagesLeaveTheInstalledBundleAndThePackage)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> write;
        juce::String message;
    };

    const Case cases[] = {
        { "not a zip",       [] (auto& f) { f.replaceWithText ("<html>not found</html>"); },           utf8 ("Pacote inválido.") },
        { "no entries",      [] (auto& f) { fixtures::writeZip (f, {}); },                             utf8 ("Pacote inválido.") },
        { "contents at the top level",
                             [] (auto& f) { fixtures::writeZip (f, { ZipEntry::file ("Contents/Resources/moduleinfo.json", "{}") }); },
                             utf8 ("O pacote não contém Gate.vst3") },
        { "bundle is a file", [] (auto& f) { fixtures::writeZip (f, { ZipEntry::file ("Gate.vst3", "x") }); },
                             utf8 ("O pacote não contém Gate.vst3") },
        { "hostile entry",   [] (auto& f) { auto e = fixtures::bundleEntries ("Gate.vst3", "2.0.0");
                                            e.push_back (ZipEntry::file ("Gate.vst3/../../evil", "x"));
                                            fixtures::writeZip (f, e); },
                             utf8 ("Falha ao descompactar: caminho fora da pasta do pacote: Gate.vst3/../../evil") },
    };

    for (auto& c : cases)
    {
        auto file = downloads.getChildFile ("gate.zip");
        c.write (file);

        auto result = installBundle (job (file, "2.0.0"));
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.what;
        expectOnly ("1.0.0");
        EXPECT_TRUE (file.existsAsFile()) << c.what;
        EXPECT_FALSE (home.root().getChildFile ("evil").exists());
    }
}

TEST_P (PackageInstall, BundleInUseIsLeftAlone)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    auto file = package ("2.0.0");

    for (auto how : { fixtures::FileHolder::How::mapped, fixtures::FileHolder::How::open })
    {
        fixtures::FileHolder host (target().getChildFile ("Contents/x86_64-linux/Gate.so"), how);
        ASSERT_TRUE (host.isReady());

        EXPECT_EQ (installBundle (job (file, "2.0.0")).getErrorMessage(), juce::String ("Gate") + utf8 (inUse));
        expectOnly ("1.0.0");
        EXPECT_TRUE (file.existsAsFile());
    }

    ASSERT_TRUE (fixtures::succeeded (installBundle (job (file, "2.0.0"))));
    expectOnly ("2.0.0");
}

TEST_P (PackageInstall, FailedMoveInRestoresThePreviousBundle)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    auto file = package ("2.0.0");

    // Two renames: the new bundle vanishes before it moves in. Swap: the previous
    // bundle cannot take the old folder's name, so the swap is undone.
    onStep = [&] (const juce::String& step)
    {
        if (step == "package:move-in")
            vst3.getChildFile (".zlv-staging-gate/Gate.vst3").deleteRecursively();

        if (step == "package:exchange")
            vst3.getChildFile ("Gate.vst3.zlv-old/blocker").create();
    };

    EXPECT_EQ (installBundle (job (file, "2.0.0")).getErrorMessage(),
               utf8 ("Não consegui gravar em ") + target().getFullPathName());
    EXPECT_EQ (fixtures::versionIn (target()), "1.0.0");
    EXPECT_FALSE (vst3.getChildFile (".zlv-staging-gate").exists());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (backupRoot.exists());
}

TEST_P (PackageInstall, BackupThatCannotBeWrittenCostsOnlyThePreviousVersion)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    backupRoot.getParentDirectory().createDirectory();
    backupRoot.replaceWithText ("a file where the backup folder should be");

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
    expectOnly ("2.0.0");
    EXPECT_TRUE (backupRoot.existsAsFile());
}

TEST_P (PackageInstall, BackupOnAnotherFileSystemIsCopiedBeforeThePreviousBundleGoes)
{
    // Either folder on a second file system: the backup and the VST3 folder.
    const juce::File shm ("/dev/shm");

    if (! shm.isDirectory() || platform::pathLimitsOf (shm).longestName <= 0)
        GTEST_SKIP() << "no second file system at /dev/shm";

    for (bool vst3Elsewhere : { false, true })
    {
        auto other = shm.getChildFile ("vessa-test-" + juce::Uuid().toString());
        ASSERT_TRUE (other.createDirectory().wasOk());

        if (vst3Elsewhere)
            vst3 = other.getChildFile ("vst3");
        else
            backupRoot = other.getChildFile ("backup");

        ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
        auto library = target().getChildFile ("Contents/x86_64-linux/Gate.so");
        ASSERT_TRUE (library.setExecutePermission (true));
        const auto libraryBytes = library.loadFileAsString();

        ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
        expectOnly ("2.0.0");
        EXPECT_EQ (fixtures::versionIn (backup()), "1.0.0") << vst3Elsewhere;
        EXPECT_EQ (backup().getChildFile ("Contents/x86_64-linux/Gate.so").loadFileAsString(), libraryBytes);
        EXPECT_EQ (fixtures::permissionsOf (backup().getChildFile ("Contents/x86_64-linux/Gate.so")) & 0100, 0100);

        // A second update replaces the copy with the next previous version.
        ASSERT_TRUE (fixtures::succeeded (install ("3.0.0")));
        EXPECT_EQ (fixtures::versionIn (backup()), "2.0.0");
        EXPECT_FALSE (backup().getChildFile ("Contents/Resources/only-in-1.0.0.txt").exists());

        other.deleteRecursively();
        vst3 = home.root().getChildFile ("vst3-" + juce::String ((int) vst3Elsewhere));
        backupRoot.deleteRecursively();
        backupRoot = sharedDataFolder().getChildFile ("backup");
    }
}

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

TEST (PackageInstallStore, UsesTheStoresSettingsAndFolders)
{
    ScopedTestHome home;
    Store store;
    auto vst3 = home.root().getChildFile ("VST3 folder");
    store.setVst3Dir (vst3);
    store.setKeepBackup (true);

    juce::StringArray steps;
    store.onWorkerStep = [&steps] (const char* step) { steps.add (step); };

    Product p;
    p.slug = "gate";
    p.name = "Gate";
    p.kind = "plugin";
    p.bundle = "Gate.vst3";

    for (auto* version : { "1.0.0", "2.0.0" })
    {
        auto file = cacheFolder().getChildFile ("downloads/gate.zip");
        fixtures::writeZip (file, fixtures::bundleEntries ("Gate.vst3", version));
        ASSERT_TRUE (fixtures::succeeded (store.installPackage (p, file, version)));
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
    EXPECT_EQ (store.installPackage (p, file, "1.0.0").getErrorMessage(), utf8 ("O pacote não contém ../escape"));
    EXPECT_FALSE (home.root().getChildFile ("escape").exists());
}
