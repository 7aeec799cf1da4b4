/*
 * Seals short byte strings with platform::protect, opens them with platform::unprotect, and checks
 * both the round trip and the inputs that have to fail. A ScopedTestHome comes before the first
 * seal, because outside Windows that seal creates the key file under the current home. The tests
 * for that platform then change the file's mode, owner or path, or switch to another home, and
 * expect bytes sealed earlier to be refused. The last test works one layer up, on the text form
 * that settings makes of a sealed token.
 */
#include "common/TestSupport.h"
#include "platform/Platform.h"
#include "store/Settings.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using testing_support::ScopedTestHome;

namespace
{
    juce::MemoryBlock bytesOf (const char* text)
    {
        return juce::MemoryBlock (text, strlen (text));
    }

   #if ! JUCE_WINDOWS
    // The 07777 mask keeps set-uid, set-gid and sticky beside the permission bits, so a match with
    // 0600 also shows those three are clear. st starts zeroed, so a missing file gives mode 0,
    // which matches none of the expected modes.
    int modeOf (const juce::File& f)
    {
        struct stat st {};
        stat (f.getFullPathName().toRawUTF8(), &st);
        return (int) (st.st_mode & 07777);
    }
   #endif
}

#if JUCE_WINDOWS
// Windows seals through DPAPI with the user's own key, kept by the system.
TEST (TokenProtection, RoundTripThroughTheUsersDataProtection)
{
    ScopedTestHome home;
    juce::MemoryBlock sealed, opened, again;
    ASSERT_TRUE (platform::protect (bytesOf ("segredo-123"), sealed).wasOk());
    ASSERT_TRUE (platform::unprotect (sealed, opened).wasOk());
    EXPECT_EQ (opened, bytesOf ("segredo-123"));
    EXPECT_EQ (sealed.toString().indexOf ("segredo"), -1);
    EXPECT_EQ (platform::tokenKeyFile(), juce::File()) << "no key file of our own";

    ASSERT_TRUE (platform::protect (bytesOf ("segredo-123"), again).wasOk());
    EXPECT_NE (sealed, again);
}
#else
TEST (TokenProtection, RoundTripCreatesAPrivateKeyFile)
{
    ScopedTestHome home;
    ASSERT_FALSE (platform::tokenKeyFile().exists());

    juce::MemoryBlock sealed, opened;
    ASSERT_TRUE (platform::protect (bytesOf ("segredo-123"), sealed).wasOk());
    ASSERT_TRUE (platform::unprotect (sealed, opened).wasOk());

    EXPECT_EQ (opened, bytesOf ("segredo-123"));
    EXPECT_EQ (modeOf (platform::tokenKeyFile()), 0600);
    EXPECT_EQ (modeOf (platform::tokenKeyFile().getParentDirectory()), 0700);
    EXPECT_FALSE (platform::tokenKeyFile().isAChildOf (platform::userConfigHome()));

    // Each seal uses a fresh nonce.
    juce::MemoryBlock again;
    ASSERT_TRUE (platform::protect (bytesOf ("segredo-123"), again).wasOk());
    EXPECT_NE (sealed, again);
}

#endif

TEST (TokenProtection, EveryTamperedByteIsRefused)
{
    ScopedTestHome home;
    juce::MemoryBlock sealed, opened;
    ASSERT_TRUE (platform::protect (bytesOf ("token"), sealed).wasOk());

    // Windows checks the blob's signature over every byte; Wine's DPAPI reads past
    // the master-key name and much of the header, so only the cut blobs below show there.
    const bool everyByte = ! testing_support::runsUnderWine();

    // One bit is flipped per pass on a fresh copy, so a blob that still opens points to that one
    // byte. Under Wine everyByte is false and the body does not run.
    for (size_t i = 0; everyByte && i < sealed.getSize(); ++i)
    {
        auto tampered = sealed;
        static_cast<unsigned char*> (tampered.getData())[i] ^= 0x01;
        EXPECT_TRUE (platform::unprotect (tampered, opened).failed()) << "byte " << i;
    }

    // The loop left the length alone. Here the last byte goes, then the whole blob, and both have
    // to come back as a failed result.
    auto cut = sealed;
    cut.setSize (sealed.getSize() - 1);
    EXPECT_TRUE (platform::unprotect (cut, opened).failed());
    EXPECT_TRUE (platform::unprotect (juce::MemoryBlock(), opened).failed());
}

