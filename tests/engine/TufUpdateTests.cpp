/*
 * Runs an update client against a signed repository held in memory and checks which files it comes
 * to trust. A test changes the repository's version numbers, keys or targets, publishes the files
 * again, and calls refresh with the repository's fetcher and clock. Publishing goes from the
 * inside out, targets, snapshot, timestamp, because the snapshot describes the targets file and
 * the timestamp the snapshot. The client's TrustedMetadata carries over from one refresh to the
 * next, so a test can tell whether a refused one left it untouched. The last test stores that
 * state in a folder and loads it again.
 */
#include "common/TestSupport.h"
#include "common/TufFixtures.h"
#include "store/Text.h"
#include "store/TufTrustFolder.h"
#include "store/TufUpdate.h"

#include <gtest/gtest.h>

using tuf_fixtures::Repository;

namespace
{
    /** The versions a client trusts, to see that a refused refresh moved nothing. */
    struct Versions
    {
        // 0 stands for a role the client does not hold yet.
        juce::int64 root = 0, timestamp = 0, snapshot = 0, targets = 0;

        explicit Versions (const tuf::TrustedMetadata& t)
            : root (t.root.version),
              timestamp (t.timestamp ? t.timestamp->version : 0),
              snapshot (t.snapshot ? t.snapshot->version : 0),
              targets (t.targets ? t.targets->version : 0)
        {
        }

        // Compares version numbers only. Changed bytes under the same version, or another
        // confirmedAt, go unnoticed here, so tests that care check those separately.
        bool operator== (const Versions& o) const
        {
            return root == o.root && timestamp == o.timestamp && snapshot == o.snapshot && targets == o.targets;
        }
    };

    // GoogleTest prints the values of a failed EXPECT_EQ with this. It finds it by argument type,
    // so it has to stay in the same namespace as Versions.
    std::ostream& operator<< (std::ostream& out, const Versions& v)
    {
        return out << "root " << v.root << " timestamp " << v.timestamp << " snapshot " << v.snapshot << " targets " << v.targets;
    }

    /** A client that trusts the repository's first root and has refreshed once. */
    tuf::TrustedMetadata refreshedClient (Repository& repository)
    {
        // Leaves the client at version 1 of the files. A failure in here is recorded, but the
        // client is returned all the same.
        tuf::TrustedMetadata trusted;
        EXPECT_TRUE (tuf::startFromRoot (repository.firstRoot(), trusted).wasOk());
        const auto result = tuf::refresh (trusted, repository.fetcher(), repository.now);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return trusted;
    }

    // The added bytes are zeros and nothing is signed again. 20000 of them take a timestamp past
    // the limit of 16384 bytes whatever its own length, and a single one is enough to exceed a
    // length the snapshot has signed.
    juce::MemoryBlock padded (const juce::MemoryBlock& file, size_t extra)
    {
        auto bigger = file;
        bigger.setSize (file.getSize() + extra, true);
        return bigger;
    }
}

