/*
 * Checks how settings travel between the file on disk, the parsed record and a running Store. A
 * Store reads the file when it is constructed, so tests write or spoil the file first and create
 * the Store afterwards. Values then come back through its session and settings objects, or through
 * settings::parse when the stored form itself matters. The token gets extra attention: it must not
 * appear readable in the file, and failing to protect or open it must not bring down the other
 * settings.
 */
#include "common/TestSupport.h"
#include "platform/Platform.h"
#include "store/DataFolders.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

using testing_support::ScopedTestHome;

namespace
{
    // Must run before the Store is created, because the Store would otherwise have loaded its
    // values already.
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

    // Text that is not a JSON object gives the defaults throughout, and a missing key gives the
    // default for that key alone. Values of another type are converted: the string "false" turns
    // keepBackup off and the number 5 becomes the email "5". A VST3 folder is accepted only as an
    // absolute path, so "/opt/vst3" counts on Linux but falls back to the default on Windows,
    // where it names no drive.
    const Case cases[] = {
        { "", settings::defaultServer, "", true, true },
        { "not json", settings::defaultServer, "", true, true },
        { "[1, 2]", settings::defaultServer, "", true, true },
        { R"({"server": "http://a"})", "http://a", "", true, true },
        { R"({"keepBackup": false})", settings::defaultServer, "", false, true },
        { R"({"keepBackup": "false", "email": 5})", settings::defaultServer, "5", false, true },
        { R"({"vst3Dir": ""})", settings::defaultServer, "", true, true },
        { R"({"vst3Dir": "relative/path"})", settings::defaultServer, "", true, true },
#if JUCE_WINDOWS
        { R"({"vst3Dir": "D:\\VST3", "other": 1})", settings::defaultServer, "", true, false },
        { R"({"vst3Dir": "/opt/vst3"})", settings::defaultServer, "", true, true },
#else
        { R"({"vst3Dir": "/opt/vst3", "other": 1})", settings::defaultServer, "", true, false },
#endif
    };

    for (auto& c : cases)
    {
        // A new home for each case keeps one case's file from being read by the next.
        ScopedTestHome home;
        writeSettings (c.fileText);
        Store store;

        SCOPED_TRACE (c.fileText);
        EXPECT_EQ (store.getSession().getServer(), c.server);
        EXPECT_EQ (store.getSession().getEmail(), c.email);
        EXPECT_EQ (store.getSession().getToken(), "");
        EXPECT_EQ (store.getSettings().getKeepBackup(), c.keepBackup);
        // The default folder is compared at run time because its path depends on the platform and
        // the home, so the table only says whether it is expected.
        EXPECT_EQ (store.getSettings().getVst3Dir() == platform::defaultVst3Folder(), c.defaultFolder);
    }
}

TEST (Settings, MissingFileGivesDefaults)
{
    ScopedTestHome home;
    Store store;
    EXPECT_EQ (store.getSession().getServer(), settings::defaultServer);
    EXPECT_TRUE (store.getSettings().getKeepBackup());
    EXPECT_EQ (store.getSettings().getVst3Dir(), platform::defaultVst3Folder());
    EXPECT_FALSE (store.getSession().isSignedIn());
}

TEST (Settings, SaveWritesSixKeysInOrderWithCrLfAndNoBom)
{
    ScopedTestHome home;

    {
        // The inner scope ends this Store before the file is examined, so what follows rests on
        // the disk and not on values still in memory.
        Store store;
        store.getSession().setServer ("http://127.0.0.1:9");
        store.getSession().setEmail ("ana@example.com");
        store.getSession().setName (juce::String::fromUTF8 ("Ana Conceição"));
        store.getSession().setToken ("tok-visible-secret");
        store.getSettings().setKeepBackup (false);
        store.getSettings().setVst3Dir (juce::File ("/tmp/vst3 folder"));
        ASSERT_TRUE (store.getSettings().save().wasOk());
    }

    // Loaded as raw data so that the line endings are checked as they were written.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (settings::file().loadFileAsData (bytes));
    auto text = bytes.toString();

    EXPECT_NE ((unsigned char) text[0], 0xef) << "no byte-order mark";
    EXPECT_TRUE (text.startsWith ("{\r\n"));
    // With every CR LF pair taken out, any line feed that remains was written without its carriage
    // return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    const char* keys[] = { "\"server\"", "\"email\"", "\"name\"", "\"token\"", "\"keepBackup\"", "\"vst3Dir\"", "\"notifyJobs\"" };
    // indexOf gives -1 for a missing key, so starting at -1 makes an absent first key fail as
    // well. After that, a key has to lie beyond the one before it.
    int last = -1;

    for (auto* key : keys)
    {
        auto at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }

    // The token is stored in a protected form: its text is absent here, yet the Store created
    // below reads the same token back.
    EXPECT_FALSE (text.contains ("tok-visible-secret"));
    EXPECT_EQ (settings::file().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1)
        << "no temporary file left behind";

    Store reloaded;
    EXPECT_EQ (reloaded.getSession().getServer(), "http://127.0.0.1:9");
    EXPECT_EQ (reloaded.getSession().getEmail(), "ana@example.com");
    EXPECT_EQ (reloaded.getSession().getName(), juce::String::fromUTF8 ("Ana Conceição"));
    EXPECT_EQ (reloaded.getSession().getToken(), "tok-visible-secret");
    EXPECT_FALSE (reloaded.getSettings().getKeepBackup());
    EXPECT_EQ (reloaded.getSettings().getVst3Dir(), juce::File ("/tmp/vst3 folder"));
}

TEST (Settings, SignOutKeepsEmailAndNameButDropsTheToken)
{
    ScopedTestHome home;

    {
        Store store;
        store.getSession().setEmail ("ana@example.com");
        store.getSession().setName ("Ana");
        store.getSession().setToken ("abc");
        // Saving first puts a token in the file. Without this step the empty token found below
        // would prove nothing, as none would have been stored.
        ASSERT_TRUE (store.getSettings().save().wasOk());
        store.getSession().signOut();
    }

    // Parsing the file directly shows the stored token as it is, before any attempt to open it. It
    // also shows that signOut wrote the file by itself, since no save follows it.
    auto record = settings::parse (settings::file().loadFileAsString());
    EXPECT_EQ (record.storedToken, "");
    EXPECT_EQ (record.email, "ana@example.com");
    EXPECT_EQ (record.name, "Ana");
}

TEST (Settings, SaveDisabledWritesNothing)
{
    ScopedTestHome home;
    // With saving turned off, save still reports success, so callers need no special case. The
    // sign-out, which normally saves on its own, must leave no file either.
    Store store (testing_support::withoutSaving());
    store.getSession().setToken ("abc");
    EXPECT_TRUE (store.getSettings().save().wasOk());
    store.getSession().signOut();
    EXPECT_FALSE (settings::file().exists());
}

TEST (Settings, TokenThatDoesNotOpenSignsOutAndKeepsTheRest)
{
    ScopedTestHome home;
    // A stored token that cannot be opened costs only the sign-in. The server differs from the
    // default on purpose, so a fallback to default settings would be noticed.
    writeSettings (R"({"server": "http://x", "email": "a@b", "token": "12.AAAAAAAAAAAAAAAA"})");

    Store store;
    EXPECT_FALSE (store.getSession().isSignedIn());
    EXPECT_EQ (store.getSession().getServer(), "http://x");
    EXPECT_EQ (store.getSession().getEmail(), "a@b");
}

// Only Linux's key file can be put out of reach; DPAPI always seals.
#if ! JUCE_WINDOWS
TEST (Settings, UnprotectableTokenIsSavedEmpty)
{
    ScopedTestHome home;
    // A key path that cannot be created: a file sits where its folder should be.
    platform::tokenKeyFile().getParentDirectory().getParentDirectory().createDirectory();
    // The grandparent folder is created first so that this write succeeds and takes the name the
    // key's folder needs.
    platform::tokenKeyFile().getParentDirectory().replaceWithText ("in the way");

    Store store;
    store.getSession().setToken ("abc");
    // The token must not be written in plain form when it cannot be protected. Its stored field
    // stays empty, and the failed result is how the caller learns that the sign-in will not last.
    EXPECT_TRUE (store.getSettings().save().failed()) << "the session would be gone at the next start";
    EXPECT_EQ (settings::parse (settings::file().loadFileAsString()).storedToken, "");
}
#endif

// A write that fails is said, never dropped: the save fails with the file's path,
// and a sign-out, which saves by itself, tells the user and the log. What was set
// still holds for this run.
TEST (Settings, ASettingsFileThatCannotBeWrittenIsReported)
{
    struct Case
    {
        const char* name;
        // Receives the folder that should hold the settings file and leaves it in a state where
        // nothing can be written inside.
        std::function<void (const juce::File& folder)> spoil;
    };

    const Case cases[] = {
        { "a file where the folder should be", [] (const juce::File& folder)
          {
              ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
              ASSERT_TRUE (folder.replaceWithText ("in the way"));
          } },
       #if ! JUCE_WINDOWS
        // The superuser writes there anyway; the run without that power covers it.
        { "a folder that refuses writing", [] (const juce::File& folder)
          {
              ASSERT_TRUE (folder.createDirectory().wasOk());
              // Mode 0555 allows listing and entering the folder but not creating files in it.
              ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
          } },
       #endif
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedTestHome home;
        const auto folder = platform::userConfigHome().getChildFile (identity::applicationName);
        c.spoil (folder);

        // Permissions do not stop the superuser, so an actual write decides whether the folder was
        // really spoiled. If the probe succeeds, the checks below are skipped for that case.
        const auto probe = folder.getChildFile ("probe");
        const bool writable = probe.replaceWithText ("x");
        probe.deleteFile();

        if (! writable)
        {
            Store store;
            juce::StringArray told;
            store.setErrorHandler ([&] (const juce::String& title, const juce::String& message) { told.add (title + ": " + message); });
            store.getSession().setEmail ("ana@example.com");
            store.getSession().setToken ("abc");

            // An explicit save hands its failure to the caller and does not call the error
            // handler. The single message counted after signOut confirms this, because a report
            // from here would make it two.
            const auto saved = store.getSettings().save();
            EXPECT_TRUE (saved.failed());
            EXPECT_TRUE (saved.getErrorMessage().contains (settings::file().getFullPathName())) << saved.getErrorMessage();

            store.getSession().signOut();
            ASSERT_EQ (told.size(), 1);
            EXPECT_TRUE (told[0].startsWith (utf8 ("Configurações não salvas: Não foi possível gravar "))) << told[0];
            EXPECT_TRUE (sharedDataFolder().getChildFile ("vessa.log").loadFileAsString()
                             .contains (utf8 ("configurações: Não foi possível gravar ")));
            // The failed write does not roll back memory: the email is still held although no
            // settings file exists.
            EXPECT_EQ (store.getSession().getEmail(), "ana@example.com");
            EXPECT_FALSE (settings::file().existsAsFile());
        }

       #if ! JUCE_WINDOWS
        chmod (folder.getFullPathName().toRawUTF8(), 0755);   // so the test home can go
       #endif
    }
}

TEST (Settings, TruncatedFileNeverBreaksLoading)
{
    ScopedTestHome home;
    // keepBackup and server are left at their defaults, so the expected values are the same
    // whether a cut text is rejected outright or read in part.
    settings::Record full;
    full.email = "someone@example.com";
    full.vst3Dir = "/somewhere/vst3";
    auto text = settings::serialise (full);

    // Tries each cut from the empty string up to one character short of the full text, which
    // covers breaks inside keys, strings and escapes.
    for (int length = 0; length < text.length(); ++length)
    {
        auto record = settings::parse (text.substring (0, length));
        EXPECT_TRUE (record.keepBackup);
        EXPECT_EQ (record.server, settings::defaultServer);
    }
}
