#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/Download.h"
#include "store/PackageInstall.h"
#include "store/Store.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

#if ! JUCE_WINDOWS
#include <unistd.h>
#endif

using fixtures::ZipEntry;
using testing_support::ScopedTestHome;

// What earlier runs, other users and other clients leave in a VST3 folder, and packages
// whose paths the folder cannot hold.
namespace
{
    class InstallLeftovers : public ::testing::Test
    {
    protected:
        InstallLeftovers()
        {
            // The folder a Store made here uses too.
            vst3 = platform::defaultVst3Folder();
            downloads = downloadsFolder();
            downloads.createDirectory();
        }

        ~InstallLeftovers() override
        {
            // Trees deeper than a path can name are beyond juce::File.
            EXPECT_TRUE (platform::deleteTree (vst3));
            EXPECT_TRUE (platform::deleteTree (sharedDataFolder()));
        }

        juce::File package (const std::string& version, std::vector<ZipEntry> extra = {})
        {
            auto file = downloads.getChildFile ("gate-" + juce::String (version) + ".zip");
            auto entries = fixtures::bundleEntries ("Gate.vst3", version);
            entries.insert (entries.end(), extra.begin(), extra.end());
            fixtures::writeZip (file, entries);
            return file;
        }

        BundleInstall job (const juce::File& packageFile, const std::string& version)
        {
            return fixtures::gateInstall (packageFile, version, vst3, sharedDataFolder().getChildFile ("backup"));
        }

        juce::Result install (const std::string& version) { return installBundle (job (package (version), version)); }

        juce::File target() const { return vst3.getChildFile ("Gate.vst3"); }

        /** A chain of folders far longer than a path may be, made one name at a time:
            past Linux's 4096 bytes, and past Windows' 260 characters that juce::File
            cannot pass there (Wine holds no path longer than its host's 4096 bytes). */
        static void makeDeepTree (const juce::File& folder)
        {
            platform::UnpackFolder root (folder);
#if JUCE_WINDOWS
            platform::UnpackFolder::Path path (10, std::string (200, 'd'));
#else
            platform::UnpackFolder::Path path (24, std::string (200, 'd'));
#endif
            ASSERT_TRUE (root.makeFolders (path).wasOk());
            path.push_back ("file");
            auto created = juce::Result::ok();
            ASSERT_NE (root.createFile (path, 0644, created), nullptr) << created.getErrorMessage();
        }

        static std::string longPart (size_t length) { return std::string (length, 'n'); }

        ScopedTestHome home;
        juce::File vst3, downloads;
    };

#if JUCE_WINDOWS
    // Only an administrator with the restore privilege can give an entry another
    // owner, and Wine keeps no owner but the process's. Wine runs every program
    // elevated, so nothing there is refused for its rights. (/proc/self under Wine
    // is the host process's, whose rights are not this program's.)
    bool mayGiveAway() { return false; }
    bool ignoresPermissions() { return true; }
    bool giveToNobody (const juce::File&) { return false; }
    const char* const permissionsIgnored = "Wine checks no access rules on files: no folder refuses this program";
#else
    /** Whether this process holds a capability (CAP_CHOWN 0, CAP_DAC_OVERRIDE 1). The
        superuser without CAP_DAC_OVERRIDE (see the ctest entry that drops it) meets
        permissions as any user does, and can still give entries to someone else. */
    bool hasCapability (int bit)
    {
        for (auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("CapEff:"))
                return ((line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> bit) & 1) != 0;

        return false;
    }

    bool mayGiveAway() { return hasCapability (0); }
    bool ignoresPermissions() { return hasCapability (1); }
    const char* const permissionsIgnored = "this process may move anything";

    /** Gives the entry to the nobody user, writable by all: someone else's. */
    bool giveToNobody (const juce::File& entry)
    {
        return chmod (entry.getFullPathName().toRawUTF8(), 0777) == 0
               && lchown (entry.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
    }
#endif
}

TEST_F (InstallLeftovers, LeftoversDeeperThanAPathCanNameGoAtTheNextJob)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    makeDeepTree (vst3.getChildFile ("Gate.vst3.zlv-del"));
    makeDeepTree (vst3.getChildFile (".zlv-staging-gate"));

