#include "ui/Look.h"
#include "ui/Theme.h"
#include "common/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    /** Installs a Look as the default for one test, the way the application does. */
    class LookInstalled : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Typeface::clearTypefaceCache();
        }

        void TearDown() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }

        th::Look look;
    };

    juce::uint32 argb (juce::Colour c)    { return c.getARGB(); }

    juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }
}

//==============================================================================
TEST (Look, ButtonStylesByKindAndState)
{
    struct Case
    {
        const char* kind;
        bool enabled, highlighted, down, toggled;
        bool gradient;
        juce::uint32 fill, fillTo;
        float opacity;
        bool outlined;
        juce::uint32 outline, text;
    };

    const Case cases[] = {
        // kind       enabled hover  down   toggled  gradient fill        fillTo      opacity outlined outline     text
        { "primary",  true,  false, false, false,   true,  0xff9b4dff, 0xff6a22e0, 1.0f,  false, 0,          0xffededf0 },
        { "primary",  true,  true,  false, false,   true,  0xff8a3dff, 0xff7d3ee4, 1.0f,  false, 0,          0xffffffff },
        { "primary",  true,  true,  true,  false,   true,  0xff8a3dff, 0xff7d3ee4, 0.85f, false, 0,          0xffffffff },
        { "primary",  true,  false, true,  false,   true,  0xff9b4dff, 0xff6a22e0, 0.85f, false, 0,          0xffededf0 },
        { "primary",  false, false, false, false,   true,  0xff9b4dff, 0xff6a22e0, 0.4f,  false, 0,          0x73ededf0 },
        { "primary",  false, false, true,  false,   true,  0xff9b4dff, 0xff6a22e0, 0.34f, false, 0,          0x73ededf0 },
        { "danger",   true,  false, false, false,   false, 0x2eff4d6a, 0,          1.0f,  true,  0xb2ff4d6a, 0xffff768c },
        { "danger",   true,  true,  false, false,   false, 0x4cff4d6a, 0,          1.0f,  true,  0xb2ff4d6a, 0xffff768c },
        { "danger",   true,  true,  true,  false,   false, 0x4cff4d6a, 0,          1.0f,  true,  0xb2ff4d6a, 0xffff768c },
        { "danger",   false, false, false, false,   false, 0x12ff4d6a, 0,          1.0f,  true,  0x47ff4d6a, 0x73ff768c },
        { "danger",   false, true,  false, false,   false, 0x1fff4d6a, 0,          1.0f,  true,  0x47ff4d6a, 0x73ff768c },
        { "ghost",    true,  false, false, false,   false, 0x00000000, 0,          1.0f,  true,  0xff66666a, 0xffededf0 },
        { "ghost",    true,  true,  false, false,   false, 0x0fffffff, 0,          1.0f,  true,  0xffb57bff, 0xffededf0 },
        { "ghost",    false, false, false, false,   false, 0x00000000, 0,          1.0f,  true,  0x6666666a, 0x73ededf0 },
        { "ghost",    false, true,  false, false,   false, 0x0fffffff, 0,          1.0f,  true,  0x66b57bff, 0x73ededf0 },
        { "",         true,  false, false, false,   false, 0xff141416, 0,          1.0f,  true,  0xff2a2a2f, 0xffededf0 },
        { "",         true,  true,  false, false,   false, 0xff2d2d2e, 0,          1.0f,  true,  0xff2a2a2f, 0xffededf0 },
        { "",         true,  true,  true,  false,   false, 0xff2d2d2e, 0,          1.0f,  true,  0xff2a2a2f, 0xffededf0 },
        { "",         true,  false, false, true,    false, 0x4c8a3dff, 0,          1.0f,  true,  0xff2a2a2f, 0xffededf0 },
        { "",         true,  true,  false, true,    false, 0x4c8a3dff, 0,          1.0f,  true,  0xff2a2a2f, 0xffededf0 },
        { "",         false, false, false, false,   false, 0x66141416, 0,          1.0f,  true,  0x662a2a2f, 0x73ededf0 },
        { "",         false, false, false, true,    false, 0x1e8a3dff, 0,          1.0f,  true,  0x662a2a2f, 0x73ededf0 },
        { "Primary",  true,  false, false, false,   false, 0xff141416, 0,          1.0f,  true,  0xff2a2a2f, 0xffededf0 },
        { "botao",    true,  true,  false, false,   false, 0xff2d2d2e, 0,          1.0f,  true,  0xff2a2a2f, 0xffededf0 },
    };

    for (auto& c : cases)
    {
        auto s = th::Look::buttonStyle (c.kind, c.enabled, c.highlighted, c.down, c.toggled);
        auto label = juce::String ("kind '") + c.kind + "' enabled " + juce::String ((int) c.enabled)
                   + " hover " + juce::String ((int) c.highlighted) + " down " + juce::String ((int) c.down)
                   + " toggled " + juce::String ((int) c.toggled);
        SCOPED_TRACE (label.toStdString());

        EXPECT_EQ (s.gradient, c.gradient);
        EXPECT_EQ (argb (s.fill), c.fill);

        if (c.gradient)
        {
            EXPECT_EQ (argb (s.fillTo), c.fillTo);
        }

        EXPECT_FLOAT_EQ (s.opacity, c.opacity);
        EXPECT_EQ (s.hasOutline, c.outlined);

        if (c.outlined)
        {
            EXPECT_EQ (argb (s.outline), c.outline);
        }

        EXPECT_EQ (argb (s.text), c.text);
    }
}

