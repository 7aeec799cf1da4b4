#include "common/TestSupport.h"
#include "platform/Platform.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    /** Exactly these bytes in settings.json (also none at all, which replaceWithData would turn into no file). */
    void writeBytes (const void* data, size_t size)
    {
        juce::FileOutputStream out (settings::file());
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (0));
        ASSERT_TRUE (out.truncate().wasOk());
        ASSERT_TRUE (out.write (data, size));
    }

    struct Seen
    {
        juce::String server, email, name, token, vst3Dir;
        bool keepBackup;

        static Seen of (const Store& s)
        {
            return { s.getSession().getServer(), s.getSession().getEmail(), s.getSession().getName(), s.getSession().getToken(), s.getSettings().getVst3Dir().getFullPathName(), s.getSettings().getKeepBackup() };
        }

        bool operator== (const Seen& o) const
        {
            return server == o.server && email == o.email && name == o.name && token == o.token
                && vst3Dir == o.vst3Dir && keepBackup == o.keepBackup;
        }

        friend std::ostream& operator<< (std::ostream& out, const Seen& s)
        {
            return out << s.server << " | " << s.email << " | " << s.name << " | " << s.token << " | "
                       << s.vst3Dir << " | " << s.keepBackup;
        }
    };
}

TEST (SettingsAtStartUp, FileCutAtEveryLengthStartsWithTheDefaults)
{
    ScopedTestHome home;

    // A file as the client writes it, with every key away from its default and
    // letters of more than one byte, so cuts also fall inside a character.
    {
        Store store;
        store.getSession().setServer ("http://127.0.0.1:9/loja");
        store.getSession().setEmail (utf8 ("joão@example.com"));
        store.getSession().setName (utf8 ("Conceição Ávila"));
        store.getSession().setToken ("um-token-de-teste");
        store.getSettings().setKeepBackup (false);
        store.getSettings().setVst3Dir (home.root().getChildFile ("plug-ins"));
        ASSERT_TRUE (store.getSettings().save().wasOk());
    }

    juce::MemoryBlock full;
    ASSERT_TRUE (settings::file().loadFileAsData (full));

    Seen whole;
    {
        Store store;
        whole = Seen::of (store);
        ASSERT_EQ (whole.token, "um-token-de-teste");
        ASSERT_FALSE (whole.keepBackup);
    }

    const Seen defaults { settings::defaultServer, {}, {}, {}, platform::defaultVst3Folder().getFullPathName(), true };

    // Anything that ends before the closing brace is not a JSON object.
    const auto* bytes = static_cast<const char*> (full.getData());
    size_t closing = full.getSize();

    while (closing > 0 && bytes[closing - 1] != '}')
        --closing;

    for (size_t length = 0; length < full.getSize(); ++length)
    {
        writeBytes (bytes, length);
        Store store;

        EXPECT_EQ (Seen::of (store), length < closing ? defaults : whole) << "cut at " << length << " of " << full.getSize();

        if (::testing::Test::HasFailure())
            break;
    }
}

TEST (SettingsAtStartUp, StoredTokenCutAtEveryLengthSignsOutAndKeepsTheRest)
{
    ScopedTestHome home;

    {
        Store store;
        store.getSession().setEmail ("ana@example.com");
        store.getSession().setToken ("um-token-de-teste");
        ASSERT_TRUE (store.getSettings().save().wasOk());
    }

    auto record = settings::parse (settings::file().loadFileAsString());
    const auto stored = record.storedToken;
    ASSERT_GT (stored.length(), 0);

    juce::MemoryBlock sealed;
    ASSERT_TRUE (sealed.fromBase64Encoding (stored));

    for (int length = 0; length < stored.length(); ++length)
    {
        record.storedToken = stored.substring (0, length);

        // JUCE's base-64 fills missing characters with zero bits, so a cut that only
        // drops zero bits of the last character still holds the same sealed bytes.
        juce::MemoryBlock cut;

        if (cut.fromBase64Encoding (record.storedToken) && cut == sealed)
            continue;

        ASSERT_TRUE (settings::file().replaceWithText (settings::serialise (record)));
        Store store;

        EXPECT_EQ (store.getSession().getToken(), "") << "cut at " << length;
        EXPECT_EQ (store.getSession().getEmail(), "ana@example.com");

        if (::testing::Test::HasFailure())
            break;
    }
}