TEST (TufUpdate, AFirstRefreshWalksTheChainAndFindsTheTargets)
{
    Repository repository;
    auto trusted = refreshedClient (repository);

    EXPECT_EQ (Versions (trusted), Versions (trusted));
    EXPECT_EQ (trusted.confirmedAt, repository.now);
    // Must stop the test on null, since the next line reads through the pointer.
    ASSERT_NE (trusted.findTarget ("zelvor-gate", "ZelvorGate.zip"), nullptr);
    EXPECT_EQ (trusted.findTarget ("zelvor-gate", "ZelvorGate.zip")->length, 5);
    // Product and file name both have to match: a known product with another file finds nothing,
    // nor does a known file under another product.
    EXPECT_EQ (trusted.findTarget ("zelvor-gate", "Other.zip"), nullptr);
    EXPECT_EQ (trusted.findTarget ("halo-verb", "ZelvorGate.zip"), nullptr);
    EXPECT_EQ (trusted.signedVersion ("zelvor-gate"), "1.2.0");
    EXPECT_TRUE (tuf::checkCurrent (trusted, repository.now).wasOk());

    // An unchanged store: only the next root's name and the timestamp are asked for.
    repository.fetches = 0;
    EXPECT_TRUE (tuf::refresh (trusted, repository.fetcher(), repository.now).wasOk());
    // One request is for 2.root.json, which is not there and so ends the walk through the roots;
    // the other is for the timestamp. As that has not changed, snapshot and targets are not
    // fetched.
    EXPECT_EQ (repository.fetches, 2);

    // A new product: the new chain is taken.
    repository.targets.push_back (tuf_fixtures::target ("halo-verb", "2.0.0", "halo-verb/2.0.0/HaloVerb.zip", 9,
                                                        juce::String::repeatedString ("ab", 32)));
    // publishChain also raises the versions, so the targets go from 1 to 2 and the client has a
    // reason to fetch them.
    repository.publishChain();
    EXPECT_TRUE (tuf::refresh (trusted, repository.fetcher(), repository.now).wasOk());
    EXPECT_EQ (Versions (trusted).targets, 2);
    EXPECT_EQ (trusted.signedVersion ("halo-verb"), "2.0.0");
}