    // A folder that refuses writing, inside a bundle set aside by an earlier run.
    auto stuck = vst3.getChildFile ("Gate.vst3.zlv-old/Contents/locked");
    ASSERT_TRUE (stuck.createDirectory().wasOk());
    stuck.getChildFile ("file").replaceWithText ("x");
    ASSERT_TRUE (stuck.setReadOnly (true, false));
    chmod (stuck.getFullPathName().toRawUTF8(), 0555);

    ASSERT_TRUE (fixtures::succeeded (install ("2.0.0")));
    EXPECT_EQ (fixtures::listTree (vst3).size(), fixtures::listTree (target()).size() + 1);
    EXPECT_EQ (fixtures::versionIn (target()), "2.0.0");

    // A removal takes a deep bundle out whole, and says so only then.
    makeDeepTree (target().getChildFile ("Contents/Resources/deep"));
    Store store;
    Product p;
    p.slug = "gate";
    p.name = "Gate";
    p.kind = "plugin";
    p.bundle = "Gate.vst3";
    ASSERT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, p)));
    EXPECT_TRUE (fixtures::listTree (vst3).empty());
}

TEST_F (InstallLeftovers, PathsTheFileSystemCannotHoldAreRefusedBeforeAnythingIsWritten)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    const auto installed = fixtures::listTree (target());
    const auto limits = platform::pathLimitsOf (vst3);

    // Entry names of exactly `length` bytes below the bundle, in parts of at most 200.
    auto nameOfLength = [] (size_t length) {
        std::string name = "Gate.vst3/Contents";

        while (name.size() < length)
            name += "/" + longPart (juce::jmin ((size_t) 200, juce::jmax ((size_t) 1, length - name.size() - 1)));

        return name;
    };

    const auto stagingLength = strlen (vst3.getChildFile (".zlv-staging-gate").getFullPathName().toRawUTF8());
    const auto backupLength = strlen (sharedDataFolder().getChildFile ("backup/gate").getFullPathName().toRawUTF8());
    ASSERT_GT (backupLength, stagingLength);

    struct Case
    {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        { "a name longer than the file system allows", "Gate.vst3/Contents/" + longPart ((size_t) limits.longestName + 1) },
        { "a path longer than the system allows", nameOfLength ((size_t) limits.longestPath) },
        // Fits in the staging folder to the byte, but not in the backup folder.
        { "a path too long only for the backup", nameOfLength ((size_t) limits.longestPath - stagingLength - 1) },
    };

    for (auto& c : cases)
    {
        auto file = package ("2.0.0", { ZipEntry::file (c.name, "x") });
        const auto result = installBundle (job (file, "2.0.0"));

        EXPECT_TRUE (result.getErrorMessage().startsWith (utf8 ("O pacote contém um caminho longo demais para esta pasta: "))) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ (fixtures::listTree (target()), installed) << c.what;
        EXPECT_EQ (vst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << c.what;
        EXPECT_TRUE (file.existsAsFile()) << c.what;
    }
}

TEST_F (InstallLeftovers, EntriesOfAnotherUserOrLinksAreRefusedAndLeftAlone)
{
    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    auto elsewhere = home.root().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        bool link;
    };
    const Case cases[] = {
        { ".zlv-staging-gate", true },
        { ".zlv-staging-gate", false },
        { "Gate.vst3.zlv-old", false },
        { "Gate.vst3.zlv-del", false },
    };

    for (auto& c : cases)
    {
        auto entry = vst3.getChildFile (c.name);

        if (c.link)
        {
            ASSERT_TRUE (fixtures::createLink (elsewhere, entry));
        }
        else
        {
            // Only the superuser can give an entry to someone else.
            if (! mayGiveAway())
                continue;

            ASSERT_TRUE (entry.createDirectory().wasOk());
            ASSERT_TRUE (giveToNobody (entry));
        }

        auto file = package ("2.0.0");
        EXPECT_EQ (installBundle (job (file, "2.0.0")).getErrorMessage(),
                   utf8 ("A pasta ") + entry.getFullPathName()
                       + utf8 (" não pertence a este usuário ou é um link. Remova-a e tente de novo."))
            << c.name;

        EXPECT_EQ (fixtures::versionIn (target()), "1.0.0") << c.name;
        EXPECT_TRUE (fixtures::listTree (elsewhere).empty()) << c.name;
        EXPECT_TRUE (platform::inspectEntry (entry).exists) << c.name;
        EXPECT_TRUE (file.existsAsFile()) << c.name;

        EXPECT_TRUE (c.link ? fixtures::removeLink (entry) : platform::deleteTree (entry)) << c.name;
    }
}

