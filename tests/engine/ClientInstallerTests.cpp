#include "platform/Platform.h"
#include "store/UpdateRoute.h"
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

// The Windows hand-over to the client's own installer, and that installer
// (packaging/windows/vessa.nsi), built around the test helper in vessa.exe's place
// so that the test sees what it starts afterwards.
#if JUCE_WINDOWS
#include <windows.h>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;
using fixtures::testHelper;
using fixtures::writeRecorder;

namespace
{
    juce::StringArray linesOf (const juce::File& file)
    {
        juce::StringArray lines;
        file.readLines (lines);
        lines.removeEmptyStrings (false);
        return lines;
    }

    const juce::String clientVariable (platform::clientProcessVariable);

    bool hasClientEntry()
    {
        const auto entries = platform::scanDesktopEntries();
        return std::any_of (entries.begin(), entries.end(), [] (auto& e) { return e.displayName == "Zelvor Labs Vessa"; });
    }
}

TEST (ClientInstaller, StartsWithTheSilentSwitchesAndTellsOnlyTheInstallerWhichProcessToOutlive)
{
    ScopedTestHome home;
    const auto setup = home.root().getChildFile ("vessa-setup.exe");
    const auto record = home.root().getChildFile ("setup.argv");
    writeRecorder (setup, 0, true, record);
    setup.getSiblingFile ("vessa-setup.exe.conf").replaceWithText ("0\n" + record.getFullPathName() + "\n" + clientVariable);

    ASSERT_TRUE (platform::startClientInstaller (setup, platform::clientInstallerSwitches()));
    ASSERT_TRUE (pumpUntil ([&] { return record.existsAsFile(); }, 20000));
    const juce::String named = clientVariable + "=" + juce::String ((int) GetCurrentProcessId());
    juce::StringArray expected { "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" };
    expected.add (named);
    EXPECT_EQ (linesOf (record), expected);
    EXPECT_EQ (GetEnvironmentVariableW (L"VESSA_ESPERAR_PROCESSO", nullptr, 0), 0u) << "this process keeps the variable";

    EXPECT_FALSE (platform::startClientInstaller (home.root().getChildFile ("missing.exe"), platform::clientInstallerSwitches()));
}

TEST (ClientInstaller, OutlivesTheClientThenInstallsRegistersAndStartsTheNewVersion)
{
#ifndef VESSA_TEST_CLIENT_INSTALLER
    GTEST_SKIP() << "this build has no makensis, so no client installer";
#else
    ScopedTestHome home;
    juce::String setup (VESSA_TEST_CLIENT_INSTALLER);

    if (setup.startsWithChar ('/'))
        setup = "Z:" + setup.replaceCharacter ('/', '\\');

    // Where the installer puts the client when nothing else is asked: Program Files\Zelvor Labs\Vessa.
    const auto folder = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory).getChildFile ("Zelvor Labs\\Vessa");
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.createDirectory());

    // "The new version" (the helper) records how it was started.
    const auto relaunched = home.root().getChildFile ("relaunched.argv");
    ASSERT_TRUE (folder.getChildFile ("vessa.exe.conf").replaceWithText ("0\n" + relaunched.getFullPathName()));

    // The quitting client: a process that leaves a mark as it ends, a moment from now.
    const auto clientGone = home.root().getChildFile ("client-gone");
    const juce::String commandLine ("\"" + testHelper().getFullPathName() + "\" late 1500 \"" + clientGone.getFullPathName() + "\"");
    std::wstring line (commandLine.toWideCharPointer());
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION client {};
    ASSERT_TRUE (CreateProcessW (nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &client));
    CloseHandle (client.hThread);
    CloseHandle (client.hProcess);

    ASSERT_TRUE (SetEnvironmentVariableW (L"VESSA_ESPERAR_PROCESSO", std::to_wstring (client.dwProcessId).c_str()));
    auto switches = platform::clientInstallerSwitches();
    switches.insert (0, setup);
    const auto outcome = platform::runAndWait (switches, 120000);
    SetEnvironmentVariableW (L"VESSA_ESPERAR_PROCESSO", nullptr);

    ASSERT_EQ (outcome.kind, platform::ProcessOutcome::Kind::exited) << outcome.errorCode;
    EXPECT_EQ (outcome.exitCode, 0);

    // It waited for the client: the client was gone before the installer wrote its files.
    const auto uninstaller = folder.getChildFile ("unins000.exe");
    ASSERT_TRUE (clientGone.existsAsFile());
    ASSERT_TRUE (uninstaller.existsAsFile());
    EXPECT_LE (clientGone.getLastModificationTime(), uninstaller.getLastModificationTime());
    EXPECT_TRUE (folder.getChildFile ("vessa.exe").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("licencas\\LICENSE").existsAsFile());

    // Then it started the new version, without arguments.
    ASSERT_TRUE (pumpUntil ([&] { return relaunched.existsAsFile(); }, 20000));
    EXPECT_EQ (linesOf (relaunched), juce::StringArray());

    // The uninstall entry, as the store's detection reads the registry.
    const auto entries = platform::scanDesktopEntries();
    const auto entry = std::find_if (entries.begin(), entries.end(), [] (auto& e) { return e.displayName == "Zelvor Labs Vessa"; });
    ASSERT_NE (entry, entries.end());
    EXPECT_EQ (entry->displayVersion, VESSA_VERSION);
    EXPECT_EQ (entry->uninstallString, "\"" + uninstaller.getFullPathName() + "\"");
    EXPECT_EQ (entry->installLocation, folder.getFullPathName());

    // Its uninstaller takes all of it away; NSIS's finishes from a copy of itself after the first one ends.
    ASSERT_TRUE (folder.getChildFile ("vessa.exe.conf").deleteFile());
    const auto removal = platform::runAndWait (juce::StringArray { uninstaller.getFullPathName(), "/VERYSILENT",
                                                                   "/SUPPRESSMSGBOXES", "/NORESTART" },
                                               120000);
    ASSERT_EQ (removal.kind, platform::ProcessOutcome::Kind::exited) << removal.errorCode;
    EXPECT_EQ (removal.exitCode, 0);
    EXPECT_TRUE (pumpUntil ([&] { return ! folder.exists() && ! hasClientEntry(); }, 30000))
        << "left: " << folder.findChildFiles (juce::File::findFilesAndDirectories, true).size() << " files, entry "
        << hasClientEntry();
#endif
}
#endif
