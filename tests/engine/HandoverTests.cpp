#include "platform/Platform.h"
#include "store/UpdateRoute.h"
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

// The Linux hand-over: dpkg, pkexec and a waiter that starts the new version.
// Windows runs the store's installer, which starts the new version itself.
#if ! JUCE_WINDOWS

//==============================================================================
TEST (UpdateRoute, FollowsHowThisCopyWasInstalled)
{
    struct Case
    {
        InstallFacts facts;
        UpdateRoute route;
    };

    // ownedByPackage, canAuthorise, folderWritable
    const Case cases[] = {
        { { true,  true,  false }, UpdateRoute::systemPackage },
        { { true,  true,  true  }, UpdateRoute::systemPackage },   // a package's files are the package manager's, writable or not
        { { true,  false, false }, UpdateRoute::byHand },          // no way to ask for the password
        { { false, false, true  }, UpdateRoute::installer },
        { { false, true,  true  }, UpdateRoute::installer },
        { { false, true,  false }, UpdateRoute::byHand },          // a read-only copy nobody packaged
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.facts.ownedByPackage) + juce::String ((int) c.facts.canAuthorise)
                      + juce::String ((int) c.facts.folderWritable));
        EXPECT_EQ (chooseUpdateRoute (c.facts), c.route);

        // Only a copy that cannot update itself tells the user how to.
        const auto text = updateInstructions (c.facts, "1.1.0");
        EXPECT_EQ (text.isNotEmpty(), c.route == UpdateRoute::byHand) << text;

        if (c.route == UpdateRoute::byHand && c.facts.ownedByPackage)
        {
            EXPECT_TRUE (text.contains ("apt install ./vessa_1.1.0_amd64.deb")) << text;
        }
    }

    EXPECT_EQ (platform::packageInstallCommand (juce::File ("/tmp/d/vessa_1.1.0_amd64.deb")),
               juce::StringArray ({ "pkexec", "apt-get", "install", "--reinstall", "-y", "/tmp/d/vessa_1.1.0_amd64.deb" }));
}

TEST (UpdateRoute, AsksDpkgWhoOwnsAFile)
{
    const auto query = platform::findProgram ("dpkg-query");

    if (query == juce::File())
        GTEST_SKIP() << "no dpkg-query on this system";

    ScopedTestHome home;
    auto own = home.root().getChildFile ("vessa");
    own.replaceWithText ("#!/bin/sh\n");

    EXPECT_TRUE (platform::isOwnedBySystemPackage (query));     // dpkg's own program, listed by dpkg
    EXPECT_FALSE (platform::isOwnedBySystemPackage (own));
    EXPECT_FALSE (platform::isOwnedBySystemPackage (home.root().getChildFile ("missing")));

    const auto facts = platform::installFactsOf (own);
    EXPECT_FALSE (facts.ownedByPackage);
    EXPECT_TRUE (facts.folderWritable);
    EXPECT_EQ (facts.canAuthorise, platform::findProgram ("pkexec") != juce::File());
}

TEST (UpdateRoute, FindsProgramsTheWayExecDoes)
{
    ScopedTestHome home;
    auto plain = home.root().getChildFile ("not-executable");
    plain.replaceWithText ("x");

    EXPECT_NE (platform::findProgram ("sh"), juce::File());
    EXPECT_EQ (platform::findProgram ("vessa-no-such-program"), juce::File());
    EXPECT_EQ (platform::findProgram (plain.getFullPathName()), juce::File());
    EXPECT_EQ (platform::findProgram (""), juce::File());
}

//==============================================================================
namespace
{
    /** An executable shell script with the given body. */
    juce::File writeScript (const juce::File& script, const juce::String& body)
    {
        script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        script.setExecutePermission (true);
        return script;
    }
}

TEST (Handover, TheNewVersionStartsOnlyOnceTheInstallHasEnded)
{
    ScopedTestHome home;
    const auto installed = home.root().getChildFile ("installed");
    const auto relaunched = home.root().getChildFile ("relaunched");

    // The install takes a while and records its arguments; the relaunch records what it found.
    auto install = writeScript (home.root().getChildFile ("install"),
                                "sleep 0.3\nprintf '%s\\n' \"$@\" > '" + installed.getFullPathName() + "'");
    auto relaunch = writeScript (home.root().getChildFile ("relaunch"),
                                 "if [ -f '" + installed.getFullPathName() + "' ]; then r=after; else r=before; fi\n"
                                 "printf '%s %s\\n' \"$r\" \"$#\" > '" + relaunched.getFullPathName() + ".tmp'\n"
                                 "mv '" + relaunched.getFullPathName() + ".tmp' '" + relaunched.getFullPathName() + "'");

    int error = -1;
    // This process stays, so the waiter gives up waiting for it after 100 ms.
    ASSERT_TRUE (platform::startInstallThenRelaunch ({ install.getFullPathName(), "a b", "c" },
                                                     { relaunch.getFullPathName() }, 100, error));
    EXPECT_EQ (error, 0);

    ASSERT_TRUE (pumpUntil ([&] { return relaunched.existsAsFile(); }, 20000));
    EXPECT_EQ (relaunched.loadFileAsString().trim(), "after 0");
    EXPECT_EQ (installed.loadFileAsString(), "a b\nc\n");
}

TEST (Handover, AnInstallThatCannotStartIsReportedAndNothingRuns)
{
    ScopedTestHome home;
    const auto relaunched = home.root().getChildFile ("relaunched");
    auto relaunch = writeScript (home.root().getChildFile ("relaunch"), "touch '" + relaunched.getFullPathName() + "'");

    auto noInterpreter = writeScript (home.root().getChildFile ("broken"), "exit 0");
    noInterpreter.replaceWithText ("#!/nonexistent/interpreter\n");
    auto notAProgram = home.root().getChildFile ("text");
    notAProgram.replaceWithText ("only text\n");
    notAProgram.setExecutePermission (true);

    struct Case
    {
        const char* what;
        juce::String program;
        int error;
    };

    const Case cases[] = {
        { "not on PATH",          "vessa-no-such-installer",     ENOENT },
        { "missing interpreter",  noInterpreter.getFullPathName(), ENOENT },
        { "no program at all",    notAProgram.getFullPathName(), ENOEXEC },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int error = 0;
        EXPECT_FALSE (platform::startInstallThenRelaunch ({ c.program }, { relaunch.getFullPathName() }, 100, error));
        EXPECT_EQ (error, c.error);
    }

    // The waiter ends before the relaunch when the install fails to start; a last
    // good hand-over shows the waiter would have got there by now.
    const auto marker = home.root().getChildFile ("ok");
    auto ok = writeScript (home.root().getChildFile ("ok-install"), "exit 0");
    auto okRelaunch = writeScript (home.root().getChildFile ("ok-relaunch"), "touch '" + marker.getFullPathName() + "'");
    int error = 0;
    ASSERT_TRUE (platform::startInstallThenRelaunch ({ ok.getFullPathName() }, { okRelaunch.getFullPathName() }, 0, error));
    ASSERT_TRUE (pumpUntil ([&] { return marker.existsAsFile(); }, 20000));
    EXPECT_FALSE (relaunched.existsAsFile());
}
#endif
