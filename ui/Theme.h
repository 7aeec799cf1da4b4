#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The palette, the embedded fonts and the small drawing helpers every screen uses.
    Screens choose colours, fonts and button styles only through these. */
namespace th
{
    //==============================================================================
    // Palette.
    inline const juce::Colour bg       { 0xff0a0a0b };
    inline const juce::Colour panel    { 0xff141416 };
    inline const juce::Colour line     { 0xff2a2a2f };
    inline const juce::Colour text     { 0xffededf0 };
    inline const juce::Colour muted    { 0xff8e8e96 };
    inline const juce::Colour accent   { 0xff8a3dff };
    inline const juce::Colour accentHi { 0xffb57bff };
    inline const juce::Colour gradFrom { 0xff9b4dff };
    inline const juce::Colour gradTo   { 0xff6a22e0 };
    inline const juce::Colour danger   { 0xffff4d6a };
    inline const juce::Colour warn     { 0xffffc23d };
    inline const juce::Colour ok       { 0xff2fe08a };

    /** Secondary small print (versions, headings, footers): muted with enough
        alpha that its 11 to 12 px letters, whose thin strokes never reach the full
        colour on screen, still read at 4.5:1 on bg, panel and the login card. */
    inline const juce::Colour faint    = muted.withAlpha (0.96f);

    /** Behind a status pill's label over a picture. */
    inline const juce::Colour pillBacking = bg.withAlpha (0.9f);

    /** The login card, nearly opaque over the hero picture. */
    inline const juce::Colour loginCard { 0xfa050506 };

    //==============================================================================
    /** Which embedded typeface a font uses. */
    enum FontKind : int { regular = 0, semibold = 1, bold = 2, display = 3 };

    /** The four embedded typefaces, index = FontKind; built once, on first use.
        A character a typeface lacks is drawn from a system font that has it. */
    const std::array<juce::Typeface::Ptr, 4>& typefaces();

    /** A font of the given pixel height: kinds 1, 2, 3 pick semibold, bold,
        display; any other value picks regular. */
    juce::Font font (float height, int kind = regular);

    /** Stores the button style ("primary", "ghost", "danger", or anything else
        for the default) under the component property "kind". */
    void setKind (juce::Button& button, const juce::String& kind);

    /** Upper case, Portuguese accented letters included. */
    juce::String upper (const juce::String& text);

    //==============================================================================
    /** The icon numbers drawIcon() understands. */
    enum Icon : int
    {
        grid = 0, knob = 1, window = 2, tick = 3, refresh = 4, gear = 5, user = 6, search = 7,
        download = 8, trash = 9, folder = 10, signOut = 11, cross = 13, info = 14
    };

    /** Draws an icon in the largest square centred in the area; any other
        number only sets the colour. */
    void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> area, juce::Colour colour);

    /** The square drawIcon() draws in: the largest one centred in the area. */
    juce::Rectangle<float> iconSquare (juce::Rectangle<float> area);

    /** The stroke width of an icon whose square has the given side. */
    float iconStroke (float side);

    /** A pill-shaped status badge. */
    void drawPill (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, const juce::String& label);

    /** The label colour of a pill of the given status colour. */
    juce::Colour pillTextColour (juce::Colour colour);

    /** A text editor whose parent draws its box and focus ring (drawFieldBox):
        its own background and outline stay transparent, and the parent repaints
        the box when the editor gains or loses the focus. */
    class FieldEditor : public juce::TextEditor
    {
    public:
        FieldEditor();
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;

        /** The placeholder stays while the empty field has the focus (the framework
            hides it then), so a field the keyboard starts in still says what it wants. */
        void paintOverChildren (juce::Graphics&) override;
    };

    /** A text button that, short of room, draws an icon in place of its text; the
        text stays its name, and becomes its tooltip while only the icon shows. */
    class CompactButton : public juce::TextButton
    {
    public:
        /** The icon to draw instead of the text, or -1 for the text; call again after the text changes. */
        void setCompactIcon (int icon);
        int getCompactIcon() const noexcept     { return compactIcon; }
        bool isCompact() const noexcept         { return compactIcon >= 0; }

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        int compactIcon = -1;
    };

    /** The outline of a text editor's box, violet while the editor has the keyboard focus. */
    juce::Colour editorOutlineColour (bool focused);

    /** The box of a FieldEditor, violet-edged while it has the keyboard focus. */
    void drawFieldBox (juce::Graphics& g, const juce::TextEditor& editor);

    /** The panel of a page laid over the shell (detail page, settings): the
        background colour with a one-pixel line around it. */
    void drawOverlayPanel (juce::Graphics& g, juce::Rectangle<float> area);

    /** The corner radius of a pill drawn into the area. */
    float pillCorner (juce::Rectangle<float> area);

    /** Draws the image scaled to cover the area, centred; callers clip. */
    void drawCover (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area);

    /** Where drawCover() puts an image of the given size: scaled to cover the
        area, centred on it. */
    juce::Rectangle<float> coverArea (int imageWidth, int imageHeight, juce::Rectangle<float> area);

    /** The scale the whole window is drawn at: the display's own when the
        desktop announced one (XSETTINGS), else the hint from $GDK_SCALE or
        Xft.dpi when it asks for more than 1; 1 (no change) otherwise. */
    float desktopScaleFor (double displayScale, double hint);

    /** Applies desktopScaleFor() to the whole program; call before the window opens. */
    void followDesktopScale();

    /** Portuguese texts for the framework's own dialogs (JUCE's folder browser). */
    void installFrameworkTexts();

    /** The embedded pictures, decoded once through the image cache. */
    juce::Image appIcon();
    juce::Image brandLogo();
    juce::Image heroPicture();
    juce::Image brandEmblem();
}