// The key file is Linux's own; DPAPI's keys belong to the system.
#if ! JUCE_WINDOWS
TEST (TokenProtection, DataFromAnotherKeyIsRefused)
{
    juce::MemoryBlock sealed;

    {
        // Ends with the inner scope, before the second home is built, so that nothing but the
        // sealed bytes passes from one to the other.
        ScopedTestHome otherMachine;
        ASSERT_TRUE (platform::protect (bytesOf ("token"), sealed).wasOk());
    }

    ScopedTestHome home;
    juce::MemoryBlock mine, opened;
    // Without this seal the refusal could come from a missing key instead of a wrong one.
    ASSERT_TRUE (platform::protect (bytesOf ("x"), mine).wasOk()); // this user's key exists
    EXPECT_TRUE (platform::unprotect (sealed, opened).failed());
}

TEST (TokenProtection, KeyFileOthersCouldReadIsRefused)
{
    // Each mode opens 0600 to someone else: 0640 lets the group read, 0604 others, 0660 lets the
    // group read and write, 0644 lets both read. A new home per mode brings a new key file, so one
    // chmod does not carry over to the next.
    for (int mode : { 0640, 0604, 0660, 0644 })
    {
        ScopedTestHome home;
        juce::MemoryBlock sealed, opened;
        ASSERT_TRUE (platform::protect (bytesOf ("token"), sealed).wasOk());

        chmod (platform::tokenKeyFile().getFullPathName().toRawUTF8(), (mode_t) mode);
        EXPECT_TRUE (platform::unprotect (sealed, opened).failed()) << std::oct << mode;
        EXPECT_TRUE (platform::protect (bytesOf ("token"), sealed).failed()) << std::oct << mode;
    }
}

TEST (TokenProtection, KeyFileOwnedByAnotherUserIsRefused)
{
    // Root may read the file whoever owns it, so the refusal below comes from the ownership and
    // not from a denied open.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the key file away";

    ScopedTestHome home;
    juce::MemoryBlock sealed, opened;
    ASSERT_TRUE (platform::protect (bytesOf ("token"), sealed).wasOk());
    ASSERT_EQ (chown (platform::tokenKeyFile().getFullPathName().toRawUTF8(), 65534, 65534), 0);

    EXPECT_TRUE (platform::unprotect (sealed, opened).failed());
}

TEST (TokenProtection, SymlinkedKeyFileIsRefused)
{
    ScopedTestHome home;
    juce::MemoryBlock sealed, opened;
    ASSERT_TRUE (platform::protect (bytesOf ("token"), sealed).wasOk());

    auto key = platform::tokenKeyFile();
    // A rename within the folder keeps the key's bytes, mode and owner, which leaves the link
    // itself as the reason to refuse.
    auto moved = key.getSiblingFile ("elsewhere.key");
    ASSERT_TRUE (key.moveFileTo (moved));
    ASSERT_EQ (symlink (moved.getFullPathName().toRawUTF8(), key.getFullPathName().toRawUTF8()), 0);

    EXPECT_TRUE (platform::unprotect (sealed, opened).failed());
}

#endif

TEST (TokenProtection, StoredFormIsJuceBase64OfTheSealedBytes)
{
    ScopedTestHome home;
    auto stored = settings::protectToken ("abc");

    // The byte count, a full stop, then the encoded bytes.
    ASSERT_TRUE (stored.containsChar ('.'));
    // JUCE's base64 is its own variant with the size in front (a 40-byte blob starts with "40."),
    // so it has to be read back with fromBase64Encoding and not with a standard decoder.
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (stored));
    EXPECT_EQ (stored.upToFirstOccurrenceOf (".", false, false).getIntValue(), (int) decoded.getSize());

    EXPECT_EQ (settings::unprotectToken (stored), "abc");
    // Text that does not decode gives an empty token, not an error the caller would have to
    // handle.
    EXPECT_EQ (settings::unprotectToken ("not base64 at all"), "");
    EXPECT_EQ (settings::protectToken (""), "");
}
