/*
 * Runs the real client against a real loopback service whose releases are signed, then alters what
 * the service sends and checks what the client refuses. Data flows from releases written to the
 * service's data folder, through targets signed with the offline key, to the Store, which verifies
 * them on a catalogue refresh and again has a package checked against them at install. Tests
 * change either the files on disk or single HTTP answers, then judge by the Store's error
 * messages, its log, the requests the service saw and the files left on disk. Order matters: a
 * release published but not signed afterwards counts as tampered, and request counts mean
 * something only after clearRequests.
 */
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/Http.h"
#include "store/Sha256.h"
#include "store/Store.h"
#include "store/StoreTrust.h"
#include "store/Text.h"

#include "IntegrationSupport.h"
#include "StoreService.h"
#include "TufRepository.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using storeservice::Fault;
using storeservice::tufsign::Key;
using testing_support::pumpUntil;
using testing_support::ScopedTestHome;

namespace
{
    const char* const email = "ana@zelvor.test";
    const char* const password = "senha-segura-1";

    /** A signed store on loopback that can turn rogue: the gate plug-in 2.0.0, the
        client's own installer and Debian package 1.1.0, a TUF repository whose offline
        keys live outside its data folder, and a signed-in Store that trusts the
        repository's first root through a root file, as --raiz-da-loja names it. */
    struct SignedStoreAttacks : public ::testing::Test
    {
        // Must stay the first member: the folders below are initialised from home.root(), and
        // members are initialised in the order they are declared.
        ScopedTestHome home;
        juce::File data { home.root().getChildFile ("service") };
        juce::File offline { home.root().getChildFile ("offline") };
        juce::File vst3 { home.root().getChildFile ("vst3") };
        juce::File installerRecord { home.root().getChildFile ("installer-args.txt") };
        std::unique_ptr<integration::LocalService> service;
        InstallFacts facts { false, false, true }; // how the Store's copy counts as installed
        std::unique_ptr<Store> store;
        juce::StringArray errors;
        int quits = 0;

        // Releases are published before the repository is initialised, so version 1 of targets
        // already covers them and the gate installs without another signing. The attack loop also
        // calls this by hand to start again from version 1.
        void SetUp() override
        {
            data.createDirectory();
            data.getChildFile ("catalog.json").replaceWithText (
                R"({"products": [{"slug": "gate", "name": "Zelvor Gate", "kind": "plugin", "bundle": "ZelvorGate.vst3"}]})");
            data.getChildFile ("demo-account.json")
                .replaceWithText (juce::String ("{\"name\": \"Ana\", \"email\": \"") + email + "\", \"password\": \""
                                  + password + "\", \"admin\": false}");
            publishGate ("2.0.0");
            // The published installer is a recorder script that writes to installerRecord when it
            // runs, so the mere existence of that file tells a test that the client started it.
            fixtures::writeRecorder (integration::publishRelease (data, "vessa", "1.1.0", "vessa-setup-1.1.0.sh", "installer"),
                                     0, false, installerRecord);
            integration::publishRelease (data, "vessa-deb", "1.1.0", "vessa_1.1.0_amd64.deb", "installer").replaceWithText ("!<arch>\n");

            std::string error;
            ASSERT_TRUE (storeservice::tufrepo::initialise (offlineDir(), dataDir(), error)) << error;
            // The client gets its first root from a copy outside the service's data folder. What
            // the service sends later is measured against this copy, not against a root the
            // service chose.
            const auto rootFile = home.root().getChildFile ("raiz.json");
            ASSERT_TRUE (metadata ("1.root.json").copyFileTo (rootFile));

            service = std::make_unique<integration::LocalService> (data);
            ASSERT_TRUE (service->server().isRunning());

            auto options = testing_support::withoutSaving();
            // The callback reads the fixture's facts when it is called, so a test can change how
            // the copy counts as installed without building a new Store.
            options.installFacts = [this] { return facts; };
            store = std::make_unique<Store> (options);
            store->getSession().setServer (service->base());
            store->getSettings().setStoreRoot (rootFile.getFullPathName());
            store->getSettings().setVst3Dir (vst3);
            store->setQuitHandler ([this] { ++quits; });
            store->setErrorHandler ([this] (const juce::String& title, const juce::String& message) { errors.add (title + ": " + message); });

            // Login answers through a callback, so pumpUntil keeps things running until done is
            // set or the time is up. The error text is compared afterwards, which tells a refused
            // login from a slow one.
            bool done = false;
            juce::String loginError;
            store->getSession().login (email, password, [&] (const juce::String& e) { loginError = e; done = true; });
            ASSERT_TRUE (pumpUntil ([&] { return done; }, 20000));
            ASSERT_EQ (loginError, "");
            // The loading flag alone could be false before a load has begun, so the wait also asks
            // for a trust result. The empty refusal then shows that the honest metadata verified.
            ASSERT_TRUE (pumpUntil ([this] { return ! store->getCatalogueStatus().loading && store->getCatalogueStatus().trust != nullptr; }, 20000));
            ASSERT_EQ (store->getCatalogueStatus().trust->refusal, "");
        }