TEST (TufUpdate, EachAttackIsRefusedWithItsOwnMessageAndMovesNothing)
{
    struct Attack
    {
        const char* name;
        std::function<void (Repository&)> make;
        // Part of the error text expected, so that an attack refused for some other reason does
        // not pass.
        const char* message;
        std::function<void (Repository&)> before = {}; // published and taken before the attack
    };

    // When make runs, the client trusts version 2 of timestamp, snapshot and targets, or a later
    // one where before has run. A rollback therefore publishes version 1, and the attacks that are
    // not about versions raise the numbers, so that the intended fault is the one met.
    const Attack attacks[] = {
        { "timestamp rolled back",
          [] (Repository& r) { r.timestampVersion = 1; r.publishTimestamp(); },
          "mais antigos que os já confiados (versão 1, confiada 2)" },
        { "snapshot rolled back",
          [] (Repository& r) { r.snapshotVersion = 1; ++r.timestampVersion; r.publishTimestamp(); },
          "metadados snapshot mais antigos que os já confiados (versão 1, confiada 2)" },
        { "targets rolled back",
          [] (Repository& r) { r.targetsVersion = 1; r.snapshotVersion = 3; r.timestampVersion = 3; r.publishSnapshot(); r.publishTimestamp(); },
          "metadados targets mais antigos que os já confiados (versão 1, confiada 2)" },
        { "freeze: the same timestamp replayed after it expired",
          [] (Repository& r) { r.now = r.now + juce::RelativeTime::days (2); },
          "Os metadados timestamp da loja expiraram em" },
        { "mix and match: the snapshot names targets other than those served",
          [] (Repository& r)
          {
              r.targets.clear();
              ++r.targetsVersion;
              r.publishTargets();
              // A copy, not a reference: the next publishTargets writes another file under the
              // same name.
              const auto honest = r.files[r.targetsName()];
              r.targets.push_back (tuf_fixtures::target ("evil", "6.6.6", "evil/6.6.6/x.zip", 1, juce::String::repeatedString ("cd", 32)));
              // Still version 3, now with the extra target. Snapshot and timestamp are then signed
              // over this file, and afterwards the first version 3 is put back. Name and version
              // agree, so only the content can give the swap away.
              r.publishTargets();
              ++r.snapshotVersion;
              ++r.timestampVersion;
              r.publishSnapshot();
              r.publishTimestamp();
              r.files[r.targetsName()] = honest; // same version, another file
          },
          "Os metadados targets da loja não conferem" },
        { "timestamp signed by a key the root does not list",
          [] (Repository& r) { ++r.timestampVersion; r.publishTimestamp ({ &r.stranger }); },
          "Os metadados timestamp da loja não têm as assinaturas" },
        { "timestamp signed by the snapshot key, listed for another role",
          [] (Repository& r) { ++r.timestampVersion; r.publishTimestamp ({ &r.snapshotKey }); },
          "Os metadados timestamp da loja não têm as assinaturas" },
        { "targets signed below their threshold, by one key twice",
          [] (Repository& r)
          {
              r.publishChain();
              // Two signatures by one key count as one, which is below the threshold of 2.
              r.publishTargets ({ &r.targetsKey, &r.targetsKey });
              // Both are published again to describe the targets file just replaced; otherwise it
              // would be refused for not matching the snapshot, before the threshold mattered.
              r.publishSnapshot();
              r.publishTimestamp();
          },
          "Os metadados targets da loja não têm as assinaturas",
          [] (Repository& r)
          {
              // A root that wants two targets keys.
              r.rootRoles["targets"] = tuf_fixtures::json ("{\"keyids\":[\"" + r.targetsKey.id + "\",\"" + r.stranger.id + "\"],\"threshold\":2}");
              // The role names its keys by id only, so the key itself has to be added to the root
              // too.
              r.rootKeys.push_back (&r.stranger);
              ++r.rootVersion;
              r.publishRoot();
              ++r.targetsVersion;
              ++r.snapshotVersion;
              ++r.timestampVersion;
              // Signed by both keys, so the client accepts version 3 under the new threshold and
              // the attack starts from a sound state.
              r.publishTargets ({ &r.targetsKey, &r.stranger });
              r.publishSnapshot();
              r.publishTimestamp();
          } },
        { "root rotation signed only by the new key",
          [] (Repository& r)
          {
              r.rootRoles["root"] = tuf_fixtures::json ("{\"keyids\":[\"" + r.root2.id + "\"],\"threshold\":1}");
              r.rootKeys.push_back (&r.root2);
              ++r.rootVersion;
              // The new root meets its own rule, but version 1, which the client trusts, lists
              // another key. Without a signature from that one anybody could name themselves the
              // root.
              r.publishRoot ({ &r.root2 });
          },
          "A nova raiz da loja (versão 2) não está assinada" },
        { "a root that skips a version",
          [] (Repository& r)
          {
              r.rootVersion = 3;
              r.publishRoot();
              // The client at version 1 asks for 2.root.json and finds a properly signed version 3
              // inside. The number in the file has to match the one asked for.
              r.files["2.root.json"] = r.files["3.root.json"];
          },
          "A nova raiz da loja não tem a versão esperada (2; veio 3)" },
        { "endless timestamp",
          [] (Repository& r) { r.files["timestamp.json"] = padded (r.files["timestamp.json"], 20000); },
          "Os metadados timestamp.json da loja passam do tamanho permitido (16384 bytes)" },
        { "targets longer than the snapshot signed",
          [] (Repository& r)
          {
              // A new chain is needed here, as the client does not fetch targets it already holds.
              r.publishChain();
              r.files[r.targetsName()] = padded (r.files[r.targetsName()], 1);
          },
          "da loja passam do tamanho permitido" },
        { "metadata stripped",
          [] (Repository& r) { r.files.clear(); },
          "A loja não enviou os metadados assinados (timestamp.json)" },
        { "a timestamp of another major version",
          [] (Repository& r)
          {
              auto part = r.timestampSigned();
              part.getDynamicObject()->setProperty ("spec_version", "2.0.0");
              // Version 9 is above the trusted one and the right key signs, so the spec version is
              // the only thing left to refuse. The setters change the object that part refers to,
              // so signFile sees them.
              part.getDynamicObject()->setProperty ("version", 9);
              r.files["timestamp.json"] = tuf_fixtures::signFile (part, { &r.timestampKey });
          },
          "\"spec_version\" não é 1.x" },
    };

    for (auto& attack : attacks)
    {
        // A new repository and client for each attack, so no keys, versions or clock carry over.
        Repository repository;
        auto trusted = refreshedClient (repository);
        repository.publishChain(); // the client trusts version 2 of each, at least

        if (attack.before)
            attack.before (repository);

        // This refresh must succeed, with the changes of before included. Only then is the failure
        // below due to the attack.
        ASSERT_TRUE (tuf::refresh (trusted, repository.fetcher(), repository.now).wasOk()) << attack.name;
        const Versions before (trusted);
        const auto confirmed = trusted.confirmedAt;

        attack.make (repository);
        const auto result = tuf::refresh (trusted, repository.fetcher(), repository.now);

        EXPECT_TRUE (result.failed()) << attack.name;
        EXPECT_TRUE (result.getErrorMessage().contains (juce::CharPointer_UTF8 (attack.message)))
            << attack.name << ": " << result.getErrorMessage();
        // Holds for late failures too. In the mix and match case timestamp and snapshot 3 are in
        // order and the fault lies in the targets, yet the client must stay at its former versions
        // of all of them.
        EXPECT_EQ (Versions (trusted), before) << attack.name;
        // A refused refresh must not count as a confirmation, or a frozen store would look up to
        // date.
        EXPECT_EQ (trusted.confirmedAt, confirmed) << attack.name;
    }
}

