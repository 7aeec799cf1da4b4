#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "platform/Platform.h"
#include "store/ProductInstallers.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#include <unistd.h>
#endif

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

    // The installer route's progress, published as the running job's.
    auto progressOf (Store& store)
    {
        return [&store] (float fraction, const juce::String& status) { StoreSeams::setProgress (store, fraction, status); };
    }
}

TEST (InstallerRunner, RouteFollowsKindAndPackage)
{
    struct Case
    {
        const char* kind;
        const char* package;
        bool installer;
    };

    const Case cases[] = {
        { "plugin", "zip", false },
        { "plugin", "", false },
        { "plugin", "installer", true },
        { "plugin", "Installer", false }, // exact comparisons
        { "Plugin", "zip", true },
        { "app", "zip", true },
        { "", "", true },
    };

    for (auto& c : cases)
        EXPECT_EQ (productInstaller::usesInstallerRoute (product (c.kind, c.package)), c.installer)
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
        { "", 0, { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-" }, {} },
        { "/S", 0, { "/S" }, {} },
        { "/DIR=\"x y\" /Q", 0, { "/DIR=x y", "/Q" }, {} },
        { "", 4, { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-" }, utf8 ("O instalador terminou com erro (código 4).") },
    };

    for (auto& c : cases)
    {
        // Written without execute bits, as a download arrives.
        auto package = downloads.getChildFile ("sonic lab setup.run");
        fixtures::writeRecorder (package, c.exitCode, false);

        auto p = product ("app", "zip", c.installArgs);
        auto result = productInstaller::runDownloaded (p, package, "1.2.0", progressOf (store));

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
    // program name at ".../q", and this program ran in the installer's place. Windows
    // names hold no quote; there a space ends an unquoted name, and ".../q" runs as q.exe.
    auto decoy = home.root().getChildFile ("q");
    auto decoyRan = home.root().getChildFile ("decoy ran");
#if JUCE_WINDOWS
    auto folder = home.root().getChildFile ("q home");
    fixtures::writeRecorder (decoy, 0, true, decoyRan);
    const char* const names[] = { "setup.exe", "set up x.exe", "a&b ^%PATH%.exe" };
#else
    auto folder = home.root().getChildFile ("q\"home");
    decoy.replaceWithText ("#!/bin/sh\ntouch '" + decoyRan.getFullPathName() + "'\n");
    ASSERT_TRUE (platform::makeExecutable (decoy));
    const char* const names[] = { "setup.run", "set\"up \"x.run", "a\\\" b.run" };
#endif

    for (auto* name : names)
    {
        auto package = folder.getChildFile ("down loads").getChildFile (name);
        fixtures::writeRecorder (package, 0, false);

        auto result = productInstaller::runDownloaded (product ("app", "zip", "/DIR=\"x y\" /Q"), package, "1.0", progressOf (store));

        EXPECT_TRUE (result.wasOk()) << name << ": " << result.getErrorMessage();
        EXPECT_EQ (fixtures::recordedArguments (package), juce::StringArray ({ "/DIR=x y", "/Q" })) << name;
        EXPECT_FALSE (decoyRan.exists()) << name;
    }
}

// A download that cannot get its execute bits is never run: the job fails with that
// cause (not as a program that would not start) and the file goes.
#if ! JUCE_WINDOWS
TEST (InstallerRunner, APackageThatCannotBeMadeExecutableFailsWithThatCause)
{
    ScopedTestHome home;
    Store store;
    auto downloads = home.root().getChildFile ("downloads");

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& package)> spoil; // false: not possible for this user
    };

    const Case cases[] = {
        // Gone between the download and the run: a link to where it was.
        { "gone", [] (const juce::File& package) {
             return symlink ("/nonexistent/setup.run", package.getFullPathName().toRawUTF8()) == 0;
         } },
        // Someone else's file: only its owner (or a superuser with CAP_FOWNER) may chmod it.
        { "someone else's", [] (const juce::File& package) {
             fixtures::writeRecorder (package, 0, false);
             return lchown (package.getFullPathName().toRawUTF8(), 65534, 65534) == 0
                    && chmod (package.getFullPathName().toRawUTF8(), 0755) != 0;
         } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto package = downloads.getChildFile ("setup.run");
        ASSERT_TRUE (downloads.createDirectory().wasOk());

        if (c.spoil (package))
        {
            auto result = productInstaller::runDownloaded (product ("app", "zip"), package, "1.2.0", progressOf (store));

            EXPECT_EQ (result.getErrorMessage(), utf8 ("Não consegui tornar executável o instalador ") + package.getFullPathName());
            EXPECT_TRUE (fixtures::recordedArguments (package).isEmpty()) << "never run";
            EXPECT_FALSE (package.exists() || package.isSymbolicLink()) << "deleted";
        }

        ASSERT_TRUE (downloads.deleteRecursively());
    }
}
#endif