TEST (Look, OtherDerivedColoursAndColourIds)
{
    th::Look look;

    const std::pair<const char*, std::pair<juce::Colour, juce::uint32>> cases[] = {
        { "thumb, pointer over",        { th::Look::scrollThumbColour (true),   0xb28a3dff } },
        { "thumb, idle",                { th::Look::scrollThumbColour (false),  0xff4d4d51 } },
        { "editor outline, focused",    { th::Look::editorOutlineColour (true), 0xccb57bff } },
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
    const std::pair<float, float> cases[] = { { 10.0f, 4.5f }, { 16.0f, 7.5f }, { 17.0f, 8.0f }, { 48.0f, 8.0f },
                                              { 1.0f, 0.0f }, { 0.0f, 0.0f } };

    for (auto [height, corner] : cases)
        EXPECT_FLOAT_EQ (th::Look::buttonCorner (height), corner) << height;
}

//==============================================================================
TEST_F (LookInstalled, DefaultFontsComeOutInMontserrat)
{
    auto& faces = th::typefaces();

    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr(), faces[th::regular]);
    EXPECT_EQ (juce::Font (14.0f, juce::Font::bold).getTypefacePtr(), faces[th::bold]);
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

    struct Case { const char* what; juce::Font font; float height; int kind; };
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
    juce::TextButton button;
    button.setSize (100, 40);

    // No kind: the flat panel fill.
    auto plain = render (button);
    EXPECT_EQ (plain.getPixelAt (50, 20).getARGB(), 0xff141416u);

    // A disabled primary button: the gradient at 40 % opacity.
    th::setKind (button, "primary");
    button.setEnabled (false);
    auto faded = render (button).getPixelAt (20, 20);
    EXPECT_NEAR (faded.getAlpha(), 102, 2);
    EXPECT_GT (faded.getBlue(), faded.getGreen());

    // A ghost button is outline only.
    th::setKind (button, "ghost");
    button.setEnabled (true);
    auto ghost = render (button);
    EXPECT_EQ (ghost.getPixelAt (50, 20).getAlpha(), 0);
    EXPECT_EQ (ghost.getPixelAt (50, 0).getARGB(), 0xff66666au);
}

TEST_F (LookInstalled, EditorWithTransparentBoxDrawsNoBox)
{
    juce::TextEditor editor;
    editor.setSize (120, 30);

    EXPECT_EQ (render (editor).getPixelAt (60, 15).getARGB(), 0xff141416u);

    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    auto image = render (editor);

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

        void paint (juce::Graphics& g) override    { g.fillAll (juce::Colour (0xff303030)); }

        juce::Component child;
    };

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
        auto result = std::make_shared<int> (-1);
        alert->enterModalState (true, juce::ModalCallbackFunction::create ([result] (int r) { *result = r; }), true);

        for (auto& key : keys)
            window.press (key);

        testing_support::pumpUntil ([result] { return *result != -1; });
        return *result;
    }
}

TEST_F (LookInstalled, MessageBoxesAreDrawnInsideTheWindowInThePalette)
{
    AlertHost host;
    std::unique_ptr<juce::AlertWindow> alert (look.createAlertWindow ("Desinstalar", "Remover Zelvor Gate deste computador?",
                                                                      "Desinstalar", "Cancelar", {},
                                                                      juce::MessageBoxIconType::QuestionIcon, 2, &host.child));

    // A child of the screen it belongs to, not a window of its own.
    EXPECT_EQ (alert->getParentComponent(), &host);
    EXPECT_FALSE (alert->isOnDesktop());
    EXPECT_TRUE (host.getLocalBounds().contains (alert->getBounds()));

    // The answer that destroys something in the danger style, the other plain.
    ASSERT_NE (alertButton (*alert, "Desinstalar"), nullptr);
    ASSERT_NE (alertButton (*alert, "Cancelar"), nullptr);
    EXPECT_EQ (alertButton (*alert, "Desinstalar")->getProperties()["kind"].toString(), "danger");
    EXPECT_EQ (alertButton (*alert, "Cancelar")->getProperties()["kind"].toString(), "ghost");

    alert->setVisible (true);
    juce::Image image (juce::Image::ARGB, host.getWidth(), host.getHeight(), true);
    {
        juce::Graphics g (image);
        host.paintEntireComponent (g, true);
    }

    const auto box = alert->getBounds();

    // Rounded: the screen shows at the box's corner; inside, the palette's background.
    EXPECT_EQ (image.getPixelAt (box.getX(), box.getY()).getARGB(), 0xff303030u);
    EXPECT_EQ (image.getPixelAt (box.getX() + 6, box.getCentreY()).getARGB(), th::bg.getARGB());

    // JUCE's own teal icon is nowhere, in the box or beside it; the icon's violet is inside the box.
    int teal = 0, violetInside = 0, violetOutside = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto c = image.getPixelAt (x, y);

            if (c.getBlue() > 120 && c.getGreen() > 100 && c.getRed() < 60)
                ++teal;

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
    for (auto [english, portuguese] : { std::pair<const char*, const char*> { "file:", "nome:" },
                                        { "Cancel", "Cancelar" }, { "Open", "Abrir" }, { "Choose", "Escolher" } })
        EXPECT_EQ (TRANS (english), juce::String::fromUTF8 (portuguese));

    // The browser JUCE shows when no desktop chooser is installed.
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
    EXPECT_EQ (browser.getActionVerb(), "Abrir");

    juce::StringArray labels;

    for (auto* c : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            labels.add (label->getText());

    EXPECT_TRUE (labels.contains ("nome:")) << labels.joinIntoString ("|");
}
