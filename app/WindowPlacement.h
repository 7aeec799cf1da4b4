#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

/** The main window's size and position between runs, in their own file in the
    settings folder, beside settings.json and never inside it: one line with the
    content area's x, y, width and height in the desktop's logical pixels, and
    "maximizada" after them while the window was maximised (the area then being the
    one it returns to). Older files' JUCE window-state lines read as well. */
namespace windowPlacement
{
    /** The file: "janela.txt" in the settings folder. */
    juce::File file();

    struct Place
    {
        juce::Rectangle<int> area;      // the content, at its unmaximised size
        bool maximised = false;

        bool operator== (const Place& other) const noexcept { return area == other.area && maximised == other.maximised; }
    };

    /** The line as saved; nothing when it holds no usable area. */
    std::optional<Place> parse (const juce::String& line);

    juce::String toLine (const Place& place);

    /** One monitor: its whole area, the part windows may use (less the panels), and whether it is the primary one. */
    struct Monitor
    {
        juce::Rectangle<int> total, work;
        bool primary = false;
    };

    /** Where a saved area goes now: on the monitor that holds most of it, or on the
        primary one when none holds any (that monitor is gone); no larger than that
        monitor's work area and no smaller than the least size (unless the work area
        is smaller still), and moved inside the work area. */
    juce::Rectangle<int> fit (juce::Rectangle<int> saved, const std::vector<Monitor>& monitors, juce::Point<int> least);

    /** The monitors as the framework finds them now. */
    std::vector<Monitor> monitorsNow();

    /** Puts the window where the last run left it, fitted to the monitors there are
        now, and gives back what was saved; the caller maximises the window again once
        it is shown (a desktop maximises only a window it manages). Nothing, leaving
        the window as it is, when nothing usable was saved. */
    std::optional<Place> restore (juce::ResizableWindow& window, juce::Point<int> least);

    /** Saves the place. False when the file could not be written. */
    [[nodiscard]] bool save (const Place& place);
}

/** The desktop's names for a native window: WM_CLASS from the application id
    and the icon at the sizes a desktop asks for (16 to 256 px). */
void applyDesktopIdentity (juce::ComponentPeer& peer, const juce::Image& icon);
