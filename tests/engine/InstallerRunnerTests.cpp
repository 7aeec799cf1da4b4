#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "platform/Platform.h"
#include "store/InstallerRunner.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    Product product (const char* kind, const char* package, const char* installArgs = "")
    {
        Product p;
        p.slug = "sonic-lab";
        p.name = "Sonic Lab";
        p.kind = kind;
        p.package = package;
        p.installArgs = installArgs;
        return p;
    }
}

TEST (InstallerRunner, RouteFollowsKindAndPackage)
{
    struct Case { const char* kind; const char* package; bool installer; };

    const Case cases[] = {
        { "plugin", "zip",       false },
        { "plugin", "",          false },
        { "plugin", "installer", true },
        { "plugin", "Installer", false },   // exact comparisons
        { "Plugin", "zip",       true },
        { "app",    "zip",       true },
        { "",       "",          true },
    };

    for (auto& c : cases)
        EXPECT_EQ (installer::usesInstallerRoute (product (c.kind, c.package)), c.installer)
            << c.kind << " / " << c.package;
}

TEST (InstallerRunner, RunsTheDownloadWithItsSwitchesAndDeletesIt)
{
    ScopedTestHome home;
    Store store;
    auto downloads = home.root().getChildFile ("down loads");

    struct Case
    {
        const char* installArgs;
        int exitCode;
        juce::StringArray expectedArguments;
        juce::String expectedError;
    };

    const Case cases[] = {
        { "",          0, { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-" }, {} },
        { "/S",        0, { "/S" }, {} },
        { "/DIR=\"x y\" /Q", 0, { "/DIR=x y", "/Q" }, {} },
        { "",          4, { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-" },
                          utf8 ("O instalador terminou com erro (código 4).") },
    };

    for (auto& c : cases)
    {
        // Written without execute bits, as a download arrives.
        auto package = downloads.getChildFile ("sonic lab setup.run");
        fixtures::writeRecorder (package, c.exitCode, false);

        auto p = product ("app", "zip", c.installArgs);
        auto result = installer::runDownloaded (store, p, package, "1.2.0");

        EXPECT_EQ (result.getErrorMessage(), c.expectedError) << c.installArgs;
        EXPECT_EQ (fixtures::recordedArguments (package), c.expectedArguments) << c.installArgs;
        EXPECT_FALSE (package.exists()) << "deleted whatever the outcome";
        EXPECT_EQ (store.currentJob().status, "Instalando Sonic Lab 1.2.0...");
        EXPECT_EQ (store.currentJob().progress, -1.0f);
    }
}

TEST (InstallerRunner, AQuoteInThePackagePathStartsThatPackageAndNothingElse)
{
    ScopedTestHome home;
    Store store;

    // With the path quoted into one command line and split again, the quote ended the
    // program name at ".../q", and this program ran in the installer's place.
    auto folder = home.root().getChildFile ("q\"home");
    auto decoy = home.root().getChildFile ("q");
    auto decoyRan = home.root().getChildFile ("decoy ran");
    decoy.replaceWithText ("#!/bin/sh\ntouch '" + decoyRan.getFullPathName() + "'\n");
    ASSERT_TRUE (platform::makeExecutable (decoy));

    for (auto* name : { "setup.run", "set\"up \"x.run", "a\\\" b.run" })
    {
        auto package = folder.getChildFile ("down loads").getChildFile (name);
        fixtures::writeRecorder (package, 0, false);

        auto result = installer::runDownloaded (store, product ("app", "zip", "/DIR=\"x y\" /Q"), package, "1.0");

        EXPECT_TRUE (result.wasOk()) << name << ": " << result.getErrorMessage();
        EXPECT_EQ (fixtures::recordedArguments (package), juce::StringArray ({ "/DIR=x y", "/Q" })) << name;
        EXPECT_FALSE (decoyRan.exists()) << name;
    }
}
