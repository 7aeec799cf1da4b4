#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/BackupRestore.h"
#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
#include "store/PackageInstall.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <map>

using testing_support::ScopedTestHome;

namespace
{
    /** Every file of a bundle by its path, with its SHA-256 (a link: its target). */
    std::map<juce::String, juce::String> digestsOf (const juce::File& bundle)
    {
        std::map<juce::String, juce::String> digests;

        if (const auto files = receipts::packageFilesOf (bundle))
            for (const auto& f : *files)
                digests[f.path] = f.sha256;

        return digests;
    }

    /** The "gate" plug-in installed from packages into a VST3 folder, with its backups and
        receipts in the test home's shared data folder. The parameter: the atomic swap may be used. */
    class BackupRestore : public ::testing::TestWithParam<bool>
    {
    protected:
        BackupRestore()
        {
            vst3 = home.root().getChildFile ("vst3");
            backupRoot = sharedDataFolder().getChildFile ("backup");
        }

        juce::Result install (const std::string& version)
        {
            const auto file = cacheFolder().getChildFile ("downloads/gate-" + juce::String (version) + ".zip");
            fixtures::writeZip (file, fixtures::bundleEntries ("Gate.vst3", version));
            auto j = fixtures::gateInstall (file, version, vst3, backupRoot);
            j.allowExchange = GetParam();
            const auto result = installBundle (j);

            if (result.wasOk())
                installed[version] = digestsOf (target());

            return result;
        }

        juce::Result restore (const juce::String& preservedCopy = {})
        {
            backups::BundleRestore j;
            j.slug = "gate";
            j.name = "Gate";
            j.bundle = "Gate.vst3";
            j.preservedCopy = preservedCopy;
            j.vst3Dir = vst3;
            j.backupRoot = backupRoot;
            j.receiptsFolder = receipts::defaultFolder();
            j.allowExchange = GetParam();
            j.step = [this] (const char* step) { steps.add (step); };
            return backups::restoreBundle (j);
        }

        juce::File target() const { return vst3.getChildFile ("Gate.vst3"); }
        juce::File backup() const { return backupRoot.getChildFile ("gate/Gate.vst3"); }

        juce::String receiptVersion() const
        {
            const auto r = receipts::matching (receipts::defaultFolder(), "gate", target());
            return r ? r->version : juce::String ("(nenhum)");
        }

        juce::String backupVersion() const
        {
            const auto r = backups::previousVersion (backupRoot, "gate", "Gate.vst3");
            return r ? r->version : juce::String ("(nenhuma)");
        }

        /** The target is that version file for file, its receipt says so, and the VST3
            folder holds nothing else. */
        void expectInstalled (const std::string& version)
        {
            EXPECT_EQ (fixtures::versionIn (target()), juce::String (version));
            EXPECT_EQ (digestsOf (target()), installed[version]);
            EXPECT_EQ (receiptVersion(), juce::String (version));
            EXPECT_EQ (fixtures::listTree (vst3).size(), fixtures::listTree (target()).size() + 1);
            EXPECT_FALSE (backupRoot.getChildFile ("gate/.restaurando").exists());
        }

        ScopedTestHome home;
        juce::File vst3, backupRoot;
        std::map<std::string, std::map<juce::String, juce::String>> installed;
        juce::StringArray steps;
    };
}

#if JUCE_WINDOWS
INSTANTIATE_TEST_SUITE_P (Swap, BackupRestore, ::testing::Values (false),
                          [] (const auto& param) { return param.param ? "Exchange" : "TwoRenames"; });
#else
INSTANTIATE_TEST_SUITE_P (Swap, BackupRestore, ::testing::Values (true, false),
                          [] (const auto& param) { return param.param ? "Exchange" : "TwoRenames"; });
#endif

TEST_P (BackupRestore, RestoreTradesTheBackupAndTheInstalledVersionBackAndForth)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.2.0")));
    EXPECT_EQ (backupVersion(), "(nenhuma)");

    ASSERT_TRUE (fixtures::succeeded (install ("1.3.0")));
    EXPECT_EQ (backupVersion(), "1.2.0");

    ASSERT_TRUE (fixtures::succeeded (restore()));
    expectInstalled ("1.2.0");
    EXPECT_EQ (backupVersion(), "1.3.0");
    EXPECT_EQ (digestsOf (backup()), installed["1.3.0"]);
    EXPECT_EQ (steps.contains ("restore:exchange"), GetParam());

    // The receipt is the one 1.2.0 was installed with, not one written for the restore.
    const auto receipt = receipts::read (receipts::defaultFolder(), "gate");
    ASSERT_TRUE (receipt.has_value());
    EXPECT_EQ (receipt->files.size(), installed["1.2.0"].size());

    ASSERT_TRUE (fixtures::succeeded (restore()));
    expectInstalled ("1.3.0");
    EXPECT_EQ (backupVersion(), "1.2.0");

    // An update after a restore backs up what was installed, with its receipt.
    ASSERT_TRUE (fixtures::succeeded (restore()));
    ASSERT_TRUE (fixtures::succeeded (install ("1.4.0")));
    EXPECT_EQ (backupVersion(), "1.2.0");
    ASSERT_TRUE (fixtures::succeeded (restore()));
    expectInstalled ("1.2.0");
}