TEST_F (InstallLeftovers, StartUpRemovesOnlyWhatNoRunningClientHolds)
{
    auto abandoned = vst3.getChildFile (".zlv-staging-gate");
    auto running = vst3.getChildFile (".zlv-staging-comp");
    ASSERT_TRUE (abandoned.getChildFile ("Gate.vst3/Contents/x86_64-linux/Gate.so").create().wasOk());
    ASSERT_TRUE (running.getChildFile ("Comp.vst3/Contents/x86_64-linux/Comp.so").create().wasOk());

    auto deadPart = downloads.getChildFile ("gate-1.0.0.zip.part");
    auto livePart = downloads.getChildFile ("comp-1.0.0.zip.part");
    ASSERT_TRUE (deadPart.replaceWithText ("half"));
    ASSERT_TRUE (livePart.replaceWithText ("half"));

    // Another user's staging folder is not this client's to remove.
    auto others = vst3.getChildFile (".zlv-staging-other");

    if (mayGiveAway())
    {
        ASSERT_TRUE (others.createDirectory().wasOk());
        ASSERT_TRUE (giveToNobody (others));
    }

    {
        fixtures::LockHolder stagingOwner (running), partOwner (livePart);
        ASSERT_TRUE (stagingOwner.isReady() && partOwner.isReady());

        Store store;
        EXPECT_FALSE (abandoned.exists());
        EXPECT_FALSE (deadPart.exists());
        EXPECT_TRUE (running.getChildFile ("Comp.vst3/Contents/x86_64-linux/Comp.so").existsAsFile());
        EXPECT_TRUE (livePart.existsAsFile());
        EXPECT_EQ (others.isDirectory(), mayGiveAway());

        // A job of the other product meets the folder its owner still holds.
        auto comp = job (package ("1.0.0"), "1.0.0");
        comp.slug = "comp";
        EXPECT_EQ (installBundle (comp).getErrorMessage(),
                   utf8 ("Outra janela do Vessa está instalando este produto. Tente de novo quando ela terminar."));
        EXPECT_TRUE (running.getChildFile ("Comp.vst3/Contents/x86_64-linux/Comp.so").existsAsFile());
    }

    // Once its owner has ended, the next start removes it.
    Store store;
    EXPECT_FALSE (running.exists());
    EXPECT_FALSE (livePart.exists());
}

// Only a process that has the bundle open makes it "in use"; a bundle this user may not
// move says so. Where permissions are not checked there is nothing to see.
TEST_F (InstallLeftovers, ABundleThisUserMayNotMoveIsNotCalledInUse)
{
    if (ignoresPermissions())
        GTEST_SKIP() << permissionsIgnored;

    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    ASSERT_EQ (chmod (vst3.getFullPathName().toRawUTF8(), 0555), 0);

    auto file = package ("2.0.0");
    const auto message = installBundle (job (file, "2.0.0")).getErrorMessage();
    chmod (vst3.getFullPathName().toRawUTF8(), 0755);

    EXPECT_TRUE (message.startsWith (utf8 ("Sem permissão para "))) << message;
    EXPECT_EQ (fixtures::versionIn (target()), "1.0.0");
}

// A bundle folder that refuses writing (not one Vessa unpacked) cannot be renamed into
// another folder; updates copy it to the backup instead and leave nothing behind.
TEST_F (InstallLeftovers, AReadOnlyBundleIsUpdatedAgainAndAgainWithItsBackupKept)
{
    if (ignoresPermissions())
        GTEST_SKIP() << permissionsIgnored;

    ASSERT_TRUE (fixtures::succeeded (install ("1.0.0")));
    ASSERT_EQ (chmod (target().getFullPathName().toRawUTF8(), 0555), 0);
    const auto backup = sharedDataFolder().getChildFile ("backup/gate/Gate.vst3");

    for (auto* version : { "2.0.0", "3.0.0", "4.0.0" })
    {
        const auto previous = fixtures::versionIn (target());
        auto j = job (package (version), version);
        j.keepBackup = true;

        ASSERT_TRUE (fixtures::succeeded (installBundle (j))) << version;
        EXPECT_EQ (fixtures::versionIn (target()), version);
        EXPECT_EQ (fixtures::versionIn (backup), previous) << version;
        EXPECT_EQ (vst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << version;
    }
}
