/*
 * Checks the settings page from its text helpers up to what a save leaves in memory, in the jobs'
 * copy and in the settings file. The fixture tests fill a Store through its setters, open a
 * SettingsPanel on it, edit the controls and run the button handlers directly, then compare the
 * Store with the JSON read back from disk. One test goes through MainComponent instead, because a
 * changed server ends the session and replaces the whole view. Opening copies the Store into the
 * controls, and only saving copies them back, so each test opens the panel before it edits.
 */
#include "ui/SettingsPanel.h"
#include "ui/Shell.h"
#include "app/MainComponent.h"
#include "platform/Platform.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/Text.h"
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    // The address has no slash or blank at its ends, so it equals its own cleaned form and can be
    // compared directly with what a save stores.
    const juce::String server = "http://127.0.0.1:9";

    // Reads the file from disk again on each call, so it shows what was written and not what the
    // Store remembers. A missing or unreadable file parses to a void value whose properties all
    // read as "", so an expected "" proves something only beside a check of a key that must have a
    // value.
    juce::var storedSettings()
    {
        return juce::JSON::parse (settings::file().loadFileAsString());
    }

    // A signed-in Store with a panel on it. The order of the members matters: the home is in place
    // before the Store is built, and the panel, which uses the Store, is destroyed before it.
    struct SettingsPage : public ::testing::Test
    {
        ScopedTestHome home;
        Store store;
        SettingsPanel panel { store };
        juce::File folder { home.root().getChildFile ("plugins") };

        // Sets the starting values through the setters only. None of this writes the settings
        // file, which is why a test can later take the file's absence as proof that nothing was
        // saved.
        void SetUp() override
        {
            folder.createDirectory();
            store.getSession().setServer (server);
            store.getSession().setToken ("tok-123");
            store.getSession().setEmail ("ana@zelvor.test");
            store.getSession().setName ("Ana");
            store.getSettings().setVst3Dir (folder);
            store.getSettings().setKeepBackup (true);
            panel.setSize (1360, 860);
        }

        // Calls the panel's mouseUp directly, in the panel's own coordinates. No child is looked
        // up under the point, so only the panel's own handling of the release is tested.
        void click (int x, int y)
        {
            panel.mouseUp (testing_support::mouseAt (panel, { (float) x, (float) y }));
        }
    };
}

//==============================================================================
TEST (SettingsText, AccountLine)
{
    struct Case
    {
        const char* name;
        const char* email;
        bool admin;
        const char* line;
    };

    const Case cases[] = {
        { "Ana", "ana@x.test", false, "Ana  •  ana@x.test" },
        { "Ana", "ana@x.test", true, "Ana  •  ana@x.test  (administrador)" },
        { "", "ana@x.test", false, "ana@x.test" },
        { "", "ana@x.test", true, "ana@x.test  (administrador)" },
    };

    // Name and expected line go through utf8 because the bullet is not ASCII. Without a name the
    // bullet goes too, and the line starts at the e-mail.
    for (auto& c : cases)
        EXPECT_EQ (SettingsPanel::accountLine (utf8 (c.name), c.email, c.admin), utf8 (c.line));
}

