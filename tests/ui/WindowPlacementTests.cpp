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
    testing_support::ignoreXErrors();   // the windows go on the display
    ScopedTestHome home;
    Store store;
    store.saveEnabled = false;
    const juce::Rectangle<int> moved (40, 30, 1100, 720);

    {
        VessaApp::Window window (store, true);
        window.setBounds (moved);
    }

    ASSERT_TRUE (windowPlacement::file().existsAsFile());

    {
        VessaApp::Window window (store, true);
        EXPECT_EQ (window.getBounds().getWidth(), moved.getWidth());
        EXPECT_EQ (window.getBounds().getHeight(), moved.getHeight());
    }

    EXPECT_FALSE (logText().contains (utf8 ("janela: não foi possível gravar")));

    // A folder that holds something, where the file goes: neither written nor replaced.
    ASSERT_TRUE (windowPlacement::file().deleteFile());
    ASSERT_TRUE (windowPlacement::file().getChildFile ("dentro").create().wasOk());

    {
        VessaApp::Window window (store, true);
        window.setBounds (moved);
    }

    EXPECT_TRUE (logText().contains (utf8 ("janela: não foi possível gravar ") + windowPlacement::file().getFullPathName()))
        << logText();
}
