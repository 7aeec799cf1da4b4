#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** What the window asks of the desktop it runs on, worded for the window. The
    screens reach the system only through here and the Store; the OS calls
    behind these live in platform/. */
namespace desktop
{
    /** Opens a folder (for a file: the folder that holds it) in the desktop's file
        manager, the path handed over as one argument, never through a shell.
        False when it does not exist or no file manager could be started. */
    [[nodiscard]] bool showInFileManager (const juce::File& item);

    /** showInFileManager for a folder only: false, and nothing opened, when the
        path is not a folder that exists. */
    [[nodiscard]] bool openFolder (const juce::File& folder);

    /** The desktop's own folder chooser as a dialog of the native window (zenity or
        kdialog, attached to it); done runs on the message thread with the folder
        chosen, or nothing when cancelled. False when the desktop has none to offer,
        and done never runs: the caller shows the framework's chooser. */
    bool chooseFolder (void* nativeWindow, const juce::String& title, const juce::File& start,
                       std::function<void (std::optional<juce::File>)> done);

    /** The user's home folder, for writing paths under it from "~". */
    juce::File homeFolder();

    /** The VST3 folder the settings fall back to when they name none. */
    juce::File defaultPluginFolder();

    /** The scale the desktop asks for where its settings daemon announces none;
        0 when it names none. */
    double scaleHint();

    /** Font files that draw the character, best match first (a bold face first
        where asked and the system has one); empty when none does. */
    juce::Array<juce::File> fontFilesFor (juce::juce_wchar character, bool bold);

    /** The contents of a font file; empty when it cannot be read. */
    juce::MemoryBlock readFontFile (const juce::File& fontFile);

    /** Runs `createFaces` with JUCE's list of system fonts kept empty, so the first
        typeface of the process does not walk every font folder. */
    void withoutSystemFontScan (const std::function<void()>& createFaces);
}
