/*
 * Checks the service's signing side by reading its output with two verifiers: the client's own TUF
 * code over HTTP and securesystemslib through a Python script. A repository is built in temporary
 * folders, then releases are signed and the root rotated, while one trusted state follows each
 * step by refreshing. Other tests check where the private keys end up, which set-ups are refused,
 * and what a service without a repository answers.
 */
#include "common/TestSupport.h"
#include "integration/IntegrationSupport.h"
#include "store/TufHttp.h"
#include "store/TufUpdate.h"

#include "TufRepository.h"

#include <gtest/gtest.h>

using integration::LocalService;
using integration::TempFolder;

namespace
{
    /** A data folder with one published plug-in, the client's own installer, and a
        signed repository whose offline keys sit in a folder of their own. */
    struct SignedStore
    {
        TempFolder data, offline;

        // Releases are written before initialise so that the first targets list them. The check is
        // an EXPECT because a constructor cannot use the fatal assertions, which return from the
        // function.
        SignedStore()
        {
            data.get().getChildFile ("catalog.json").replaceWithText (
                R"({"products": [{"slug": "zelvor-gate", "name": "ZelvorGate", "kind": "plugin"}]})");
            integration::publishRelease (data.get(), "zelvor-gate", "1.2.0", "ZelvorGate.zip").replaceWithText ("zip 1.2.0");
            integration::publishRelease (data.get(), "vessa", "1.1.0", "vessa-setup.sh", "installer").replaceWithText ("setup");
            std::string error;
            EXPECT_TRUE (storeservice::tufrepo::initialise (offlineDir(), dataDir(), error)) << error;
        }

        std::string dataDir() const { return data.get().getFullPathName().toStdString(); }
        std::string offlineDir() const { return offline.get().getChildFile ("chaves").getFullPathName().toStdString(); }

        juce::File metadata (const juce::String& name) const
        {
            return data.get().getChildFile ("tuf/metadata").getChildFile (name);
        }

        juce::MemoryBlock firstRoot() const
        {
            juce::MemoryBlock bytes;
            metadata ("1.root.json").loadFileAsData (bytes);
            return bytes;
        }
    };

    /** securesystemslib's verdict on a served file (and on each one-byte change of it). */
    juce::String securesystemslibVerdict (const juce::File& file, const juce::File& root, const char* role, bool once = false)
    {
        // The script's exit code decides: on success only the first word of its output comes back,
        // so "ok" followed by details compares equal to "ok". On failure the whole output is
        // returned, so the test shows why.
        juce::ChildProcess child;
        const auto script = juce::File (VESSA_TESTS_SOURCE_DIR).getChildFile ("engine/tuf/interop.py");

        if (! child.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), "verify",
                                               file.getFullPathName(), root.getFullPathName(), role, once ? "once" : "" }))
            return "did not start";

        // Reading all the output first waits for the script to end, so the exit code asked for
        // next is its final one.
        const auto output = child.readAllProcessOutput().trim();
        return child.getExitCode() == 0 ? output.upToFirstOccurrenceOf (" ", false, false) : output;
    }
}

