#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "store/Store.h"
#include "ui/SettingsPanel.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if ! JUCE_WINDOWS

// The settings' folder chooser is the desktop's program, run as a dialog of the
// window: stand-ins for zenity and kdialog on the PATH write down how they were
// called and answer as the real ones do, with the folder on standard output.

namespace
{
    /** Sets an environment variable for the scope of the object, then puts back what was there. */
    struct ScopedVariable
    {
        ScopedVariable (const char* n, const juce::String& value) : name (n)
        {
            if (const auto* was = std::getenv (n))
                old = juce::String (was);

            setenv (n, value.toRawUTF8(), 1);
        }

        ~ScopedVariable()
        {
            if (old.has_value())
                setenv (name, old->toRawUTF8(), 1);
            else
                unsetenv (name);
        }

        const char* name;
        std::optional<juce::String> old;
    };

    void writeProgram (const juce::File& folder, const char* name, const juce::File& record, const juce::String& answer)
    {
        const auto program = folder.getChildFile (name);
        // Shell built-ins only: the PATH holds nothing else.
        program.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.getFullPathName()
                                 + "'\nprintf '%s\\n' '" + answer + "'\n",
                                 false, false, "\n");
        program.setExecutePermission (true);
    }
}

TEST (FolderChooser, TheDesktopsChooserIsADialogOfTheWindow)
{
    testing_support::ScopedTestHome home;
    const juce::TemporaryFile bin, folders;
    ASSERT_TRUE (bin.getFile().createDirectory());
    const auto record = bin.getFile().getChildFile ("called.txt");
    const auto start = folders.getFile().getChildFile ("vst3"), picked = folders.getFile().getChildFile ("escolhida");
    ASSERT_TRUE (start.createDirectory() && picked.createDirectory());

    Store store (testing_support::withoutSaving());
    store.getSettings().setVst3Dir (start);
    SettingsPanel panel (store);
    panel.setSize (1360, 860);
    testing_support::OnScreen window (panel);     // for its native window; the focus is not needed
    ASSERT_NE (panel.getPeer(), nullptr);
    panel.open();
    const auto xid = juce::String ((juce::uint64) (juce::pointer_sized_uint) panel.getPeer()->getNativeHandle());

    struct Case
    {
        const char* what;
        bool zenity, kdialog, kde;
        juce::StringArray called;
    };
    const Case cases[] = {
        { "zenity", true, false, false,
          { "--file-selection", "--directory", "--title=Pasta dos plugins VST3", "--filename=" + start.getFullPathName() + "/", "--attach=" + xid } },
        { "kdialog on a KDE session", true, true, true,
          { "--title", "Pasta dos plugins VST3", "--getexistingdirectory", start.getFullPathName(), "--attach", xid } },
        { "kdialog where zenity is missing", false, true, false, { "--getexistingdirectory", "--attach", xid } },
    };

    for (auto& c : cases)
    {
        bin.getFile().getChildFile ("zenity").deleteFile();
        bin.getFile().getChildFile ("kdialog").deleteFile();
        record.deleteFile();

        if (c.zenity)
            writeProgram (bin.getFile(), "zenity", record, picked.getFullPathName());

        if (c.kdialog)
            writeProgram (bin.getFile(), "kdialog", record, picked.getFullPathName());

        const ScopedVariable path ("PATH", bin.getFile().getFullPathName());
        const ScopedVariable kde ("KDE_FULL_SESSION", c.kde ? "true" : "");
        panel.getFolderEditor().setText (start.getFullPathName(), false);

        // The folder the program printed lands in the field once it has ended.
        panel.getChooseButton().triggerClick();
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return panel.getFolderEditor().getText() == picked.getFullPathName(); }, 20000))
            << c.what;
        testing_support::deliverQueuedMessages();   // the chooser lets go of itself

        const auto called = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());

        for (auto& argument : c.called)
            EXPECT_TRUE (called.contains (argument)) << c.what << ": " << argument << " in " << called.joinIntoString (" ");
    }
}

#endif