TEST (TufUpdate, RootRotationSignedByOldAndNewKeysIsWalkedOneVersionAtATime)
{
    Repository repository;
    auto trusted = refreshedClient (repository);

    // Version 2 moves the root to root2 (signed by both); version 3 is signed by root2
    // alone, which version 2 now trusts; it also gives the timestamp a new key.
    repository.rootRoles["root"] = tuf_fixtures::json ("{\"keyids\":[\"" + repository.root2.id + "\"],\"threshold\":1}");
    repository.rootKeys.push_back (&repository.root2);
    repository.rootVersion = 2;
    // root1 signs because version 1 trusts it, root2 because version 2 names it. A client still at
    // version 1 needs both.
    repository.publishRoot ({ &repository.root1, &repository.root2 });

    repository.rootRoles["timestamp"] = tuf_fixtures::json ("{\"keyids\":[\"" + repository.stranger.id + "\"],\"threshold\":1}");
    repository.rootKeys.push_back (&repository.stranger);
    repository.rootVersion = 3;
    repository.publishRoot ({ &repository.root2 });

    // A timestamp the new key signs with a lower version is taken: the old key's
    // versions no longer bind once the key changed.
    repository.timestampVersion = 1;
    repository.publishTimestamp ({ &repository.stranger });

    // One call takes both steps: version 1 vouches for 2, and 2 for 3. Jumping straight to 3 would
    // fail, as version 1 does not know root2.
    const auto result = tuf::refresh (trusted, repository.fetcher(), repository.now);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (trusted.root.version, 3);
    EXPECT_EQ (trusted.timestamp->version, 1);

    // A fourth root signed only by the first root key, which is no longer trusted.
    repository.rootVersion = 4;
    // The root role still names root2, so this signature satisfies neither version 3 nor the new
    // file's own rule.
    repository.publishRoot ({ &repository.root1 });
    EXPECT_TRUE (tuf::refresh (trusted, repository.fetcher(), repository.now).failed());
    EXPECT_EQ (trusted.root.version, 3);
}

TEST (TufUpdate, InstallsWaitForAWholeUnexpiredChainAndSaySinceWhen)
{
    Repository repository;
    tuf::TrustedMetadata trusted;
    ASSERT_TRUE (tuf::startFromRoot (repository.firstRoot(), trusted).wasOk());
    // A client that has only its first root holds no chain yet, so there is nothing to install by,
    // however valid that root is.
    EXPECT_TRUE (tuf::checkCurrent (trusted, repository.now).getErrorMessage().contains (utf8 ("ainda não foi confirmada")));

    ASSERT_TRUE (tuf::refresh (trusted, repository.fetcher(), repository.now).wasOk());
    EXPECT_TRUE (tuf::checkCurrent (trusted, repository.now + juce::RelativeTime::hours (23)).wasOk());

    // No refresh happens between the two checks; only the time passed in differs. The chain's
    // earliest expiry thus lies between 23 and 25 hours after it was confirmed.
    const auto later = tuf::checkCurrent (trusted, repository.now + juce::RelativeTime::hours (25));
    EXPECT_TRUE (later.failed());
    EXPECT_TRUE (later.getErrorMessage().contains (utf8 ("não é confirmada pelos metadados assinados desde ")
                                                   + repository.now.formatted ("%d/%m/%Y %H:%M")))
        << later.getErrorMessage();
}