// Blanks and slashes are taken off the end together, however many there are, while those inside
// stay: "a b" keeps its space. A lone slash between blanks leaves nothing, so the result can be
// empty.
TEST (SettingsText, ServerIsCleanedOnlyAtItsEnds)
{
    struct Case
    {
        const char* typed;
        const char* stored;
    };

    const Case cases[] = {
        { "  http://loja.test/  ", "http://loja.test" },
        { "http://loja.test///", "http://loja.test" },
        { "\thttp://loja.test/a/\n", "http://loja.test/a" },
        { "http://loja.test/a b", "http://loja.test/a b" },
        { " / ", "" },
        { "", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (SettingsPanel::cleanServer (c.typed), c.stored) << c.typed;
}

//==============================================================================
TEST_F (SettingsPage, Layout)
{
    // The card is 720 by 630 and centred: (1360 - 720) / 2 = 320 and (860 - 630) / 2 = 115. Its
    // contents keep 30 px from the sides, so they run from 350 to 1010. The folder row is filled
    // from the right: 90 for the default button, 8 of gap, 120 for the choose button, 8 of gap,
    // and the remaining 434 for the editor.
    EXPECT_EQ (panel.getCardBounds(), juce::Rectangle<int> (320, 115, 720, 630));
    EXPECT_EQ (panel.getDefaultButton().getBounds(), juce::Rectangle<int> (920, 207, 90, 40));
    EXPECT_EQ (panel.getChooseButton().getBounds(), juce::Rectangle<int> (792, 207, 120, 40));
    EXPECT_EQ (panel.getFolderEditor().getBounds(), juce::Rectangle<int> (350, 207, 434, 40));
    EXPECT_EQ (panel.getLv2FolderEditor().getBounds(), juce::Rectangle<int> (350, 281, 660, 40));
    EXPECT_EQ (panel.getFormatsToggle (PluginFormats::vst3AndLv2).getBounds(), juce::Rectangle<int> (460, 329, 150, 30));
    EXPECT_EQ (panel.getFormatsToggle (PluginFormats::lv2Only).getBounds(), juce::Rectangle<int> (760, 329, 150, 30));
    EXPECT_EQ (panel.getKeepBackupToggle().getBounds(), juce::Rectangle<int> (350, 365, 660, 30));
    EXPECT_EQ (panel.getServerEditor().getBounds(), juce::Rectangle<int> (350, 435, 660, 40));
    EXPECT_EQ (panel.getSaveButton().getBounds(), juce::Rectangle<int> (880, 677, 130, 44));
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (760, 677, 110, 44));
    EXPECT_EQ (panel.getOpenDataButton().getBounds(), juce::Rectangle<int> (350, 677, 270, 44));

    // A narrow panel: the card follows the width and the buttons give way from the left.
    panel.setSize (300, 400);
    // The width is the panel's less 60, here 240, but the height stays 630, so centring gives a
    // negative y: (400 - 630) / 2 = -115.
    EXPECT_EQ (panel.getCardBounds(), juce::Rectangle<int> (30, -115, 240, 630));
    EXPECT_EQ (panel.getSaveButton().getBounds(), juce::Rectangle<int> (110, 447, 130, 44));
    // The row has 180 px, from 60 to 240. Save takes 130 and the gap 10, which leaves close 40 of
    // its 110 and the data button nothing.
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (60, 447, 40, 44));
    EXPECT_EQ (panel.getOpenDataButton().getWidth(), 0);
    EXPECT_EQ (panel.getFolderEditor().getWidth(), 0);
    // 180 less the default button's 90 and a gap of 8 leaves 82 of the usual 120, and the editor
    // to its left gets no width.
    EXPECT_EQ (panel.getChooseButton().getWidth(), 82);

    panel.setSize (40, 40); // smaller than the margins: nothing goes negative in width
    // The card itself does go below zero, 40 - 60 = -20; it is the buttons inside it that stop at
    // 0.
    EXPECT_EQ (panel.getCardBounds().getWidth(), -20);
    EXPECT_EQ (panel.getSaveButton().getWidth(), 0);
}

TEST_F (SettingsPage, OpenLoadsTheStoredValues)
{
    // Differs from the value set in SetUp, so the toggle shows that open reads the Store and does
    // not just keep a default.
    store.getSettings().setKeepBackup (false);
    panel.open();

    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getFolderEditor().getText(), folder.getFullPathName());
    EXPECT_EQ (panel.getServerEditor().getText(), server);
    EXPECT_FALSE (panel.getKeepBackupToggle().getToggleState());

    // The folder accepts no typing.
    EXPECT_TRUE (panel.getFolderEditor().isReadOnly());
    // The key goes straight to the editor, without needing the focus or a window on the display.
    panel.getFolderEditor().keyPressed (juce::KeyPress ('x', {}, 'x'));
    EXPECT_EQ (panel.getFolderEditor().getText(), folder.getFullPathName());

    // What was edited but not saved is forgotten by the next open.
    panel.getServerEditor().setText ("http://outro.test");
    // Calling onClick runs the handler on the spot, so the next line already sees its effect and
    // no messages have to be pumped.
    panel.getCloseButton().onClick();
    panel.open();
    EXPECT_EQ (panel.getServerEditor().getText(), server);
}

// The default button changes only the text in the editor. The Store and the file change on save
// alone, so both ways of closing must leave the old folder and no file at all.
TEST_F (SettingsPage, DefaultThenCloseLeavesTheFolderUnchanged)
{
    panel.open();
    panel.getDefaultButton().onClick();
    EXPECT_EQ (panel.getFolderEditor().getText(), platform::defaultVst3Folder().getFullPathName());

    panel.getCloseButton().onClick();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (store.getSettings().getVst3Dir(), folder);
    EXPECT_FALSE (settings::file().existsAsFile());

    // A click on the dimmed area closes in the same way; one inside the card does not.
    panel.open();
    panel.getDefaultButton().onClick();
    click (700, 400);
    EXPECT_TRUE (panel.isVisible());
    // One pixel left of the card, whose left edge is at 320, so this is the nearest point that
    // still counts as outside.
    click (319, 400);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (store.getSettings().getVst3Dir(), folder);
    EXPECT_FALSE (settings::file().existsAsFile());
}

