#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
#include "store/ReceiptSeal.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    Product otherVendor()
    {
        Product p;
        p.slug = "other";
        p.name = "Other";
        p.kind = "plugin";
        p.bundle = "OtherVendor.vst3";
        return p;
    }

    /** A receipt as the versions before the seal wrote them: the bundle's fingerprint, no MAC. */
    void writeUnsealed (const juce::File& bundle)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("slug", "other");
        object->setProperty ("bundle", "OtherVendor.vst3");
        object->setProperty ("path", bundle.getFullPathName());
        object->setProperty ("version", "1.0.0");
        object->setProperty ("sha256", juce::String::repeatedString ("ab", 32));
        object->setProperty ("installedAt", juce::Time::getCurrentTime().toISO8601 (true));
        object->setProperty ("fingerprint", receipts::fingerprintOf (bundle));
        object->setProperty ("setAside", "");
        receipts::defaultFolder().createDirectory();
        ASSERT_TRUE (receipts::defaultFolder().getChildFile ("other.json").replaceWithText (juce::JSON::toString (juce::var (object))));
    }

    juce::StringArray keptInBackup()
    {
        juce::StringArray names;

        for (const auto& f : sharedDataFolder().getChildFile ("backup/other").findChildFiles (juce::File::findDirectories, false))
            if (f.getChildFile ("Contents/user.txt").existsAsFile())
                names.add (f.getFileName().upToFirstOccurrenceOf ("-", false, false));

        return names;
    }
}

// RFC 4231's test cases 1, 2 and 6 (a key longer than a block).
TEST (Receipts, TheSealIsHmacSha256)
{
    const struct { juce::MemoryBlock key; std::string data; const char* mac; } cases[] = {
        { juce::MemoryBlock (std::string (20, '\x0b').data(), 20), "Hi There",
          "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { juce::MemoryBlock ("Jefe", 4), "what do ya want for nothing?",
          "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { juce::MemoryBlock (std::string (131, '\xaa').data(), 131), "Test Using Larger Than Block-Size Key - Hash Key First",
          "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (receiptSeal::hmacSha256 (c.key, c.data.data(), c.data.size()), c.mac) << c.data;
}

// Someone else's bundle that a catalogue product names, and a receipt for it written by
// hand: unsealed with the right fingerprint, or in the sealed format with a made-up seal.
// Neither makes the bundle Vessa's, so removal keeps it in the backups.
TEST (Receipts, AForgedReceiptNeverMakesRemovalDeleteTheFolder)
{
    for (const bool sealedFormat : { false, true })
    {
        SCOPED_TRACE (sealedFormat ? "sealed format, made-up seal" : "unsealed, matching fingerprint");
        ScopedTestHome home;
        const auto vst3 = home.root().getChildFile ("vst3");
        const auto bundle = vst3.getChildFile ("OtherVendor.vst3");
        ASSERT_TRUE (bundle.getChildFile ("Contents").createDirectory().wasOk());
        ASSERT_TRUE (bundle.getChildFile ("Contents/user.txt").replaceWithText ("the user's own"));

        Store store;    // the first start of this version: from now on nothing unsealed is trusted
        store.getSettings().setVst3Dir (vst3);

        if (sealedFormat)
        {
            receipts::Receipt r;
            r.slug = "other";
            r.bundle = "OtherVendor.vst3";
            r.path = bundle.getFullPathName();
            r.version = "1.0.0";
            ASSERT_TRUE (receipts::write (receipts::defaultFolder(), r));
            const auto file = receipts::defaultFolder().getChildFile ("other.json");
            auto json = juce::JSON::parse (file.loadFileAsString());
            json.getDynamicObject()->setProperty ("mac", juce::String::repeatedString ("0", 64));
            ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (json)));
        }
        else
        {
            writeUnsealed (bundle);
        }

        EXPECT_FALSE (receipts::matching (receipts::defaultFolder(), "other", bundle).has_value());
        ASSERT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, otherVendor())));
        EXPECT_FALSE (bundle.exists());
        EXPECT_EQ (keptInBackup(), juce::StringArray ("OtherVendor.vst3.preservado")) << "the folder was deleted";
    }
}

// The receipts an earlier version wrote are sealed once, at the first start, while their
// bundle still matches; one whose bundle changed since stays unsealed and untrusted.
TEST (Receipts, EarlierReceiptsAreSealedOnceAtTheFirstStart)
{
    for (const bool changedSince : { false, true })
    {
        SCOPED_TRACE (changedSince ? "bundle changed since" : "bundle as installed");
        ScopedTestHome home;
        const auto vst3 = home.root().getChildFile ("vst3");
        const auto bundle = vst3.getChildFile ("OtherVendor.vst3");
        ASSERT_TRUE (bundle.getChildFile ("Contents").createDirectory().wasOk());
        ASSERT_TRUE (bundle.getChildFile ("Contents/user.txt").replaceWithText ("installed"));
        writeUnsealed (bundle);

        if (changedSince)
        {
            ASSERT_TRUE (bundle.getChildFile ("Contents/user.txt").replaceWithText ("changed by hand"));
        }

        Store store;
        store.getSettings().setVst3Dir (vst3);
        EXPECT_EQ (receipts::matching (receipts::defaultFolder(), "other", bundle).has_value(), ! changedSince);
        EXPECT_TRUE (receiptSeal::keyExists());

        // A second start seals nothing more, even a receipt that would match now.
        writeUnsealed (bundle);
        EXPECT_EQ (receipts::sealEarlierReceipts (receipts::defaultFolder()), 0);
        EXPECT_FALSE (receipts::matching (receipts::defaultFolder(), "other", bundle).has_value());
    }
}

// The package's files as the receipt lists them decide the match; files added since do not.
TEST (Receipts, AddedFilesAreNamedAndLeaveTheMatch)
{
    ScopedTestHome home;
    const auto bundle = home.root().getChildFile ("vst3/Gate.vst3");
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux").createDirectory().wasOk());
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Gate.so").replaceWithText ("code"));

    receipts::Receipt r;
    r.slug = "gate";
    r.bundle = "Gate.vst3";
    r.path = bundle.getFullPathName();
    ASSERT_TRUE (receipts::write (receipts::defaultFolder(), r));
    const auto written = receipts::read (receipts::defaultFolder(), "gate");
    ASSERT_TRUE (written.has_value());
    ASSERT_EQ (written->files.size(), 1u);
    EXPECT_EQ (written->files[0].path, "Contents/x86_64-linux/Gate.so");
    EXPECT_EQ (written->files[0].sha256, "5694d08a2e53ffcae0c3103e5ad6f6076abd960eb1f8a56577040bc1028f702b");

    ASSERT_TRUE (bundle.getChildFile ("Contents/Resources").createDirectory().wasOk());
    ASSERT_TRUE (bundle.getChildFile ("Contents/Resources/licence.key").replaceWithText ("activated"));
    EXPECT_TRUE (receipts::matching (receipts::defaultFolder(), "gate", bundle).has_value());
    EXPECT_EQ (receipts::filesAddedTo (written->files, bundle), juce::StringArray ("Contents/Resources/licence.key"));
}
