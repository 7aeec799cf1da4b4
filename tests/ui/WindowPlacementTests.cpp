#include "app/VessaApp.h"
#include "app/WindowPlacement.h"
#include "store/DataFolders.h"
#include "store/Store.h"
#include "store/Text.h"
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    juce::String logText()
    {
        return sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
    }
}

// The window keeps its place for the next run; where the place cannot be written,
// the log says so, since the next window would open centred without a word.
TEST (WindowPlacement, APlaceThatCannotBeKeptIsLogged)
{
    testing_support::ignoreXErrors(); // the windows go on the display
    ScopedTestHome home;
    const juce::Rectangle<int> moved (40, 30, 1100, 720);

    {
        Store store;
        store.setSaveEnabled (false);

        {
            VessaApp::Window window (store, true);
            window.setBounds (moved);
        }

        ASSERT_TRUE (windowPlacement::file().existsAsFile());

        VessaApp::Window window (store, true);
        EXPECT_EQ (window.getBounds().getWidth(), moved.getWidth());
        EXPECT_EQ (window.getBounds().getHeight(), moved.getHeight());
    }

    EXPECT_FALSE (logText().contains (utf8 ("janela: não foi possível gravar")));

    // A file where the folder of the place's file goes: no folder, and so no file, can be made there.
    const auto folder = windowPlacement::file().getParentDirectory();
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("no caminho"));

    {
        Store store;
        store.setSaveEnabled (false);
        VessaApp::Window window (store, true);
        window.setBounds (moved);
    }

    EXPECT_TRUE (logText().contains (utf8 ("janela: não foi possível gravar ") + windowPlacement::file().getFullPathName()))
        << logText();
    EXPECT_EQ (folder.loadFileAsString(), "no caminho");
}