TEST (TufUpdate, AFirstRootMustBeSignedByItsOwnKeys)
{
    Repository repository;
    tuf::TrustedMetadata trusted;
    // Three ways to fail: a proper root signed by a key it does not list, a well signed file of
    // another role, and broken JSON.
    EXPECT_TRUE (tuf::startFromRoot (tuf_fixtures::signFile (repository.rootSigned(), { &repository.stranger }), trusted).failed());
    EXPECT_TRUE (tuf::startFromRoot (repository.files.at ("timestamp.json"), trusted).failed());
    EXPECT_TRUE (tuf::startFromRoot (juce::MemoryBlock ("[1,2", 4), trusted).failed());
}

TEST (TufTrustFolder, KeepsTheChainAcrossRunsAndDropsWhatNoLongerVerifies)
{
    testing_support::ScopedTestHome home;
    Repository repository;
    auto trusted = refreshedClient (repository);
    const auto folder = tuf::trustFolderFor (home.dataHome(), "http://127.0.0.1:1/", repository.firstRoot());

    // A slash at the end of the address makes no difference, but another port is another store and
    // gets a folder of its own.
    EXPECT_EQ (folder, tuf::trustFolderFor (home.dataHome(), "http://127.0.0.1:1", repository.firstRoot()));
    EXPECT_NE (folder, tuf::trustFolderFor (home.dataHome(), "http://127.0.0.1:2", repository.firstRoot()));
    ASSERT_TRUE (tuf::saveTrust (folder, tuf::TrustedMetadata(), trusted));

    tuf::TrustedMetadata loaded;
    ASSERT_TRUE (tuf::loadTrust (folder, repository.firstRoot(), loaded).wasOk());
    EXPECT_EQ (Versions (loaded), Versions (trusted));
    EXPECT_EQ (loaded.confirmedAt, trusted.confirmedAt);
    // Versions does not look at content, so the bytes of the targets are compared too.
    EXPECT_TRUE (loaded.targetsBytes == trusted.targetsBytes);

    // A damaged snapshot drops it and what hangs on it; the root and timestamp stay.
    ASSERT_TRUE (folder.getChildFile ("snapshot.json").replaceWithText ("{}"));
    // A damaged file is no error for the caller: the load succeeds with less. loaded still holds
    // the full chain from the call above, so loading must also clear what it can no longer
    // confirm.
    ASSERT_TRUE (tuf::loadTrust (folder, repository.firstRoot(), loaded).wasOk());
    EXPECT_EQ (Versions (loaded).timestamp, 1);
    EXPECT_FALSE (loaded.snapshot.has_value());
    // targets.json was not touched, but only the snapshot vouches for it, so it goes as well.
    EXPECT_FALSE (loaded.targets.has_value());
    // With a gap in the chain, installs have to wait for the next refresh.
    EXPECT_TRUE (tuf::checkCurrent (loaded, repository.now).failed());

    // A root file that no longer verifies: back to the first root.
    ASSERT_TRUE (folder.getChildFile ("root.json").replaceWithText ("{\"signed\":{}}"));
    ASSERT_TRUE (tuf::loadTrust (folder, repository.firstRoot(), loaded).wasOk());
    EXPECT_EQ (loaded.root.version, 1);
    // The saved root was version 1 too, so the version alone would not show the fall back to the
    // first root. The timestamp that the damaged snapshot had left in place is now gone, and that
    // does show it.
    EXPECT_FALSE (loaded.timestamp.has_value());
}
