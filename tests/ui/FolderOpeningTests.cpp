#include "ui/FolderOpening.h"
#include "store/Text.h"
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "engine/InstallFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

// xdg-open is found on PATH, which a test can empty; Explorer is always there.
#if ! JUCE_WINDOWS

using testing_support::ScopedTestHome;
using testing_support::shownAlert;

namespace
{
    /** PATH holds only this folder while the object lives. */
    struct OnlyOnPath
    {
        explicit OnlyOnPath (const juce::File& folder)
        {
            if (auto* old = std::getenv ("PATH"))
                saved = old;

            testing_support::setEnvironment ("PATH", folder.getFullPathName().toStdString());
        }

        ~OnlyOnPath() { testing_support::setEnvironment ("PATH", saved); }

        std::optional<std::string> saved;
    };
}

// A click on "open folder" that opens nothing says so, and one that works says nothing.
TEST (FolderOpening, AFolderTheFileManagerCannotOpenIsSaid)
{
    testing_support::ignoreXErrors(); // the message box goes on the display
    ScopedTestHome home;
    auto folder = home.root().getChildFile ("vst3 plug-ins");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    auto bin = home.root().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    juce::Component owner;

    {
        OnlyOnPath path (bin); // no xdg-open
        openFolderOrSay (folder, &owner);
    }

    auto* alert = shownAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), utf8 ("Pasta não aberta"));
    ASSERT_TRUE (testing_support::dismissAlert());

    EXPECT_EQ (folderNotOpenedMessage (folder, &owner).getMessage(),
               utf8 ("Não foi possível abrir ") + folder.getFullPathName() + utf8 (" no gerenciador de arquivos."));

    fixtures::writeRecorder (bin.getChildFile ("xdg-open"), 0, true);
    {
        OnlyOnPath path (bin);
        openFolderOrSay (folder, &owner);
    }

    EXPECT_EQ (shownAlert(), nullptr);
}
#endif
