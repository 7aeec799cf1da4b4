#include "ui/Look.h"
#include "ui/Theme.h"
#include "common/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** Installs a Look as the default for one test, the way the application does. */
    class LookInstalled : public ::testing::Test
    {
    protected:
        // The default has to be in place before the cache is cleared. JUCE asks the default look
        // to resolve a font, and a typeface cached earlier would otherwise be handed out again
        // without consulting this one.
        void SetUp() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Typeface::clearTypefaceCache();
        }

        void TearDown() override
        {
            // The look is a member of the fixture and dies right after this, so JUCE must stop
            // pointing at it first. Passing null brings back the framework's own default, and
            // clearing the cache keeps this look's typefaces from reaching later tests.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }

        th::Look look;
    };

    juce::uint32 argb (juce::Colour c)    { return c.getARGB(); }

    // Paints the component and its children without a window. The image starts out fully
    // transparent, so the alpha of a pixel tells what the component itself drew there. The
    // component needs a non-empty size beforehand, because the image takes its dimensions from it.
    juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }
}

//==============================================================================
namespace
{
    /** The colour a style's fill shows on the page: the fill (the middle of a gradient)
        with the style's opacity, over the page background. */
    juce::Colour shownFill (const th::ButtonStyle& s)
    {
        const auto fill = s.gradient ? s.fill.interpolatedWith (s.fillTo, 0.5f) : s.fill;
        return th::bg.overlaidWith (fill.withMultipliedAlpha (s.opacity));
    }

