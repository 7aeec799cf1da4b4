#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/BackupRestore.h"
#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
#include "store/Lv2Detection.h"
#include "store/Store.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using testing_support::ScopedTestHome;

namespace
{
    juce::File driverLog()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).getSiblingFile ("driver.log");
    }

    /** Runs the driver program with these arguments in the current environment; the wait status.
        Its output goes to driver.log in the scratch home, shown when a run ends unexpectedly. */
    int runDriver (const std::vector<std::string>& arguments)
    {
        const auto log = driverLog();
        std::vector<std::string> owned { VESSA_INSTALL_KILL_DRIVER };
        owned.insert (owned.end(), arguments.begin(), arguments.end());

        std::vector<char*> argv;

        for (auto& a : owned)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        pid_t pid = 0;
        const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        if (spawned != 0)
            return -1;

        int status = 0;

        while (waitpid (pid, &status, 0) < 0)
            if (errno != EINTR)
                return -1;

        return status;
    }

    ::testing::AssertionResult withLog (bool holds, int status)
    {
        if (holds)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "wait status " << status << "; the driver said:\n"
                                             << driverLog().loadFileAsString().toStdString();
    }

    ::testing::AssertionResult exitedCleanly (int status)
    {
        return withLog (status >= 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0, status);
    }

    ::testing::AssertionResult wasKilled (int status)
    {
        return withLog (status >= 0 && WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL, status);
    }

    std::vector<std::string> treeOf (const std::string& version)
    {
        std::vector<std::string> names { "Contents", "Contents/Resources", "Contents/Resources/moduleinfo.json",
                                         "Contents/Resources/only-in-" + version + ".txt",
                                         "Contents/x86_64-linux", "Contents/x86_64-linux/Gate.so" };
        std::sort (names.begin(), names.end());
        return names;
    }

    /** The listing of a folder that holds the bundle of that version and nothing else,
        optionally inside one more folder. */
    std::vector<std::string> onlyTheBundle (const std::string& version, const std::string& inside = {})
    {
        const auto prefix = inside.empty() ? std::string() : inside + "/";
        std::vector<std::string> names { prefix + "Gate.vst3" };

        if (! inside.empty())
            names.push_back (inside);

        for (auto& name : treeOf (version))
            names.push_back (prefix + "Gate.vst3/" + name);

        std::sort (names.begin(), names.end());
        return names;
    }

    /** The version of a whole bundle at that place, "" when nothing is there, "incompleto" for anything else. */
    std::string bundleAt (const juce::File& bundle)
    {
        if (! bundle.exists() && ! bundle.isSymbolicLink())
            return {};

        const auto version = fixtures::versionIn (bundle).toStdString();
        return fixtures::listTree (bundle) == treeOf (version) ? version : "incompleto";
    }

    struct Scenario
    {
        const char* name;
        bool installedBefore;       // 1.0.0 is in place when the killed run starts
        bool removal;               // the killed run removes instead of installing 2.0.0
        bool refuseExchange;        // the file system "cannot" swap, so updates take the two renames
        bool folderGiven;           // every run names the VST3 folder (as the install test does), so no start-up knows it
        const char* lastOldStep;    // the last step at which the target still holds what was there before

        friend void PrintTo (const Scenario& s, std::ostream* out)  { *out << s.name; }
    };

    /** One scratch home per run, which the driver inherits; the VST3 folder lies inside it. */
    class KillDuringInstall : public ::testing::TestWithParam<Scenario>
    {
    protected:
        static juce::File package()     { return cacheFolder().getChildFile ("downloads/gate-2.0.0.zip"); }

        juce::File vst3() const
        {
            return GetParam().folderGiven ? juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).getChildFile ("plugins")
                                          : platform::defaultVst3Folder();
        }

        juce::File target() const       { return vst3().getChildFile ("Gate.vst3"); }

        int run (std::vector<std::string> arguments) const
        {
            if (GetParam().refuseExchange)
                arguments.push_back ("--sem-troca");

            if (GetParam().folderGiven)
                arguments.insert (arguments.end(), { "--pasta", vst3().getFullPathName().toStdString() });

            return runDriver (arguments);
        }

        int install (const std::string& version, std::vector<std::string> extra = {}) const
        {
            const auto file = cacheFolder().getChildFile ("downloads/gate-" + juce::String (version) + ".zip");
            fixtures::writeZip (file, fixtures::bundleEntries ("Gate.vst3", version));

            std::vector<std::string> arguments { "instalar", file.getFullPathName().toStdString(), version };
            arguments.insert (arguments.end(), extra.begin(), extra.end());
            return run (arguments);
        }

        /** The run under test: the update, the first install or the removal. */
        int act (std::vector<std::string> extra = {}) const
        {
            if (! GetParam().removal)
                return install ("2.0.0", extra);

            std::vector<std::string> arguments { "remover" };
            arguments.insert (arguments.end(), extra.begin(), extra.end());
            return run (arguments);
        }

        void prepare() const
        {
            if (GetParam().installedBefore)
            {
                ASSERT_TRUE (exitedCleanly (install ("1.0.0")));
                ASSERT_EQ (bundleAt (target()), "1.0.0");
            }
        }

        /** The steps a whole run goes through, from a run that is not killed. */
        juce::StringArray stepsOfAWholeRun() const
        {
            ScopedTestHome home;
            prepare();

            const auto list = home.root().getChildFile ("passos.txt");
            EXPECT_TRUE (exitedCleanly (act ({ "--passos", list.getFullPathName().toStdString() })));

            juce::StringArray steps;
            list.readLines (steps);
            steps.removeEmptyStrings();
            return steps;
        }
    };
}

