#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window's size and position between runs. They are kept as JUCE's
    window-state line in their own file in the settings folder, beside
    settings.json and never inside it, so the settings file stays as it is. */
namespace windowPlacement
{
    /** The file: "janela.txt" in the settings folder. */
    juce::File file();

    /** Puts the window where the last run left it. False, leaving the window as
        it is, when nothing usable was saved. The size keeps within the window's
        limits and the window on a display that is there now. */
    [[nodiscard]] bool restore (juce::ResizableWindow& window);

    /** Saves where the window is now. False when the file could not be written. */
    [[nodiscard]] bool save (juce::ResizableWindow& window);
}

/** The desktop's names for a native window: WM_CLASS from the application id
    and the icon at the sizes a desktop asks for (16 to 256 px). */
void applyDesktopIdentity (juce::ComponentPeer& peer, const juce::Image& icon);
