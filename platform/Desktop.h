#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** What the screens ask of the desktop they run on: the one part of platform/ that
    ui/ may include. Each body is in platform/linux and platform/windows; nothing
    here reaches further into platform/. */
namespace platform
{
    /** The default VST3 folder: ~/.vst3 per user on Linux, Program Files\Common
        Files\VST3 on Windows. */
    juce::File defaultVst3Folder();

    /** The desktop's scale where the framework finds none itself, else 0. Linux,
        where the settings daemon may announce none: $GDK_SCALE when it is a whole
        number from 1 to 8, else the X resource Xft.dpi over 96 (from 1 to 8).
        Windows tells the framework each monitor's scale: always 0. */
    double desktopScaleHint();

    /** Opens the desktop's own folder chooser as a dialog of the window: zenity with
        --attach=<window>, or kdialog with --attach <window> on a KDE session or
        where zenity is missing, each run without a shell, the start folder and the
        title as arguments. done runs on the message thread with the folder chosen,
        or nothing when the chooser was cancelled. False, and done never runs, when
        neither program is there or one chooser is open already (the caller shows
        the framework's own). Windows: always false, the framework's chooser being
        the system's, owned by the window. */
    [[nodiscard]] bool chooseFolderOnDesktop (void* nativeWindow, const juce::String& title, const juce::File& start,
                                std::function<void (std::optional<juce::File>)> done);

    /** Runs `createFaces` with JUCE's list of system fonts kept empty: JUCE walks
        every font folder the first time it makes a typeface, while the program
        draws only its own fonts. Call it before anything else makes a typeface. */
    void withoutSystemFontScan (const std::function<void()>& createFaces);

    /** Font files that draw the character, best match first, as the system finds
        them (fontconfig on Linux, the Fonts folder on Windows); only files whose first
        face has the glyph. With bold, a bold face comes first where the system has
        one (fontconfig; Windows lists by name alone). Empty when none does. */
    juce::Array<juce::File> fontFilesFor (juce::juce_wchar character, bool bold);

    /** Opens a folder (for a file: the folder that holds it) in the desktop's file
        manager (through xdg-open on Linux, the shell's default action on Windows),
        not waited for. The path is handed over as one argument, never through a
        command interpreter. False when it does not exist or the file manager cannot start. */
    [[nodiscard]] bool openInFileManager (const juce::File& item);
}