TEST (TufService, WhatTheServiceSignsVerifiesInTheClientAndInSecuresystemslib)
{
    SignedStore store;
    LocalService service (store.data.get());

    // One trusted state serves the whole test. It starts from root 1 and each refresh builds on
    // the last, so the later steps test an update and a rotation, not a fresh start.
    tuf::TrustedMetadata trusted;
    ASSERT_TRUE (tuf::startFromRoot (store.firstRoot(), trusted).wasOk());
    const auto first = tuf::refresh (trusted, tuf::httpFetcher (service.base()), juce::Time::getCurrentTime());
    ASSERT_TRUE (first.wasOk()) << first.getErrorMessage();

    const auto* gate = trusted.findTarget ("zelvor-gate", "ZelvorGate.zip");
    ASSERT_NE (gate, nullptr);
    EXPECT_EQ (gate->version, "1.2.0");
    // The published file holds the text "zip 1.2.0", which is nine bytes.
    EXPECT_EQ (gate->length, 9);
    EXPECT_NE (trusted.findTarget ("vessa", "vessa-setup.sh"), nullptr) << "the client's own release, as slug vessa";

    // The outside implementation agrees, and no one-byte change passes it either.
    const auto root = store.metadata ("1.root.json");
    EXPECT_EQ (securesystemslibVerdict (root, root, "root"), "ok");
    EXPECT_EQ (securesystemslibVerdict (store.metadata ("timestamp.json"), root, "timestamp"), "ok");
    EXPECT_EQ (securesystemslibVerdict (store.metadata ("1.snapshot.json"), root, "snapshot"), "ok");
    EXPECT_EQ (securesystemslibVerdict (store.metadata ("1.targets.json"), root, "targets"), "ok");

    // A publish signs new targets; the service signs the snapshot and timestamp that name them.
    integration::publishRelease (store.data.get(), "zelvor-gate", "1.3.0", "ZelvorGate.zip").replaceWithText ("zip 1.3.0!");
    std::string error;
    ASSERT_TRUE (storeservice::tufrepo::signTargets (store.offlineDir(), store.dataDir(), 3600, error)) << error;
    ASSERT_TRUE (tuf::refresh (trusted, tuf::httpFetcher (service.base()), juce::Time::getCurrentTime()).wasOk());
    // Set-up signed targets 1 and the publish above signed 2, which the client reaches without
    // being given a new root.
    EXPECT_EQ (trusted.targets->version, 2);
    EXPECT_EQ (trusted.signedVersion ("zelvor-gate"), "1.3.0");

    // A rotated root is walked to, signed by the old key and the new.
    ASSERT_TRUE (storeservice::tufrepo::rotateRoot (store.offlineDir(), store.dataDir(), error)) << error;
    ASSERT_TRUE (tuf::refresh (trusted, tuf::httpFetcher (service.base()), juce::Time::getCurrentTime()).wasOk());
    EXPECT_EQ (trusted.root.version, 2);
    // It carries two signatures over a threshold of one, so each old and new set verifies on its own.
    EXPECT_EQ (securesystemslibVerdict (store.metadata ("2.root.json"), store.metadata ("2.root.json"), "root", true), "ok");
    // Checked against root 1, so it is the old key's signature that counts here; the line before
    // checks the same file against its own keys.
    EXPECT_EQ (securesystemslibVerdict (store.metadata ("2.root.json"), root, "root", true), "ok");
}

TEST (TufService, KeysStayWhereTheyBelong)
{
    SignedStore store;
    const auto offline = store.offline.get().getChildFile ("chaves");

    EXPECT_TRUE (offline.getChildFile ("root.json").existsAsFile());
    EXPECT_TRUE (offline.getChildFile ("targets.json").existsAsFile());
    EXPECT_TRUE (store.data.get().getChildFile ("tuf/online/timestamp.json").existsAsFile());
    EXPECT_TRUE (store.data.get().getChildFile ("tuf/online/snapshot.json").existsAsFile());

    // Looks in every file under the data folder, at any depth, for the 40 characters that follow
    // the private field's name in the root key file. A copy under another file name would be found
    // too.
    for (auto& file : store.data.get().findChildFiles (juce::File::findFiles, true))
        EXPECT_FALSE (file.loadFileAsString().contains (offline.getChildFile ("root.json").loadFileAsString().fromFirstOccurrenceOf ("\"private\"", false, false).substring (0, 40)))
            << file.getFullPathName() << " holds the root's private key";

    // Offline keys inside the data folder are refused, and a second set-up changes nothing.
    std::string error;
    // Each call breaks one rule: the first puts the keys under the data folder, the second uses a
    // proper place but finds a repository already set up.
    EXPECT_FALSE (storeservice::tufrepo::initialise (store.dataDir() + "/chaves", store.dataDir(), error));
    EXPECT_FALSE (storeservice::tufrepo::initialise (store.offlineDir(), store.dataDir(), error));
}

TEST (TufService, AStoreWithoutARepositoryServesNoMetadata)
{
    LocalService service;
    tuf::TrustedMetadata trusted;
    // The fetcher is a function taking a file name and the most bytes to accept. It reports
    // notFound as an outcome of its own, so a caller can tell a store without metadata from other
    // results.
    const auto got = tuf::httpFetcher (service.base()) ("timestamp.json", tuf::maximumTimestampBytes);
    EXPECT_EQ (got.outcome, tuf::Fetched::Outcome::notFound);
    EXPECT_EQ (tuf::httpFetcher (service.base()) ("../catalog.json", 1000).outcome, tuf::Fetched::Outcome::notFound);
}
