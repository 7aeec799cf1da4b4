#include "app/VessaApp.h"
#include "app/WindowPlacement.h"
#include "store/DataFolders.h"
#include "store/Store.h"
#include "store/Text.h"
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#include <unistd.h>
#endif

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
        Store store (testing_support::withoutSaving());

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
        Store store (testing_support::withoutSaving());
        VessaApp::Window window (store, true);
        window.setBounds (moved);
    }

    EXPECT_TRUE (logText().contains (utf8 ("janela: não foi possível gravar ") + windowPlacement::file().getFullPathName()))
        << logText();
    EXPECT_EQ (folder.loadFileAsString(), "no caminho");
}

TEST (WindowPlacement, TheSavedLineReadsBackAndOlderLinesToo)
{
    using windowPlacement::Place;

    struct Case
    {
        const char* line;
        std::optional<Place> place;
    };
    const Case cases[] = {
        { "130 70 1300 820", Place { { 130, 70, 1300, 820 }, false } },
        { "-1800 40 1440 900 maximizada", Place { { -1800, 40, 1440, 900 }, true } },
        // JUCE's own window-state lines, with the frame it measured and filling the screen.
        { "562 390 1438 875 frame 25 1 1 1", Place { { 562, 390, 1438, 875 }, false } },
        { "fs 0 0 1440 900", Place { { 0, 0, 1440, 900 }, true } },
        { "janela grande", std::nullopt },
        { "10 10 0 700", std::nullopt },
        { "10 10 1e3 700", std::nullopt },
        { "", std::nullopt },
    };

    for (auto& c : cases)
        EXPECT_EQ (windowPlacement::parse (c.line), c.place) << c.line;

    for (auto& place : { Place { { 130, 70, 1300, 820 }, false }, Place { { 5, 6, 1500, 950 }, true } })
        EXPECT_EQ (windowPlacement::parse (windowPlacement::toLine (place)), place);
}

TEST (WindowPlacement, TheSavedAreaFitsTheMonitorItWasOn)
{
    using windowPlacement::Monitor;
    const juce::Point<int> least (1040, 680);

    // A laptop's screen with a panel at the top, and a larger one to its right.
    const Monitor laptop { { 0, 0, 1366, 768 }, { 0, 27, 1366, 741 }, true };
    const Monitor right { { 1366, 0, 2560, 1600 }, { 1366, 0, 2560, 1560 }, false };
    // The same 2560 × 1600 screen at scale 2, in logical pixels.
    const Monitor halved { { 0, 0, 1280, 800 }, { 0, 0, 1280, 780 }, true };

    struct Case
    {
        const char* what;
        juce::Rectangle<int> saved;
        std::vector<Monitor> monitors;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { "fits: as it was", { 30, 40, 1300, 700 }, { laptop, right }, { 30, 40, 1300, 700 } },
        { "across two monitors: onto the one with more of it", { 130, 70, 1300, 700 }, { laptop, right }, { 66, 68, 1300, 700 } },
        { "saved on a larger screen", { 562, 390, 1440, 900 }, { laptop }, { 0, 27, 1366, 741 } },
        { "on the right-hand monitor", { 1500, 100, 1440, 900 }, { laptop, right }, { 1500, 100, 1440, 900 } },
        { "that monitor is gone: the primary", { 1500, 100, 1440, 900 }, { laptop }, { 0, 27, 1366, 741 } },
        { "gone, a smaller window", { 3000, 200, 1100, 700 }, { laptop }, { 266, 68, 1100, 700 } },
        { "saved at scale 1, shown at scale 2", { 2000, 100, 1400, 900 }, { halved }, { 0, 0, 1280, 780 } },
        { "below the least size", { 100, 100, 300, 200 }, { laptop, right }, { 100, 88, 1040, 680 } },
        { "mostly on the right-hand one", { 1200, 50, 1200, 800 }, { laptop, right }, { 1366, 50, 1200, 800 } },
    };

    for (auto& c : cases)
        EXPECT_EQ (windowPlacement::fit (c.saved, c.monitors, least), c.expected) << c.what;
}

// The place's file as another program (or a broken disk) may leave it: a FIFO once froze
// the window at its start while it held the single-instance lock, and a link to
// /dev/zero was read until memory ran out. Each opens the window where it would open
// without a saved place, at once, and the log names the file.
#if ! JUCE_WINDOWS
TEST (WindowPlacement, APlaceFileThatIsNoFileOpensTheWindowWithoutIt)
{
    testing_support::ignoreXErrors();

    for (const auto* kind : { "fifo", "link to /dev/zero", "folder" })
    {
        SCOPED_TRACE (kind);
        ScopedTestHome home;
        const auto file = windowPlacement::file();
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        const auto path = file.getFullPathName().toStdString();

        if (juce::String (kind) == "fifo")
            ASSERT_EQ (mkfifo (path.c_str(), 0600), 0);
        else if (juce::String (kind) == "folder")
            ASSERT_TRUE (file.createDirectory().wasOk());
        else
            ASSERT_EQ (symlink ("/dev/zero", path.c_str()), 0);

        const auto started = juce::Time::getMillisecondCounter();
        Store store (testing_support::withoutSaving());
        VessaApp::Window window (store, true);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
        EXPECT_GT (window.getWidth(), 0);
        EXPECT_TRUE (logText().contains (utf8 ("arquivo recusado: ") + file.getFullPathName())) << logText();
    }
}
#endif
