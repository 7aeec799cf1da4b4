#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace th
{
    /** What the look paints for one text button in one state: either a flat
        fill or (primary) a gradient, an outline, and the text colour. */
    struct ButtonStyle
    {
        bool gradient = false;          // primary: fill goes fill → fillTo, top-left to bottom-right
        juce::Colour fill, fillTo;
        float opacity = 1.0f;           // applied to the whole fill (primary only)
        bool hasOutline = true;
        juce::Colour outline;
        juce::Colour text;
    };

    //==============================================================================
    /** The program's own dark look: the colour IDs of the palette, the embedded
        Montserrat for every default font (the framework's message boxes and
        menus included), and text buttons styled by their "kind" property. */
    class Look : public juce::LookAndFeel_V4
    {
    public:
        Look();

        //==============================================================================
        void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                            bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                            bool isMouseOver, bool isMouseDown) override;
        int getDefaultScrollbarWidth() override;

        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&,
                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

        juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                              const juce::String& button1, const juce::String& button2,
                                              const juce::String& button3, juce::MessageBoxIconType icon,
                                              int numButtons, juce::Component* associated) override;
        void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                           juce::TextLayout&) override;
        int getAlertWindowButtonHeight() override;
        juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>&) override;

        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;
        juce::Font getAlertWindowFont() override;
        juce::Font getPopupMenuFont() override;

        //==============================================================================
        // The colour and size decisions behind the drawings, kept apart so they can be checked without pixels.

        /** The drawing of a text button of the given kind and state. */
        static ButtonStyle buttonStyle (const juce::String& kind, bool enabled, bool highlighted, bool down, bool toggled);

        /** The corner radius of a button of the given height. */
        static float buttonCorner (float height);

        /** The scroll-bar thumb: violet while the pointer is over the bar or pressing it. */
        static juce::Colour scrollThumbColour (bool mouseOverOrDown);

        /** The editor outline, violet while the editor has the keyboard focus. */
        static juce::Colour editorOutlineColour (bool focused);

        /** The style of a message box's button, by the value it answers with
            (1 the first of several, 0 the last or the only one). */
        static juce::String alertButtonKind (juce::MessageBoxIconType icon, int numButtons, int returnValue);

        /** Whether a message box asks before something is destroyed or the program
            quits (a question with more than one answer): then its last, safe answer
            takes Return and the first focus. */
        static bool asksBeforeDestroying (juce::MessageBoxIconType icon, int numButtons);

        /** The toggle box: its fill and its outline. */
        static juce::Colour toggleFill (bool ticked);
        static juce::Colour toggleOutline (bool highlighted);

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Look)
    };
}