TEST_F (SettingsPage, SaveWithTheSameServerKeepsTheSession)
{
    const auto other = home.root().getChildFile ("outros");
    panel.open();
    // Cleaning brings this back to the server already stored. If the raw text were compared
    // instead, the save would take it for a new server and end the session.
    panel.getServerEditor().setText ("  " + server + "//  ");
    panel.getFolderEditor().setText (other.getFullPathName());
    panel.getKeepBackupToggle().setToggleState (false, juce::dontSendNotification);

    int notifications = 0;
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& count) : n (count) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (notifications);
    store.addChangeListener (&counter);

    panel.getSaveButton().onClick();

    EXPECT_FALSE (panel.isVisible());
    // The stored address is the cleaned one, and with the server unchanged the token must survive.
    EXPECT_EQ (store.getSession().getServer(), server);
    EXPECT_EQ (store.getSession().getToken(), "tok-123");
    EXPECT_EQ (store.getSettings().getVst3Dir(), other);
    EXPECT_FALSE (store.getSettings().getKeepBackup());
    EXPECT_EQ (store.getSettings().workerCopy().vst3Dir, other); // jobs see the new folder too
    EXPECT_TRUE (store.getCatalogueStatus().loading);          // the catalogue is fetched again

    auto saved = storedSettings();
    EXPECT_EQ (saved["server"].toString(), server);
    EXPECT_EQ (saved["vst3Dir"].toString(), other.getFullPathName());
    EXPECT_FALSE ((bool) saved["keepBackup"]);
    // A token is written, but not as plain text: the file must hold something under the key
    // without containing the original characters.
    EXPECT_TRUE (saved["token"].toString().isNotEmpty());
    EXPECT_FALSE (saved["token"].toString().contains ("tok-123"));

    // Lets the fetch started by the save finish before the fixture is taken down. The result is
    // not checked, so whether the fetch succeeds has no part in the test.
    pumpUntil ([this] { return ! store.getCatalogueStatus().loading; });
    // The counter is a local and the Store belongs to the fixture, so the Store would be left with
    // a dangling listener once this body returns.
    store.removeChangeListener (&counter);
}

// A save that cannot reach the disk says so; what was chosen still holds for this run.
TEST_F (SettingsPage, ASaveThatCannotBeWrittenIsSaid)
{
    testing_support::ignoreXErrors();   // the message box goes on the display
    // A file where the settings' folder goes: no folder, and so no file, can be made there.
    const auto settingsFolder = settings::file().getParentDirectory();
    // The folder has to go first, since a file cannot take the path of an existing directory. Both
    // steps are asserted because otherwise the save could succeed and no alert would come.
    ASSERT_TRUE (settingsFolder.deleteRecursively());
    ASSERT_TRUE (settingsFolder.replaceWithText ("no caminho"));
    const auto other = home.root().getChildFile ("outros");
    panel.open();
    panel.getFolderEditor().setText (other.getFullPathName());

    panel.getSaveButton().onClick();

    auto* alert = testing_support::shownAlert();
    // Stops the test here when no box is up, as the next line reads through the pointer.
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), utf8 ("Configurações não salvas"));
    ASSERT_TRUE (testing_support::dismissAlert());

    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (store.getSettings().getVst3Dir(), other);
    // The file in the way is still there with its text, so the failed save neither removed nor
    // overwrote it.
    EXPECT_EQ (settingsFolder.loadFileAsString(), "no caminho");

    pumpUntil ([this] { return ! store.getCatalogueStatus().loading; });
}

