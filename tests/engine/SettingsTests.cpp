#include "common/TestSupport.h"
#include "platform/Platform.h"
#include "store/Settings.h"
#include "store/Store.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    void writeSettings (const juce::String& text)
    {
        ASSERT_TRUE (settings::file().replaceWithText (text));
    }
}

TEST (Settings, FileContentsGiveTheseValues)
{
    struct Case
    {
        const char* fileText;
        const char* server;
        const char* email;
        bool keepBackup;
        bool defaultFolder;
    };

    const Case cases[] = {
        { "",                                               settings::defaultServer, "",  true,  true },
        { "not json",                                       settings::defaultServer, "",  true,  true },
        { "[1, 2]",                                         settings::defaultServer, "",  true,  true },
        { R"({"server": "http://a"})",                      "http://a",              "",  true,  true },
        { R"({"keepBackup": false})",                       settings::defaultServer, "",  false, true },
        { R"({"keepBackup": "false", "email": 5})",         settings::defaultServer, "5", false, true },
        { R"({"vst3Dir": ""})",                             settings::defaultServer, "",  true,  true },
        { R"({"vst3Dir": "relative/path"})",                settings::defaultServer, "",  true,  true },
       #if JUCE_WINDOWS
        { R"({"vst3Dir": "D:\\VST3", "other": 1})",       settings::defaultServer, "",  true,  false },
        { R"({"vst3Dir": "/opt/vst3"})",                    settings::defaultServer, "",  true,  true },
       #else
        { R"({"vst3Dir": "/opt/vst3", "other": 1})",        settings::defaultServer, "",  true,  false },
       #endif
    };

    for (auto& c : cases)
    {
        ScopedTestHome home;
        writeSettings (c.fileText);
        Store store;

        SCOPED_TRACE (c.fileText);
        EXPECT_EQ (store.getServer(), c.server);
        EXPECT_EQ (store.getEmail(), c.email);
        EXPECT_EQ (store.getToken(), "");
        EXPECT_EQ (store.getKeepBackup(), c.keepBackup);
        EXPECT_EQ (store.getVst3Dir() == platform::defaultVst3Folder(), c.defaultFolder);
    }
}

TEST (Settings, MissingFileGivesDefaults)
{
    ScopedTestHome home;
    Store store;
    EXPECT_EQ (store.getServer(), settings::defaultServer);
    EXPECT_TRUE (store.getKeepBackup());
    EXPECT_EQ (store.getVst3Dir(), platform::defaultVst3Folder());
    EXPECT_FALSE (store.isSignedIn());
}

TEST (Settings, SaveWritesSixKeysInOrderWithCrLfAndNoBom)
{
    ScopedTestHome home;

    {
        Store store;
        store.setServer ("http://127.0.0.1:9");
        store.setEmail ("ana@example.com");
        store.setName (juce::String::fromUTF8 ("Ana Conceição"));
        store.setToken ("tok-visible-secret");
        store.setKeepBackup (false);
        store.setVst3Dir (juce::File ("/tmp/vst3 folder"));
        store.saveSettings();
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (settings::file().loadFileAsData (bytes));
    auto text = bytes.toString();

    EXPECT_NE ((unsigned char) text[0], 0xef) << "no byte-order mark";
    EXPECT_TRUE (text.startsWith ("{\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    const char* keys[] = { "\"server\"", "\"email\"", "\"name\"", "\"token\"", "\"keepBackup\"", "\"vst3Dir\"" };
    int last = -1;

    for (auto* key : keys)
    {
        auto at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }

    EXPECT_FALSE (text.contains ("tok-visible-secret"));
    EXPECT_EQ (settings::file().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1)
        << "no temporary file left behind";

    Store reloaded;
    EXPECT_EQ (reloaded.getServer(), "http://127.0.0.1:9");
    EXPECT_EQ (reloaded.getEmail(), "ana@example.com");
    EXPECT_EQ (reloaded.getName(), juce::String::fromUTF8 ("Ana Conceição"));
    EXPECT_EQ (reloaded.getToken(), "tok-visible-secret");
    EXPECT_FALSE (reloaded.getKeepBackup());
    EXPECT_EQ (reloaded.getVst3Dir(), juce::File ("/tmp/vst3 folder"));
}

TEST (Settings, SignOutKeepsEmailAndNameButDropsTheToken)
{
    ScopedTestHome home;

    {
        Store store;
        store.setEmail ("ana@example.com");
        store.setName ("Ana");
        store.setToken ("abc");
        store.saveSettings();
        store.signOut();
    }

    auto record = settings::parse (settings::file().loadFileAsString());
    EXPECT_EQ (record.storedToken, "");
    EXPECT_EQ (record.email, "ana@example.com");
    EXPECT_EQ (record.name, "Ana");
}

TEST (Settings, SaveDisabledWritesNothing)
{
    ScopedTestHome home;
    Store store;
    store.saveEnabled = false;
    store.setToken ("abc");
    store.saveSettings();
    store.signOut();
    EXPECT_FALSE (settings::file().exists());
}

TEST (Settings, TokenThatDoesNotOpenSignsOutAndKeepsTheRest)
{
    ScopedTestHome home;
    writeSettings (R"({"server": "http://x", "email": "a@b", "token": "12.AAAAAAAAAAAAAAAA"})");

    Store store;
    EXPECT_FALSE (store.isSignedIn());
    EXPECT_EQ (store.getServer(), "http://x");
    EXPECT_EQ (store.getEmail(), "a@b");
}

// Only Linux's key file can be put out of reach; DPAPI always seals.
#if ! JUCE_WINDOWS
TEST (Settings, UnprotectableTokenIsSavedEmpty)
{
    ScopedTestHome home;
    // A key path that cannot be created: a file sits where its folder should be.
    platform::tokenKeyFile().getParentDirectory().getParentDirectory().createDirectory();
    platform::tokenKeyFile().getParentDirectory().replaceWithText ("in the way");

    Store store;
    store.setToken ("abc");
    store.saveSettings();
    EXPECT_EQ (settings::parse (settings::file().loadFileAsString()).storedToken, "");
}
#endif

TEST (Settings, TruncatedFileNeverBreaksLoading)
{
    ScopedTestHome home;
    settings::Record full;
    full.email = "someone@example.com";
    full.vst3Dir = "/somewhere/vst3";
    auto text = settings::serialise (full);

    for (int length = 0; length < text.length(); ++length)
    {
        auto record = settings::parse (text.substring (0, length));
        EXPECT_TRUE (record.keepBackup);
        EXPECT_EQ (record.server, settings::defaultServer);
    }
}