TEST_P (BackupRestore, ABackupThatNoLongerMatchesItsReceiptIsNotRestored)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.2.0")));
    ASSERT_TRUE (fixtures::succeeded (install ("1.3.0")));
    ASSERT_TRUE (backup().getChildFile ("Contents/x86_64-linux/Gate.so").replaceWithText ("changed"));

    EXPECT_EQ (backupVersion(), "(nenhuma)");
    const auto result = restore();
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("mudou")) << result.getErrorMessage();
    expectInstalled ("1.3.0");
}

TEST_P (BackupRestore, NothingKeptMeansNothingToRestore)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.2.0")));

    for (const auto* copy : { "", "Gate.vst3.preservado-20260101-000000", "../Gate.vst3", "Other.vst3.preservado-1" })
    {
        EXPECT_TRUE (restore (copy).failed()) << copy;
        expectInstalled ("1.2.0");
    }
}

TEST_P (BackupRestore, APreservedCopyComesBackAndWhatItReplacesIsPreservedInTurn)
{
    // A bundle Vessa did not install, replaced by an installation: kept, never deleted.
    ASSERT_TRUE (vst3.getChildFile ("Gate.vst3/Contents/Resources").createDirectory());
    ASSERT_TRUE (vst3.getChildFile ("Gate.vst3/Contents/Resources/moduleinfo.json").replaceWithText ("{ \"Version\": \"0.9\" }"));
    const auto foreign = digestsOf (target());
    ASSERT_TRUE (fixtures::succeeded (install ("1.2.0")));

    const auto copies = backups::preservedCopies (backupRoot, "gate", "Gate.vst3");
    ASSERT_EQ (copies.size(), 1);
    EXPECT_TRUE (backups::preservedCopyLabel (copies[0]).containsOnly ("0123456789/: ")) << backups::preservedCopyLabel (copies[0]);

    ASSERT_TRUE (fixtures::succeeded (restore (copies[0])));
    EXPECT_EQ (digestsOf (target()), foreign);
    EXPECT_EQ (receiptVersion(), "(nenhum)");

    // The 1.2.0 it replaced is a preserved copy now; the one restored is gone from the list.
    const auto after = backups::preservedCopies (backupRoot, "gate", "Gate.vst3");
    ASSERT_EQ (after.size(), 1);
    EXPECT_NE (after[0], copies[0]);
    EXPECT_EQ (digestsOf (backupRoot.getChildFile ("gate").getChildFile (after[0])), installed["1.2.0"]);

    // And it comes back the same way.
    ASSERT_TRUE (fixtures::succeeded (restore (after[0])));
    EXPECT_EQ (digestsOf (target()), installed["1.2.0"]);
    EXPECT_EQ (backups::preservedCopies (backupRoot, "gate", "Gate.vst3").size(), 1);
}

TEST_P (BackupRestore, ABundleInUseIsNotRestored)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.2.0")));
    ASSERT_TRUE (fixtures::succeeded (install ("1.3.0")));

    // Under Wine a file that is only mapped shows no hold (see PackageInstall.BundleInUseIsLeftAlone).
    fixtures::FileHolder holder (target().getChildFile ("Contents/x86_64-linux/Gate.so"),
                                 testing_support::runsUnderWine() ? fixtures::FileHolder::How::open : fixtures::FileHolder::How::mapped);
    ASSERT_TRUE (holder.isReady());

    JobNotes notes;
    backups::BundleRestore j;
    j.slug = "gate";
    j.name = "Gate";
    j.bundle = "Gate.vst3";
    j.vst3Dir = vst3;
    j.backupRoot = backupRoot;
    j.receiptsFolder = receipts::defaultFolder();
    j.allowExchange = GetParam();
    j.notes = &notes;

    const auto result = backups::restoreBundle (j);
    EXPECT_EQ (result.getErrorMessage(), inUseMessage ("Gate"));
    EXPECT_FALSE (notes.holders.isEmpty());
    expectInstalled ("1.3.0");
    EXPECT_EQ (backupVersion(), "1.2.0");
}