        // The Store goes first because it talks to the service. The attack loop needs this too:
        // SetUp assigns a new service before a new Store, so without this call the old Store would
        // outlive its server.
        void TearDown() override
        {
            store = nullptr;
            service = nullptr;
        }

        std::string dataDir() const { return data.getFullPathName().toStdString(); }
        std::string offlineDir() const { return offline.getFullPathName().toStdString(); }
        juce::File metadata (const juce::String& name) const { return data.getChildFile ("tuf/metadata").getChildFile (name); }

        // The marker changes the package's bytes but not its version or file name. Nothing is
        // signed here, so publishing 2.0.0 again with another marker leaves the signed targets
        // describing the earlier bytes.
        void publishGate (const char* version, const char* marker = "")
        {
            auto entries = fixtures::bundleEntries ("ZelvorGate.vst3", version);
            entries.push_back (fixtures::ZipEntry::file ("ZelvorGate.vst3/Contents/Resources/marker.txt", marker));
            fixtures::writeZip (integration::publishRelease (data, "gate", version, juce::String ("ZelvorGate-") + version + ".zip"), entries);
        }

        /** The maker's honest publish: the targets signed again with the offline key. */
        void signTargets()
        {
            // Each signing gives targets the next version: set-up leaves version 1, the first call
            // here makes 2 and the second 3. The numbered file names and the messages in the
            // attack table count on this.
            std::string error;
            ASSERT_TRUE (storeservice::tufrepo::signTargets (offlineDir(), dataDir(), 3600, error)) << error;
        }

        void refresh()
        {
            store->refreshCatalogue();
            ASSERT_TRUE (pumpUntil ([this] { return ! store->getCatalogueStatus().loading; }, 20000));
        }

        // The online keys lie in the service's data folder, so a test can sign a timestamp exactly
        // as the service could. The check is an EXPECT because a fatal assertion cannot be used in
        // a function that returns a value.
        Key onlineKey (const char* role) const
        {
            Key key;
            std::string error;
            EXPECT_TRUE (storeservice::tufsign::loadKey (data.getChildFile ("tuf/online").getChildFile (role).getFullPathName().toStdString() + ".json", key, error)) << error;
            return key;
        }

        /** The timestamp the service serves now, as JSON. */
        nlohmann::json servedTimestamp() const
        {
            // Only the signed part is returned, without its signatures, so that a test can edit it
            // and sign the result anew.
            return nlohmann::json::parse (metadata ("timestamp.json").loadFileAsString().toStdString())["signed"];
        }

        // Only the HTTP answer changes; the files on disk stay honest. Callers give a full path
        // or, as with /manifests/, the beginning of one.
        void serve (const std::string& path, const std::string& body)
        {
            service->server().setFault (path, Fault::withBody (200, body, "application/json"));
        }

        /** The signed metadata the client keeps, file by file (the time of the last
            confirmation aside: a refresh that verified moves it, whatever a ticket does later). */
        std::map<juce::String, juce::String> trustedFiles() const
        {
            // Comparing two of these maps shows a file that was added, removed or altered, since
            // each name is paired with the hash of its contents.
            std::map<juce::String, juce::String> files;

            for (auto& file : sharedDataFolder().getChildFile ("confianca").findChildFiles (juce::File::findFiles, true, "*.json"))
                files[file.getFileName()] = sha256OfFile (file);

            return files;
        }

        juce::String log() const { return sharedDataFolder().getChildFile ("vessa.log").loadFileAsString(); }

