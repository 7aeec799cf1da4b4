#include "platform/Platform.h"
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The file manager on Linux is xdg-open, which a stand-in on PATH records; Explorer
// has no such stand-in, so these run on Linux only.
#if ! JUCE_WINDOWS

using testing_support::ScopedTestHome;

namespace
{
    /** Puts an xdg-open first on PATH that writes each argument it gets to `record`, one a line. */
    struct FakeFileManager
    {
        explicit FakeFileManager (const juce::File& folder)
            : record (folder.getChildFile ("xdg-open-args.txt"))
        {
            auto bin = folder.getChildFile ("bin");
            fixtures::writeRecorder (bin.getChildFile ("xdg-open"), 0, true, record);

            if (auto* old = std::getenv ("PATH"))
                savedPath = old;

            testing_support::setEnvironment ("PATH", (bin.getFullPathName() + ":" + juce::String (savedPath)).toStdString());
        }

        ~FakeFileManager()
        {
            testing_support::setEnvironment ("PATH", savedPath);
        }

        /** The arguments of the run, once it has written them. */
        juce::StringArray arguments() const
        {
            testing_support::pumpUntil ([this] { return record.existsAsFile(); });
            return juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
        }

        juce::File record;
        std::string savedPath;
    };
}

TEST (FileManager, HandsThePathOverAsOneArgumentWithoutAShell)
{
    ScopedTestHome home;
    FakeFileManager files (home.root());

    // A name a catalogue could send: a shell would run the substitution and split the words.
    auto bundle = home.root().getChildFile ("vst3").getChildFile ("Gate \"$(touch pwned)\" `id` $HOME.vst3");
    ASSERT_TRUE (bundle.createDirectory());

    ASSERT_TRUE (platform::openInFileManager (bundle));
    EXPECT_EQ (files.arguments(), juce::StringArray (bundle.getFullPathName()));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (bundle.getChildFile ("pwned").exists());
}

TEST (FileManager, AFileOpensItsFolderAndNothingOpensForAMissingPath)
{
    ScopedTestHome home;
    FakeFileManager files (home.root());

    auto folder = home.root().getChildFile ("dados");
    folder.createDirectory();
    auto log = folder.getChildFile ("vessa.log");
    log.replaceWithText ("x");

    EXPECT_FALSE (platform::openInFileManager (folder.getChildFile ("nada")));
    EXPECT_FALSE (platform::openInFileManager (juce::File()));
    EXPECT_FALSE (files.record.existsAsFile());

    ASSERT_TRUE (platform::openInFileManager (log));
    EXPECT_EQ (files.arguments(), juce::StringArray (folder.getFullPathName()));
}
#endif