// Runs with the real main view, because signing out is seen there: the shell goes and the login
// view comes. The session loses its token but keeps e-mail and name.
TEST (SettingsSave, AChangedServerSignsOutAtOnce)
{
    ScopedTestHome home;
    Store application;
    MainComponent main (application);
    auto& store = main.getStore();

    store.getSession().setServer (server);
    store.getSession().setEmail ("ana@zelvor.test");
    store.getSession().setName ("Ana");
    store.getSession().setToken ("tok-123");
    // The setters alone do not bring up the shell here; the change message does, and it arrives
    // only when messages are pumped.
    store.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return main.getShell() != nullptr; }));

    // This reference lives only as long as the shell. After the wait below the panel no longer
    // exists, so everything from there on is checked through the Store.
    auto& panel = main.getShell()->getSettingsPanel();
    panel.open();
    EXPECT_TRUE (panel.isVisible());
    panel.getServerEditor().setText (" http://127.0.0.1:10/ ");
    panel.getSaveButton().onClick();

    // The notification replaces the shell (and this panel with it) by the login view.
    ASSERT_TRUE (pumpUntil ([&] { return main.getLoginView() != nullptr && main.getShell() == nullptr; }));

    EXPECT_EQ (store.getSession().getServer(), "http://127.0.0.1:10");
    EXPECT_EQ (store.getSession().getToken(), "");
    // The jobs work from their own copy of the settings, so the token has to disappear there as
    // well as in the session.
    EXPECT_EQ (store.getSettings().workerCopy().token, "");
    EXPECT_EQ (store.getSession().getEmail(), "ana@zelvor.test");
    EXPECT_EQ (store.getSession().getName(), "Ana");

    auto saved = storedSettings();
    EXPECT_EQ (saved["server"].toString(), "http://127.0.0.1:10");
    EXPECT_EQ (saved["token"].toString(), "");
    EXPECT_EQ (saved["email"].toString(), "ana@zelvor.test");
}

// The root goes through all three states: set beforehand and shown, changed with blanks around it
// and saved trimmed, then cleared.
TEST_F (SettingsPage, TheStoreRootBesideTheServerIsShownSavedAndKept)
{
    const auto root = home.root().getChildFile ("raiz.json").getFullPathName();
    store.getSettings().setStoreRoot (root);
    panel.open();
    EXPECT_EQ (panel.getRootEditor().getText(), root);
    EXPECT_GT (panel.getRootEditor().getY(), panel.getServerEditor().getBottom());

    const auto other = home.root().getChildFile ("outra-raiz.json").getFullPathName();
    panel.getRootEditor().setText ("  " + other + " ");
    panel.save();
    EXPECT_EQ (store.getSettings().getStoreRoot(), other);
    EXPECT_EQ (storedSettings()["storeRoot"].toString(), other);

    // Cleared: the key leaves the file, which then reads as it did before the setting existed.
    panel.open();
    panel.getRootEditor().setText ({});
    panel.save();
    EXPECT_EQ (store.getSettings().getStoreRoot(), "");
    // Asks for the key itself, because a missing key and an empty string would both read as "".
    EXPECT_FALSE (storedSettings().hasProperty ("storeRoot"));
}

TEST_F (SettingsPage, TheLv2FolderBesideTheVst3OneAndTheFormatsToInstall)
{
    panel.open();
    EXPECT_EQ (panel.getLv2FolderEditor().getText(), platform::defaultLv2Folder().getFullPathName());
    EXPECT_TRUE (panel.getLv2FolderEditor().isReadOnly());
    EXPECT_TRUE (panel.getFormatsToggle (PluginFormats::vst3AndLv2).getToggleState()) << "both by default";
    EXPECT_EQ (panel.getFormatsToggle (PluginFormats::vst3AndLv2).getButtonText(), "VST3 e LV2");
    EXPECT_EQ (panel.getFormatsToggle (PluginFormats::vst3Only).getButtonText(), juce::String::fromUTF8 ("Só VST3"));
    EXPECT_EQ (panel.getFormatsToggle (PluginFormats::lv2Only).getButtonText(), juce::String::fromUTF8 ("Só LV2"));

    // One choice at a time; saved, it reaches the jobs and settings.json.
    panel.getFormatsToggle (PluginFormats::lv2Only).triggerClick();
    // triggerClick only posts a message, so the toggle changes once messages have been pumped.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return panel.getFormatsToggle (PluginFormats::lv2Only).getToggleState(); }));
    EXPECT_FALSE (panel.getFormatsToggle (PluginFormats::vst3AndLv2).getToggleState());
    panel.save();
    EXPECT_EQ (store.getSettings().getPluginFormats(), PluginFormats::lv2Only);
    EXPECT_EQ (store.getSettings().workerCopy().formats, PluginFormats::lv2Only);
    EXPECT_EQ (store.getSettings().workerCopy().lv2Dir, platform::defaultLv2Folder());
    EXPECT_EQ (storedSettings()["pluginFormats"].toString(), "lv2");

    // A second Store on the same home starts from the file, so the choice has to come from disk
    // and not from the first one's memory.
    Store again;
    EXPECT_EQ (again.getSettings().getPluginFormats(), PluginFormats::lv2Only);
}