        /** Queues the gate's install and waits for its end; its message, or empty. */
        juce::String installGate()
        {
            // Errors pile up over a test, so the count taken before the job decides whether the
            // last message belongs to this install. On the first install in a home, the log text
            // also keeps a Store that is not busy yet from passing for one that has finished.
            const auto before = errors.size();
            store->enqueue ("gate", JobKind::Install);
            EXPECT_TRUE (pumpUntil ([&] { return ! store->isBusy() && log().contains ("instalar gate: "); }, 60000));
            EXPECT_TRUE (testing_support::waitUntilIdle (*store));
            return errors.size() > before ? errors[errors.size() - 1] : juce::String();
        }
    };
}

//==============================================================================
TEST_F (SignedStoreAttacks, TheSignedPackageInstalls)
{
    // The honest case gives the refusals below their meaning: with the same fixture and no
    // tampering, the package installs.
    EXPECT_EQ (installGate(), "");
    EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("ZelvorGate.vst3")), "2.0.0");
    EXPECT_TRUE (log().contains (utf8 ("metadados assinados verificados")));
}

// Each row starts from a new store, lets the client trust an honest state, tampers, and then tries
// a plain install. The checks after it are the same for all rows; only the expected message
// differs, so a row that fails for another reason than its own is noticed.
TEST_F (SignedStoreAttacks, EachAttackIsRefusedWithItsOwnMessageAndNothingIsFetchedOrInstalled)
{
    struct Attack
    {
        // The name is used only for the trace that marks which row failed.
        const char* name;
        std::function<void (SignedStoreAttacks&)> prepare; // the honest steps first, taken by a refresh
        std::function<void (SignedStoreAttacks&)> attack;
        // A fragment, not the whole text: it is looked for inside the message, which lets a row
        // leave out changing parts such as the expiry time.
        const char* message;
    };

    // An empty pair of braces for prepare makes an empty std::function, which the loop skips
    // together with its refresh.
    const Attack attacks[] = {
        { "arbitrary package: the file swapped and the ticket changed to match", {},
          [] (SignedStoreAttacks& t) { t.publishGate ("2.0.0", "trocado"); },
          "O bilhete de download de gate não confere com o pacote assinado" },
        { "a ticket for a version targets does not list", {},
          [] (SignedStoreAttacks& t) { t.publishGate ("2.1.0"); },
          "O pacote que a loja ofereceu para gate (ZelvorGate-2.1.0.zip, versão 2.1.0) não está entre os assinados" },
        { "timestamp rolled back",
          [] (SignedStoreAttacks& t)
          {
              // Version 1 is put aside before signing makes version 2, and the refresh after
              // prepare makes the client trust 2. Serving the saved copy then offers a validly
              // signed 1, hence "versão 1, confiada 2".
              t.data.getChildFile ("old-timestamp.json").replaceWithText (t.metadata ("timestamp.json").loadFileAsString());
              t.signTargets();
          },
          [] (SignedStoreAttacks& t) { t.serve ("/api/tuf/timestamp.json", t.data.getChildFile ("old-timestamp.json").loadFileAsString().toStdString()); },
          "A loja enviou metadados timestamp mais antigos que os já confiados (versão 1, confiada 2)" },
        { "freeze: a replayed timestamp that has expired", {},
          [] (SignedStoreAttacks& t)
          {
              // The version goes up by one and the real timestamp key signs, so neither the
              // rollback check nor the signature check can refuse it. Only the expiry, set in the
              // past, is left.
              auto part = t.servedTimestamp();
              part["version"] = part["version"].get<long long>() + 1;
              part["expires"] = storeservice::tufsign::expiresIn (-3600);
              const auto key = t.onlineKey ("timestamp");
              t.serve ("/api/tuf/timestamp.json", storeservice::tufsign::signDocument (part, { &key }));
          },
          "Os metadados timestamp da loja expiraram em" },
        { "mix and match: the snapshot names targets other than those served",
          [] (SignedStoreAttacks& t) { t.signTargets(); },
          [] (SignedStoreAttacks& t)
          {
              // The client already trusts targets 2. This signing makes 3, and the snapshot names
              // 3, but the request for 3.targets.json is answered with the bytes of 2. Those bytes
              // are genuinely signed, so only the comparison with the snapshot shows the mismatch.
              t.signTargets();
              t.serve ("/api/tuf/3.targets.json", t.metadata ("2.targets.json").loadFileAsString().toStdString());
          },
          "Os metadados targets da loja não conferem com a versão, o tamanho ou o hash que os metadados snapshot assinaram" },
        { "a timestamp signed by a key the root does not list", {},
          [] (SignedStoreAttacks& t)
          {
              // Raising the version keeps this from looking like a replay; the one thing wrong is
              // that the signing key is not among those the root lists.
              auto part = t.servedTimestamp();
              part["version"] = part["version"].get<long long>() + 1;
              const auto stranger = storeservice::tufsign::generateKey();
              t.serve ("/api/tuf/timestamp.json", storeservice::tufsign::signDocument (part, { &stranger }));
          },
          "Os metadados timestamp da loja não têm as assinaturas que a raiz confiada exige" },
        { "a root rotation signed only by the new key", {},
          [] (SignedStoreAttacks& t)
          {
              // Root 2 is made from root 1 with its root role handed to a new key at a threshold
              // of one. The single signature satisfies the new root's own rule but not the old
              // root's, and a rotation has to meet both.
              auto part = nlohmann::json::parse (t.metadata ("1.root.json").loadFileAsString().toStdString())["signed"];
              const auto newRoot = storeservice::tufsign::generateKey();
              part["version"] = 2;
              part["keys"][newRoot.id] = newRoot.publicJson();
              part["roles"]["root"] = { { "keyids", { newRoot.id } }, { "threshold", 1 } };
              t.serve ("/api/tuf/2.root.json", storeservice::tufsign::signDocument (part, { &newRoot }));
          },
          "A nova raiz da loja (versão 2) não está assinada pelo mínimo de chaves da raiz anterior e da nova" },
        { "endless metadata: a timestamp that never ends", {},
          [] (SignedStoreAttacks& t) { t.service->server().setFault ("/api/tuf/timestamp.json", Fault::endless()); },
          "Os metadados timestamp.json da loja passam do tamanho permitido (16384 bytes)" },
        { "endless metadata: targets over their signed length", {},
          [] (SignedStoreAttacks& t)
          {
              // Signing first gives the client a version 2 to fetch. The 4096 added spaces leave
              // the JSON's meaning alone but push the body past the length that the snapshot
              // signed.
              t.signTargets();
              t.serve ("/api/tuf/2.targets.json", t.metadata ("2.targets.json").loadFileAsString().toStdString() + std::string (4096, ' '));
          },
          "Os metadados 2.targets.json da loja passam do tamanho permitido" },
        { "metadata stripped from a server whose root the client holds", {},
          [] (SignedStoreAttacks& t) { t.service->server().setFault ("/api/tuf/", Fault::withStatus (404)); },
          "A loja não enviou os metadados assinados (timestamp.json)" },
    };

    for (auto& attack : attacks)
    {
        SCOPED_TRACE (attack.name);
        // The framework has already called SetUp once, so each row, the first included, takes that
        // down before its folder is deleted. A fresh home is needed because the expected messages
        // carry version numbers counted from a new repository.
        TearDown();
        home.root().deleteRecursively();
        ASSERT_TRUE (home.root().createDirectory());
        errors.clear();
        SetUp();
        // A failed ASSERT inside SetUp returns only from SetUp, so the loop has to ask before it
        // uses a half-built fixture.
        ASSERT_FALSE (HasFatalFailure());

        if (attack.prepare)
        {
            // The refresh makes the client take in the honest steps, and the empty refusal proves
            // that it did. Otherwise the later refusal could come from the preparation.
            attack.prepare (*this);
            refresh();
            ASSERT_EQ (store->getCatalogueStatus().trust->refusal, "");
        }

        // Taken after the honest refresh and before the tampering, so that any difference at the
        // end comes from the attack.
        const auto trustedBefore = trustedFiles();
        attack.attack (*this);
        refresh();
        // Cleared after the refresh, so the count below covers the install alone.
        service->server().clearRequests();

        const auto message = installGate();
        EXPECT_TRUE (message.startsWith (utf8 ("Não foi possível instalar Zelvor Gate: "))) << message;
        EXPECT_TRUE (message.contains (utf8 (attack.message))) << message;
        // Zero requests shows that the refusal comes before the download, not from a check of
        // bytes already fetched.
        EXPECT_EQ (service->requestsStartingWith ("/files/"), 0) << "nothing is fetched";
        EXPECT_FALSE (vst3.getChildFile ("ZelvorGate.vst3").exists());
        EXPECT_FALSE (cacheFolder().getChildFile ("downloads").getChildFile ("ZelvorGate-2.0.0.zip").exists());
        // This holds even for mix and match, where the newer timestamp is genuinely signed: it is
        // not kept when the targets behind it fail.
        EXPECT_EQ (trustedFiles(), trustedBefore) << "the trusted state moved";
    }
}