    double luminance (juce::Colour c)
    {
        auto channel = [] (juce::uint8 v) {
            const auto x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    /** The WCAG contrast ratio of the style's text on its fill, as the page shows them. */
    double textContrast (const th::ButtonStyle& s)
    {
        const auto fill = shownFill (s);
        const auto a = luminance (fill.overlaidWith (s.text)), b = luminance (fill);
        return (juce::jmax (a, b) + 0.05) / (juce::jmin (a, b) + 0.05);
    }

    /** How far apart two states look: the largest channel difference of the fill, the
        outline or the text as shown. */
    int difference (const th::ButtonStyle& a, const th::ButtonStyle& b)
    {
        auto apart = [] (juce::Colour x, juce::Colour y) {
            return juce::jmax (std::abs (x.getRed() - y.getRed()), std::abs (x.getGreen() - y.getGreen()),
                               std::abs (x.getBlue() - y.getBlue()));
        };

        const auto fa = shownFill (a), fb = shownFill (b);
        const auto outlineA = a.hasOutline ? fa.overlaidWith (a.outline) : fa;
        const auto outlineB = b.hasOutline ? fb.overlaidWith (b.outline) : fb;
        return juce::jmax (apart (fa, fb), apart (outlineA, outlineB), apart (fa.overlaidWith (a.text), fb.overlaidWith (b.text)));
    }
}

TEST (Look, EveryButtonKindReadsInEveryStateAndEachStateLooksItsOwn)
{
    using th::Look;

    // The text of an enabled button reads at 4.5:1 (WCAG AA) in every state it can be in.
    for (auto* kind : { "primary", "danger", "ghost", "" })
    {
        SCOPED_TRACE (std::string ("kind '") + kind + "'");

        for (bool hover : { false, true })
            for (bool down : { false, true })
                for (bool toggled : { false, true })
                    EXPECT_GE (textContrast (Look::buttonStyle (kind, true, hover, down, toggled)), 4.5)
                        << "hover " << hover << " down " << down << " toggled " << toggled;

        const auto idle = Look::buttonStyle (kind, true, false, false, false);
        const auto hover = Look::buttonStyle (kind, true, true, false, false);
        const auto off = Look::buttonStyle (kind, false, false, false, false);

        // The pointer over a button shows, and a disabled one reads as such: its text is dimmer.
        EXPECT_GE (difference (idle, hover), 8);
        EXPECT_GE (difference (idle, off), 8);
        EXPECT_LT (textContrast (off), textContrast (idle));
    }

    // Pressing a primary button shows, and so does a toggled plain one (a chosen filter).
    EXPECT_GE (difference (Look::buttonStyle ("primary", true, true, false, false),
                           Look::buttonStyle ("primary", true, true, true, false)), 8);
    EXPECT_GE (difference (Look::buttonStyle ("", true, false, false, false),
                           Look::buttonStyle ("", true, false, false, true)), 8);

    // The three kinds look different from each other and from a plain button.
    const char* const kinds[] = { "primary", "danger", "ghost", "" };

    for (auto* a : kinds)
    {
        for (auto* b : kinds)
        {
            if (std::string (a) < std::string (b))
            {
                EXPECT_GE (difference (Look::buttonStyle (a, true, false, false, false),
                                       Look::buttonStyle (b, true, false, false, false)), 8)
                    << "'" << a << "' and '" << b << "'";
            }
        }
    }

    // A kind the look does not know (the case counts) is a plain button.
    for (auto* unknown : { "Primary", "botao" })
        for (bool hover : { false, true })
            EXPECT_EQ (difference (Look::buttonStyle (unknown, true, hover, false, false),
                                   Look::buttonStyle ("", true, hover, false, false)), 0)
                << unknown;
}

TEST (Look, OtherDerivedColoursAndColourIds)
{
    th::Look look;

    const std::pair<const char*, std::pair<juce::Colour, juce::uint32>> cases[] = {
        { "thumb, pointer over",        { th::Look::scrollThumbColour (true),   0xb28a3dff } },
        { "thumb, idle",                { th::Look::scrollThumbColour (false),  0xff4d4d51 } },
        { "editor outline, focused",    { th::Look::editorOutlineColour (true), 0xffb57bff } },
        { "editor outline",             { th::Look::editorOutlineColour (false), 0xff2a2a2f } },
        { "toggle box, ticked",         { th::Look::toggleFill (true),          0xff8a3dff } },
        { "toggle box",                 { th::Look::toggleFill (false),         0xff141416 } },
        { "toggle outline, hover",      { th::Look::toggleOutline (true),       0xffb57bff } },
        { "toggle outline",             { th::Look::toggleOutline (false),      0xff5b5b5f } },
        { "window background",          { look.findColour (juce::ResizableWindow::backgroundColourId), 0xff000000 } },
        { "editor selection",           { look.findColour (juce::TextEditor::highlightColourId),       0x738a3dff } },
        { "editor selected text",       { look.findColour (juce::TextEditor::highlightedTextColourId), 0xffffffff } },
        { "editor fill",                { look.findColour (juce::TextEditor::backgroundColourId),      0xff141416 } },
        { "caret",                      { look.findColour (juce::CaretComponent::caretColourId),       0xffb57bff } },
        { "menu highlight",             { look.findColour (juce::PopupMenu::highlightedBackgroundColourId), 0x598a3dff } },
        { "menu background",            { look.findColour (juce::PopupMenu::backgroundColourId),       0xff141416 } },
        { "message box background",     { look.findColour (juce::AlertWindow::backgroundColourId),     0xff0a0a0b } },
        { "message box outline",        { look.findColour (juce::AlertWindow::outlineColourId),        0xff2a2a2f } },
        { "scroll-bar thumb id",        { look.findColour (juce::ScrollBar::thumbColourId),            0xff2a2a2f } },
        { "button text on",             { look.findColour (juce::TextButton::textColourOnId),          0xffededf0 } },
        { "combo outline",              { look.findColour (juce::ComboBox::outlineColourId),           0xff2a2a2f } },
    };

    for (auto& [name, pair] : cases)
        EXPECT_EQ (argb (pair.first), pair.second) << name;
}

TEST (Look, ButtonCornerFollowsHeight)
{
    // The values fit (height - 1) / 2, held between 0 and 8. Height 10 gives 4.5, 17 reaches the
    // limit of 8 exactly, and 0 would give -0.5 without the lower bound.
    const std::pair<float, float> cases[] = { { 10.0f, 4.5f }, { 16.0f, 7.5f }, { 17.0f, 8.0f }, { 48.0f, 8.0f },
                                              { 1.0f, 0.0f }, { 0.0f, 0.0f } };

    for (auto [height, corner] : cases)
        EXPECT_FLOAT_EQ (th::Look::buttonCorner (height), corner) << height;
}

//==============================================================================
TEST_F (LookInstalled, DefaultFontsComeOutInMontserrat)
{
    auto& faces = th::typefaces();

    // Typeface pointers are compared, so the font must resolve to the very same shared object and
    // not merely to a face with an equal name.
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr(), faces[th::regular]);
    EXPECT_EQ (juce::Font (14.0f, juce::Font::bold).getTypefacePtr(), faces[th::bold]);
    // There is no separate italic face in use here: an italic request falls back to the regular
    // one.
    EXPECT_EQ (juce::Font (14.0f, juce::Font::italic).getTypefacePtr(), faces[th::regular]);

    // So is a font naming a system typeface: the framework never lists those.
    juce::Font named ("DejaVu Serif", 14.0f, juce::Font::plain);
    EXPECT_EQ (named.getTypefacePtr(), faces[th::regular]);

    // Measured the same as the embedded face, so the framework's own text uses it too.
    auto sample = juce::String::fromUTF8 ("Áudio Profissional");
    EXPECT_FLOAT_EQ (juce::Font (20.0f).getStringWidthFloat (sample), th::font (20.0f).getStringWidthFloat (sample));
}

TEST_F (LookInstalled, WidgetFonts)
{
    auto& faces = th::typefaces();
    juce::TextButton button;

    // Here kind is an index into the typeface list, not the button kind used by the style table.
    struct Case { const char* what; juce::Font font; float height; int kind; };
    // Button text grows with the button up to a ceiling. 8.4 is 0.42 of 20, while the same share
    // of 48 would be 20.16 and the expected height stays at 15.
    const Case cases[] = {
        { "message box title",   look.getAlertWindowTitleFont(),           18.0f, th::bold },
        { "message box message", look.getAlertWindowMessageFont(),         15.0f, th::regular },
        { "message box",         look.getAlertWindowFont(),                14.0f, th::regular },
        { "menu",                look.getPopupMenuFont(),                  15.0f, th::regular },
        { "button 20 high",      look.getTextButtonFont (button, 20),      8.4f,  th::semibold },
        { "button 48 high",      look.getTextButtonFont (button, 48),      15.0f, th::semibold },
    };

    for (auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.what;
        EXPECT_EQ (c.font.getTypefacePtr(), faces[(size_t) c.kind]) << c.what;
    }
}

TEST_F (LookInstalled, ButtonDrawingsFollowTheKind)
{
    // The button has no text, so the pixel at its centre shows the fill and not a glyph.
    juce::TextButton button;
    button.setSize (100, 40);

    // No kind: the flat panel fill.
    auto plain = render (button);
    EXPECT_EQ (plain.getPixelAt (50, 20).getARGB(), 0xff141416u);

    // A disabled primary button: the gradient at 40 % opacity.
    th::setKind (button, "primary");
    button.setEnabled (false);
    // Opacity 0.4 of 255 is 102; the margin of 2 absorbs rounding in the renderer. The exact
    // colour depends on the position along the gradient, but both of its ends have far more blue
    // than green, so that comparison holds wherever the pixel lies.
    auto faded = render (button).getPixelAt (20, 20);
    EXPECT_NEAR (faded.getAlpha(), 102, 2);
    EXPECT_GT (faded.getBlue(), faded.getGreen());

    // A ghost button is outline only.
    th::setKind (button, "ghost");
    // Enabling it again matters for the last check: a disabled ghost button has the outline
    // 0x6666666a, not the opaque grey expected below.
    button.setEnabled (true);
    auto ghost = render (button);
    EXPECT_EQ (ghost.getPixelAt (50, 20).getAlpha(), 0);
    EXPECT_EQ (ghost.getPixelAt (50, 0).getARGB(), 0xff66666au);
}

TEST_F (LookInstalled, EditorWithTransparentBoxDrawsNoBox)
{
    juce::TextEditor editor;
    editor.setSize (120, 30);

    // The default box is checked first, so that the transparent result further down can be put
    // down to the two colour overrides.
    EXPECT_EQ (render (editor).getPixelAt (60, 15).getARGB(), 0xff141416u);

    // Colours set on a component take precedence over those of the look. Both must be cleared, as
    // the fill and the outline are separate ids.
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    auto image = render (editor);

    // One point in the middle for the fill, one on the top edge and one on the left edge for the
    // outline.
    for (auto [x, y] : { std::pair { 60, 15 }, { 60, 0 }, { 0, 15 } })
        EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

//==============================================================================
namespace
{
    /** A window-sized screen with one child that a message box can belong to. */
    struct AlertHost : public juce::Component
    {
        AlertHost()
        {
            // A message box starts life as a window of its own.
            testing_support::ignoreXErrors();
            setSize (1200, 800);
            addAndMakeVisible (child);
            child.setBounds (100, 100, 200, 100);
        }

        // An opaque grey that differs from the box's background, so a pixel where the box leaves
        // its corner open can be told from one it painted.
        void paint (juce::Graphics& g) override    { g.fillAll (juce::Colour (0xff303030)); }

        juce::Component child;
    };

    // Looks through the direct children and returns the first button with exactly this text, or
    // null when there is none. The alert keeps ownership.
    juce::TextButton* alertButton (juce::AlertWindow& alert, const juce::String& text)
    {
        for (auto* c : alert.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == text)
                return b;

        return nullptr;
    }

    /** Puts the box in its modal state over the window, sends the keys as the window
        receives them and returns the answer (-1: none). */
    int answerWithKeys (testing_support::OnScreen& window, juce::AlertWindow* alert,
                        std::initializer_list<juce::KeyPress> keys)
    {
        // Shared with the callback, which may still run after this function has given up waiting;
        // a local variable would be gone by then.
        auto result = std::make_shared<int> (-1);
        // The last argument makes JUCE delete the box once it is dismissed. The caller must
        // therefore pass a box that nobody else owns and must not touch it afterwards.
        alert->enterModalState (true, juce::ModalCallbackFunction::create ([result] (int r) { *result = r; }), true);

        for (auto& key : keys)
            window.press (key);

        // The modal callback arrives through the message loop, so the loop has to run before the
        // answer can be read.
        testing_support::pumpUntil ([result] { return *result != -1; });
        return *result;
    }
}

TEST_F (LookInstalled, MessageBoxesAreDrawnInsideTheWindowInThePalette)
{
    AlertHost host;
    // The returned box belongs to the caller. It is held by a unique_ptr here because it never
    // enters the modal state that would delete it, and being declared after the host it is
    // destroyed first, while its parent still exists.
    std::unique_ptr<juce::AlertWindow> alert (look.createAlertWindow ("Desinstalar", "Remover Zelvor Gate deste computador?",
                                                                      "Desinstalar", "Cancelar", {},
                                                                      juce::MessageBoxIconType::QuestionIcon, 2, &host.child));

    // A child of the screen it belongs to, not a window of its own.
    EXPECT_EQ (alert->getParentComponent(), &host);
    // The associated component is the host's child, yet the box is parented to the host itself and
    // has to fit within its bounds.
    EXPECT_FALSE (alert->isOnDesktop());
    EXPECT_TRUE (host.getLocalBounds().contains (alert->getBounds()));

    // The answer that destroys something in the danger style, the other plain.
    ASSERT_NE (alertButton (*alert, "Desinstalar"), nullptr);
    // Assertions that stop the test, because the pointers are dereferenced in the following
    // checks.
    ASSERT_NE (alertButton (*alert, "Cancelar"), nullptr);
    EXPECT_EQ (alertButton (*alert, "Desinstalar")->getProperties()["kind"].toString(), "danger");
    EXPECT_EQ (alertButton (*alert, "Cancelar")->getProperties()["kind"].toString(), "ghost");

    // Painting skips invisible children, and nothing else in this test shows the box.
    alert->setVisible (true);
    juce::Image image (juce::Image::ARGB, host.getWidth(), host.getHeight(), true);
    {
        // The inner scope ends the drawing context before any pixel is read from the image.
        juce::Graphics g (image);
        host.paintEntireComponent (g, true);
    }

    // The bounds are relative to the host, and the image covers exactly the host, so they serve as
    // image coordinates without conversion.
    const auto box = alert->getBounds();

    // Rounded: the screen shows at the box's corner; inside, the palette's background.
    EXPECT_EQ (image.getPixelAt (box.getX(), box.getY()).getARGB(), 0xff303030u);
    // Six pixels in from the left edge at mid-height lies past the outline.
    EXPECT_EQ (image.getPixelAt (box.getX() + 6, box.getCentreY()).getARGB(), th::bg.getARGB());

    // JUCE's own teal icon is nowhere, in the box or beside it; the icon's violet is inside the box.
    int teal = 0, violetInside = 0, violetOutside = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto c = image.getPixelAt (x, y);

            // The red limits keep the two groups apart: below 60 here, above 120 for violet. The
            // grey host at 48, 48, 48 fails both tests on blue.
            if (c.getBlue() > 120 && c.getGreen() > 100 && c.getRed() < 60)
                ++teal;

            // A violet like 0xff9b4dff (155, 77, 255) counts. The danger red 0xffff4d6a does not,
            // since its blue is 106, so the destructive button cannot stand in for the icon. The
            // conditional picks which of the two counters is raised.
            if (c.getRed() > 120 && c.getBlue() > 180 && c.getGreen() < 120)
                (box.contains (x, y) ? violetInside : violetOutside) += 1;
        }

    EXPECT_EQ (teal, 0);
    EXPECT_GT (violetInside, 0);
    EXPECT_EQ (violetOutside, 0);
}

TEST_F (LookInstalled, MessageBoxKeysAnswerLikeTheButtons)
{
    AlertHost host;
    const auto question = juce::MessageBoxIconType::QuestionIcon;
    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    const auto warning = juce::MessageBoxIconType::WarningIcon;
    const juce::KeyPress tab (juce::KeyPress::tabKey);

    // A question comes before something is destroyed or the program quits: Return and
    // the first focus are the safe, last answer's, and going ahead takes a Tab.
    struct Case { const char* what; juce::MessageBoxIconType icon; int buttons; std::initializer_list<juce::KeyPress> keys; int answer; };
    const Case cases[] = {
        { "question: Return stays",                    question, 2, { returnKey },                       0 },
        { "question: Tab, Return goes ahead",          question, 2, { tab, returnKey },                  1 },
        { "question: Escape the last answer",          question, 2, { escapeKey },                       0 },
        { "a letter presses nothing",                  question, 2, { juce::KeyPress ('d'), escapeKey }, 0 },
        { "one button: Return",                        question, 1, { returnKey },                       0 },
        { "one button: Escape",                        question, 1, { escapeKey },                       0 },
        { "three buttons: Return stays",               question, 3, { returnKey },                       0 },
        { "three buttons: Escape the last",            question, 3, { juce::KeyPress ('s'), escapeKey }, 0 },
        { "no question: Return the first answer",      warning,  2, { returnKey },                       1 },
        { "no question: Escape the last",              warning,  2, { escapeKey },                       0 },
    };

    testing_support::OnScreen window (host);

    for (auto& c : cases)
    {
        auto* alert = look.createAlertWindow ("Sair", "Sair mesmo assim?", "Sair", "Salvar", "Continuar",
                                              c.icon, c.buttons, &host.child);
        EXPECT_EQ (answerWithKeys (window, alert, c.keys), c.answer) << c.what;
    }

    // The focus starts on the answer Return gives.
    for (auto icon : { question, warning })
    {
        auto* alert = look.createAlertWindow ("Desinstalar", "Remover?", "Desinstalar", "Cancelar", {}, icon, 2, &host.child);
        alert->enterModalState (true, nullptr, true);
        testing_support::settleFocus();
        auto* button = dynamic_cast<juce::TextButton*> (juce::Component::getCurrentlyFocusedComponent());
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), icon == question ? "Cancelar" : "Desinstalar");
        EXPECT_TRUE (testing_support::dismissAlert());
        EXPECT_TRUE (testing_support::deliverQueuedMessages()) << "the box deletes itself";
    }

    // A single answer is the primary one; a box that asks nothing destructive has a primary first answer.
    EXPECT_EQ (th::Look::alertButtonKind (juce::MessageBoxIconType::WarningIcon, 1, 0), "primary");
    EXPECT_EQ (th::Look::alertButtonKind (juce::MessageBoxIconType::InfoIcon, 2, 1), "primary");
}

TEST_F (LookInstalled, FrameworkDialogsSpeakPortuguese)
{
    // TRANS returns its argument unchanged when no translation is found, so a missing entry fails
    // here by showing the English word.
    for (auto [english, portuguese] : { std::pair<const char*, const char*> { "file:", "nome:" },
                                        { "Cancel", "Cancelar" }, { "Open", "Abrir" }, { "Choose", "Escolher" } })
        EXPECT_EQ (TRANS (english), juce::String::fromUTF8 (portuguese));

    // The browser JUCE shows when no desktop chooser is installed.
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
    // The verb follows open mode, so it is the translation of "Open" and not of "Choose", even
    // though directories can be selected.
    EXPECT_EQ (browser.getActionVerb(), "Abrir");

    juce::StringArray labels;

    // The browser does not hand out its file-name label, so the texts of its direct child labels
    // are gathered and searched; the joined list shows in the message what was found instead.
    for (auto* c : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            labels.add (label->getText());

    EXPECT_TRUE (labels.contains ("nome:")) << labels.joinIntoString ("|");
}