TEST_P (KillDuringInstall, EveryStepLeavesABundleAndTheNextInstallCleansUp)
{
    const auto& scenario = GetParam();
    const auto steps = stepsOfAWholeRun();
    const auto lastOld = steps.indexOf (scenario.lastOldStep);

    ASSERT_GE (lastOld, 0) << steps.joinIntoString (" ");

    // An update tries the swap first; the two renames follow only where it is refused.
    if (! scenario.removal)
    {
        EXPECT_EQ (steps.contains ("package:exchange"), scenario.installedBefore);
        EXPECT_EQ (steps.contains ("package:move-in"), ! scenario.installedBefore || scenario.refuseExchange);
    }

    const std::string before = scenario.installedBefore ? "1.0.0" : "";
    const std::string after = scenario.removal ? "" : "2.0.0";

    for (int i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (steps[i].toStdString());
        ScopedTestHome home;
        prepare();

        ASSERT_TRUE (wasKilled (act ({ "--matar", steps[i].toStdString() })));

        // What the target holds from here on: the earlier bundle up to the switch, then the new state.
        const auto expected = i <= lastOld ? before : after;

        // The next start finds one whole bundle at the target (or, for a first install, none).
        if (! scenario.folderGiven)
        {
            {
                Store store;
            }

            EXPECT_EQ (bundleAt (target()), expected);
        }

        // The next installation ends with the new bundle and nothing else in the VST3 folder...
        ASSERT_TRUE (exitedCleanly (install ("2.0.0")));
        EXPECT_EQ (bundleAt (target()), "2.0.0");
        EXPECT_EQ (fixtures::listTree (vst3()), onlyTheBundle ("2.0.0"));
        EXPECT_FALSE (package().exists());

        // ...and keeps what the target held before it as the one backup generation, with the
        // receipt it was installed with.
        const auto backups = sharedDataFolder().getChildFile ("backup");
        EXPECT_EQ (bundleAt (backups.getChildFile ("gate/Gate.vst3")), expected);

        if (expected.empty())
        {
            EXPECT_FALSE (backups.getChildFile ("gate").exists());
        }
        else
        {
            auto listing = onlyTheBundle (expected, "gate");
            listing.push_back ("gate/gate.json");
            std::sort (listing.begin(), listing.end());
            EXPECT_EQ (fixtures::listTree (backups), listing);

            const auto kept = backups::previousVersion (backups, "gate", "Gate.vst3");
            EXPECT_EQ (kept ? kept->version.toStdString() : "(nenhuma)", expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Routes, KillDuringInstall,
    ::testing::Values (Scenario { "FirstInstall",                   false, false, false, false, "package:move-in" },
                       Scenario { "UpdateBySwap",                   true,  false, false, false, "package:exchange" },
                       Scenario { "UpdateByTwoRenames",             true,  false, true,  false, "package:move-in" },
                       Scenario { "UpdateByTwoRenamesFolderGiven",  true,  false, true,  true,  "package:move-in" },
                       Scenario { "Removal",                        true,  true,  false, false, "remove:move-aside" }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// A product with an LV2 bundle beside its VST3 one: killed at any step of an update or a
// removal, each format is whole afterwards, the earlier version or the new one, and never
// missing; the next installation ends with both new and nothing else in either folder.
namespace
{
    std::vector<fixtures::ZipEntry> lv2Entries (const std::string& version)
    {
        const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                     "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
        return { fixtures::ZipEntry::folder ("gate.lv2/"),
                 fixtures::ZipEntry::file ("gate.lv2/manifest.ttl", prefixes + "<urn:test:gate> a lv2:Plugin ; rdfs:seeAlso <gate.ttl> .\n"),
                 fixtures::ZipEntry::file ("gate.lv2/gate.ttl", prefixes + "<urn:test:gate> lv2:minorVersion " + version.substr (2, 1)
                                                                    + " ; lv2:microVersion 0 .\n"),
                 fixtures::ZipEntry::file ("gate.lv2/gate.so", "\x7f" "ELF " + version + std::string (8192, 'z'), 0755) };
    }

    /** "minor.0" of a whole LV2 bundle there, "" when nothing is there, "incompleto" for anything else. */
    std::string lv2BundleAt (const juce::File& bundle)
    {
        if (! bundle.exists() && ! bundle.isSymbolicLink())
            return {};

        const std::vector<std::string> whole { "gate.so", "gate.ttl", "manifest.ttl" };
        const auto version = readLv2Version (bundle).text().toStdString();
        return fixtures::listTree (bundle) == whole && version != "?" ? version : "incompleto";
    }

    int installBoth (const std::string& version, std::vector<std::string> extra = {})
    {
        const auto file = cacheFolder().getChildFile ("downloads/gate-" + juce::String (version) + ".zip");
        auto entries = fixtures::bundleEntries ("Gate.vst3", version);

        for (auto& e : lv2Entries (version))
            entries.push_back (e);

        fixtures::writeZip (file, entries);
        std::vector<std::string> arguments { "instalar", file.getFullPathName().toStdString(), version, "--lv2" };
        arguments.insert (arguments.end(), extra.begin(), extra.end());
        return runDriver (arguments);
    }

    int removeBoth (std::vector<std::string> extra = {})
    {
        std::vector<std::string> arguments { "remover", "--lv2" };
        arguments.insert (arguments.end(), extra.begin(), extra.end());
        return runDriver (arguments);
    }
}

TEST (KillDuringLv2Install, EveryStepLeavesEachFormatWholeAndTheNextInstallCleansUp)
{
    enum class Run
    {
        firstInstall,
        update,
        updateByTwoRenames,
        removal
    };

    for (const auto run : { Run::firstInstall, Run::update, Run::updateByTwoRenames, Run::removal })
    {
        const bool removal = run == Run::removal, before = run != Run::firstInstall, renames = run == Run::updateByTwoRenames;
        SCOPED_TRACE (removal ? "removal" : renames ? "update by two renames" : before ? "update" : "first install");
        auto act = [removal, renames] (std::vector<std::string> extra) {
            if (renames)
                extra.push_back ("--sem-troca");

            return removal ? removeBoth (extra) : installBoth ("2.0.0", extra);
        };
        auto prepare = [before] { return before ? exitedCleanly (installBoth ("1.2.0")) : ::testing::AssertionSuccess(); };

        juce::StringArray steps;
        {
            ScopedTestHome home;
            ASSERT_TRUE (prepare());
            const auto list = home.root().getChildFile ("passos.txt");
            ASSERT_TRUE (exitedCleanly (act ({ "--passos", list.getFullPathName().toStdString() })));
            list.readLines (steps);
            steps.removeEmptyStrings();
        }

        ASSERT_TRUE (steps.contains (removal ? "lv2:remove:move-aside" : before && ! renames ? "lv2:package:exchange" : "lv2:package:move-in"))
            << steps.joinIntoString (" ");

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.toStdString());
            ScopedTestHome home;
            ASSERT_TRUE (prepare());
            ASSERT_TRUE (wasKilled (act ({ "--matar", step.toStdString() })));

            {
                Store store;
            }

            // Each format: what it was, or what the run makes of it; never missing or partial.
            const auto vst3 = platform::defaultVst3Folder(), lv2 = platform::defaultLv2Folder();
            const auto vst3Now = bundleAt (vst3.getChildFile ("Gate.vst3"));
            const auto lv2Now = lv2BundleAt (lv2.getChildFile ("gate.lv2"));
            EXPECT_TRUE (vst3Now == (before ? "1.2.0" : "") || vst3Now == (removal ? "" : "2.0.0")) << vst3Now;
            EXPECT_TRUE (lv2Now == (before ? "2.0" : "") || lv2Now == (removal ? "" : "0.0")) << lv2Now;

            ASSERT_TRUE (exitedCleanly (installBoth ("2.0.0")));
            EXPECT_EQ (bundleAt (vst3.getChildFile ("Gate.vst3")), "2.0.0");
            EXPECT_EQ (lv2BundleAt (lv2.getChildFile ("gate.lv2")), "0.0");
            EXPECT_EQ (fixtures::listTree (vst3), onlyTheBundle ("2.0.0"));
            EXPECT_EQ (lv2.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1) << "nothing but gate.lv2";
        }
    }
}

namespace
{
    struct RestoreScenario
    {
        const char* name;
        bool refuseExchange;     // the file system "cannot" swap, so the restore takes the two renames
        bool folderGiven;        // no start-up knows the VST3 folder: the next restore finishes the stopped one
        const char* lastOldStep; // the last step at which the target still holds the installed version

        friend void PrintTo (const RestoreScenario& s, std::ostream* out) { *out << s.name; }
    };

    /** 1.0.0 then 2.0.0 installed, so the backup keeps 1.0.0; the killed run restores it. */
    class KillDuringRestore : public ::testing::TestWithParam<RestoreScenario>
    {
    protected:
        juce::File vst3() const
        {
            return GetParam().folderGiven ? juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).getChildFile ("plugins")
                                          : platform::defaultVst3Folder();
        }

        juce::File target() const { return vst3().getChildFile ("Gate.vst3"); }
        static juce::File backup() { return sharedDataFolder().getChildFile ("backup/gate/Gate.vst3"); }

        int run (std::vector<std::string> arguments) const
        {
            if (GetParam().refuseExchange)
                arguments.push_back ("--sem-troca");

            if (GetParam().folderGiven)
                arguments.insert (arguments.end(), { "--pasta", vst3().getFullPathName().toStdString() });

            return runDriver (arguments);
        }

        int install (const std::string& version) const
        {
            const auto file = cacheFolder().getChildFile ("downloads/gate-" + juce::String (version) + ".zip");
            fixtures::writeZip (file, fixtures::bundleEntries ("Gate.vst3", version));
            return run ({ "instalar", file.getFullPathName().toStdString(), version });
        }

        int restore (std::vector<std::string> extra = {}) const
        {
            std::vector<std::string> arguments { "restaurar" };
            arguments.insert (arguments.end(), extra.begin(), extra.end());
            return run (arguments);
        }

        void prepare() const
        {
            ASSERT_TRUE (exitedCleanly (install ("1.0.0")));
            ASSERT_TRUE (exitedCleanly (install ("2.0.0")));
            ASSERT_EQ (bundleAt (backup()), "1.0.0");
        }

        /** The installed bundle, the backup and both receipts: each receipt is the one of the
            version beside it. */
        void expectState (const std::string& installed, const std::string& kept) const
        {
            EXPECT_EQ (bundleAt (target()), installed);
            EXPECT_EQ (bundleAt (backup()), kept);
            EXPECT_EQ (fixtures::listTree (vst3()), onlyTheBundle (installed));

            const auto receipt = receipts::matching (receipts::defaultFolder(), "gate", target());
            EXPECT_EQ (receipt ? receipt->version.toStdString() : "(nenhum)", installed);

            const auto previous = backups::previousVersion (sharedDataFolder().getChildFile ("backup"), "gate", "Gate.vst3");
            EXPECT_EQ (previous ? previous->version.toStdString() : "(nenhuma)", kept);
            EXPECT_EQ (fixtures::listTree (sharedDataFolder().getChildFile ("backup/gate")).front(), "Gate.vst3");
        }
    };
}

TEST_P (KillDuringRestore, EveryStepLeavesOneVersionOrTheOtherAndTheNextRestoreGoesOn)
{
    const auto& scenario = GetParam();
    juce::StringArray steps;

    {
        ScopedTestHome home;
        prepare();
        const auto list = home.root().getChildFile ("passos.txt");
        ASSERT_TRUE (exitedCleanly (restore ({ "--passos", list.getFullPathName().toStdString() })));
        list.readLines (steps);
        steps.removeEmptyStrings();
        expectState ("1.0.0", "2.0.0");
    }

    const auto lastOld = steps.indexOf (scenario.lastOldStep);
    ASSERT_GE (lastOld, 0) << steps.joinIntoString (" ");
    EXPECT_EQ (steps.contains ("restore:exchange"), true);
    EXPECT_EQ (steps.contains ("restore:move-in"), scenario.refuseExchange);

    for (int i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (steps[i].toStdString());
        ScopedTestHome home;
        prepare();

        ASSERT_TRUE (wasKilled (restore ({ "--matar", steps[i].toStdString() })));

        // Up to the switch the installed version stays, from there on the restored one.
        const std::string now = i <= lastOld ? "2.0.0" : "1.0.0";
        const std::string other = i <= lastOld ? "1.0.0" : "2.0.0";

        if (! scenario.folderGiven)
        {
            {
                Store store;
            }

            expectState (now, other);
        }

        // The next restore, whatever the stop left, trades the two once more.
        ASSERT_TRUE (exitedCleanly (restore()));
        expectState (other, now);
    }
}

INSTANTIATE_TEST_SUITE_P (Routes, KillDuringRestore,
    ::testing::Values (RestoreScenario { "BySwap",                    false, false, "restore:exchange" },
                       RestoreScenario { "ByTwoRenames",              true,  false, "restore:move-in" },
                       RestoreScenario { "ByTwoRenamesFolderGiven",   true,  true,  "restore:move-in" }),
    [] (const auto& row) { return std::string (row.param.name); });

// A product with an LV2 bundle goes back in both formats, and forward again.
TEST (RestoreWithLv2, BothFormatsTradePlacesWithTheirBackups)
{
    ScopedTestHome home;
    ASSERT_TRUE (exitedCleanly (installBoth ("1.2.0")));
    ASSERT_TRUE (exitedCleanly (installBoth ("2.0.0")));

    const auto vst3 = platform::defaultVst3Folder().getChildFile ("Gate.vst3");
    const auto lv2 = platform::defaultLv2Folder().getChildFile ("gate.lv2");

    const std::pair<const char*, const char*> expected[] = { { "1.2.0", "2.0" }, { "2.0.0", "0.0" } };

    for (const auto& [vst3Version, lv2Version] : expected)
    {
        ASSERT_TRUE (exitedCleanly (runDriver ({ "restaurar", "--lv2" })));
        EXPECT_EQ (bundleAt (vst3), vst3Version);
        EXPECT_EQ (lv2BundleAt (lv2), lv2Version);
        EXPECT_EQ (fixtures::listTree (platform::defaultLv2Folder()).front(), "gate.lv2");
        EXPECT_EQ (platform::defaultLv2Folder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
    }
}