// Every signature is valid here. The refusal rests on comparing the signed version with the
// installed one, both when updates are offered and when an install is asked for directly.
TEST_F (SignedStoreAttacks, ASignedVersionBelowTheInstalledOneIsNeverOfferedNorInstalled)
{
    ASSERT_EQ (installGate(), "");

    // The newest release signed is now older than what is installed.
    ASSERT_TRUE (data.getChildFile ("packages/gate/2.0.0").deleteRecursively());
    // Signed after publishing; unsigned, 1.9.0 would be refused as not listed and the version
    // comparison would not be reached.
    publishGate ("1.9.0");
    signTargets();
    refresh();

    const auto gate = store->findProduct ("gate");
    ASSERT_TRUE (gate.has_value());
    // The catalogue does report 1.9.0 as the latest, so the absence of an update comes from the
    // comparison with the installed 2.0.0.
    EXPECT_EQ (gate->latestVersion, "1.9.0");
    EXPECT_FALSE (gate->hasUpdate());

    const auto message = installGate();
    EXPECT_TRUE (message.contains (utf8 ("A versão assinada de gate (1.9.0) é mais antiga que a instalada (2.0.0)"))) << message;
    EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("ZelvorGate.vst3")), "2.0.0");
}

TEST_F (SignedStoreAttacks, ASelfUpdateWhoseSignatureFailsIsNeverHandedOver)
{
    // Both routes: the per-user installer and the Debian package through pkexec.
    const auto bin = home.root().getChildFile ("bin");
    // A recorder named pkexec is put at the front of PATH, so a lookup by name finds it before the
    // system's. Its argv file would show that the Debian route had got as far as calling it.
    bin.createDirectory();
    fixtures::writeRecorder (bin.getChildFile ("pkexec"), 0, true, bin.getChildFile ("pkexec.argv"));
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    const std::string oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    setenv ("PATH", (bin.getFullPathName() + ":" + juce::String (oldPath)).toRawUTF8(), 1);

    // Both files are replaced without signing again, so targets still describe the old bytes. The
    // version stays 1.1.0 and the update is still offered, which leaves the refusal to the update
    // itself.
    integration::publishRelease (data, "vessa", "1.1.0", "vessa-setup-1.1.0.sh", "installer").replaceWithText ("#!/bin/sh\necho trocado\n");
    integration::publishRelease (data, "vessa-deb", "1.1.0", "vessa_1.1.0_amd64.deb", "installer").replaceWithText ("!<arch>\ntrocado\n");
    ASSERT_EQ (store->getCatalogueStatus().appUpdateVersion, "1.1.0");

    for (bool packaged : { false, true })
    {
        SCOPED_TRACE (packaged ? "the .deb route" : "the installer route");
        errors.clear();
        service->server().clearRequests();
        // The same Store takes both routes, since it asks for these facts through the callback
        // given in SetUp.
        facts = packaged ? InstallFacts { true, true, false } : InstallFacts { false, false, true };
        store->startSelfUpdate();
        // Quitting ends the wait as well, so an update that was handed over fails at the quit
        // count below instead of running into the time limit.
        ASSERT_TRUE (pumpUntil ([this] { return ! errors.isEmpty() || quits > 0; }, 30000));

        EXPECT_EQ (quits, 0);
        ASSERT_EQ (errors.size(), 1);
        EXPECT_TRUE (errors[0].contains (utf8 ("não confere com o pacote assinado"))) << errors[0];
        EXPECT_EQ (service->requestsStartingWith ("/files/"), 0);
        EXPECT_FALSE (installerRecord.existsAsFile()) << "the installer ran";
        EXPECT_FALSE (bin.getChildFile ("pkexec.argv").existsAsFile()) << "apt was called";
    }

    setenv ("PATH", oldPath.c_str(), 1);
}

