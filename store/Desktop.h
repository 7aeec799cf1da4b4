#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What the window asks of the desktop it runs on, worded for the window. The
    screens reach the system only through here and the Store; the OS calls
    behind these live in platform/. */
namespace desktop
{
    /** Opens a folder (for a file: the folder that holds it) in the desktop's file
        manager, the path handed over as one argument, never through a shell.
        False when it does not exist or no file manager could be started. */
    bool showInFileManager (const juce::File& item);

    /** The VST3 folder the settings fall back to when they name none. */
    juce::File defaultPluginFolder();

    /** The scale the desktop asks for where its settings daemon announces none;
        0 when it names none. */
    double scaleHint();

    /** Font files that draw the character, best match first; empty when none does. */
    juce::Array<juce::File> fontFilesFor (juce::juce_wchar character);

    /** Runs `createFaces` with JUCE's list of system fonts kept empty, so the first
        typeface of the process does not walk every font folder. */
    void withoutSystemFontScan (const std::function<void()>& createFaces);
}