// Uses no fixture: the service has no repository and the Store is given no root. A trust result
// still exists, with hasRoot false, and the catalogue loads with a notice in the log.
TEST (UnsignedStore, SaysInTheLogThatItsPackagesAreNotSigned)
{
    ScopedTestHome home;
    integration::LocalService service;
    Store store (testing_support::withoutSaving());
    store.getSession().setServer (service.base());
    store.refreshCatalogue();
    ASSERT_TRUE (pumpUntil ([&] { return ! store.getCatalogueStatus().loading; }, 20000));

    ASSERT_NE (store.getCatalogueStatus().trust, nullptr);
    EXPECT_FALSE (store.getCatalogueStatus().trust->hasRoot);
    EXPECT_TRUE (sharedDataFolder().getChildFile ("vessa.log").loadFileAsString().contains (storetrust::unsignedNotice()));
    EXPECT_EQ (service.requestsStartingWith ("/api/tuf/"), 0) << "no metadata is asked of a store with no root known";
}

// Three versions run in turn: 2.0.0 as the base, 2.1.0 as a partial update, and 2.2.0 with a
// forged manifest that must lead to a whole download.
TEST_F (SignedStoreAttacks, AnUpdateFetchesOnlyWhatChangedUnderTheSignedManifestAndNoOtherOne)
{
    // Bulk that stays the same from version to version, so a partial update is worth it.
    auto publishWithBulk = [this] (const char* version) {
        auto entries = fixtures::bundleEntries ("ZelvorGate.vst3", version);
        std::string bulk (256 * 1024, '\0');
        // The fixed seed gives the same 262144 bytes in each version, so this entry never needs
        // fetching again. Random bytes hardly compress, so it also stays large inside the zip.
        juce::Random (3).fillBitsRandomly (bulk.data(), bulk.size());
        entries.push_back (fixtures::ZipEntry::file ("ZelvorGate.vst3/Contents/Resources/bulk.bin", bulk));
        fixtures::writeZip (integration::publishRelease (data, "gate", version, juce::String ("ZelvorGate-") + version + ".zip"), entries);
        signTargets();
        refresh();
    };

    auto rangedRequests = [this] {
        // Counts package requests with a Range header. A partial update makes some and a whole
        // download makes none, so this number tells the two apart.
        int ranged = 0;

        for (auto& r : service->server().requests())
            if (r.path.rfind ("/files/", 0) == 0 && r.hasHeader ("Range"))
                ++ranged;

        return ranged;
    };

    // Set-up already published 2.0.0, but without the bulk entry. It is published and signed again
    // so that the installed copy holds the bytes that later versions share.
    publishWithBulk ("2.0.0");
    ASSERT_EQ (installGate(), "");

    // The signed target carries the manifest's digest; the update takes only ranges.
    publishWithBulk ("2.1.0");
    service->server().clearRequests();
    ASSERT_EQ (installGate(), "");
    EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("ZelvorGate.vst3")), "2.1.0");
    EXPECT_TRUE (log().contains (utf8 ("gate: atualização parcial")));
    EXPECT_GT (rangedRequests(), 0);

    // A ticket that names another manifest (made to match a forged one) is not believed:
    // the signed digest decides, and the whole signed package comes instead.
    publishWithBulk ("2.2.0");
    service->server().clearRequests();
    const std::string forged = R"({"format":1,"package":{},"entries":[]})";
    serve ("/manifests/", forged);
    // The real ticket is fetched with the session's token before its address is overridden, so
    // every field but the manifest's stays genuine.
    http::Request request;
    request.url = service->url ("/api/download/gate");
    request.headers.add ("Authorization: Bearer " + store->getSession().getToken());
    auto ticket = nlohmann::json::parse (http::fetch (request, 1 << 20).body.toString().toStdString());
    Sha256 sha;
    sha.update (forged.data(), forged.size());
    // The ticket now agrees with the forged manifest in both hash and size. Only the digest in the
    // signed targets contradicts them, so a client that trusted the ticket would accept the
    // forgery.
    ticket["manifest"]["sha256"] = sha.finish().toStdString();
    ticket["manifest"]["size"] = forged.size();
    service->server().setFault ("/api/download/gate", Fault::withBody (200, ticket.dump(), "application/json"));
    ASSERT_EQ (installGate(), "");
    EXPECT_EQ (fixtures::versionIn (vst3.getChildFile ("ZelvorGate.vst3")), "2.2.0");
    EXPECT_TRUE (log().contains (utf8 ("o pacote inteiro será baixado (o manifesto não confere com o SHA-256"))) << log();
    EXPECT_EQ (rangedRequests(), 0);
}
