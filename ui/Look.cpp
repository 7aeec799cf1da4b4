/*
 * Gives the framework's widgets the program's fonts, colours and shapes. The constructor loads the
 * embedded typefaces and fills the colour table; after that JUCE calls the draw and size methods
 * as it paints and lays out. Small functions such as buttonStyle() and toggleFill() turn a
 * widget's state into colours, and the draw methods put them on screen. A button's look hangs on
 * its "kind" property, read at each paint. For alerts, createAlertWindow() sets up buttons, keys,
 * focus and place, and drawAlertBox() later paints the box around the text.
 */
#include "ui/Look.h"
#include "ui/Focus.h"
#include "ui/Theme.h"
#include "platform/Desktop.h"

namespace th
{
    Look::Look()
    {
        // The first typeface of a process makes JUCE list every system font. The
        // look draws all text in the embedded faces (and asks fontconfig itself for
        // a glyph they lack), so the embedded faces come first, with that list empty.
        platform::withoutSystemFontScan ([] { typefaces(); });
        installFrameworkTexts();

        // The palette for every framework widget first (the folder browser, say);
        // the colours set below for the program's own widgets then override it.
        setColourScheme ({ bg, panel, panel, line, text, accent, juce::Colours::white, accent.withAlpha ((juce::uint8) 0x59), text });

        setColour (juce::ResizableWindow::backgroundColourId, juce::Colours::black);

        // The background and outline entries also work as switches: fillTextEditorBackground() and
        // drawTextEditorOutline() paint nothing for an editor whose own colour is transparent.
        setColour (juce::TextEditor::textColourId, text);
        setColour (juce::TextEditor::backgroundColourId, panel);
        setColour (juce::TextEditor::outlineColourId, line);
        // 0x73 is 115 of 255, about 45 %, so the panel shows through the selection; the 0x59 used
        // for menus and lists is about 35 %. The cast picks the withAlpha() overload that takes 0
        // to 255 rather than the float one that takes 0 to 1.
        setColour (juce::TextEditor::highlightColourId, accent.withAlpha ((juce::uint8) 0x73));
        setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        setColour (juce::CaretComponent::caretColourId, accentHi);

        setColour (juce::Label::textColourId, text);

        setColour (juce::PopupMenu::backgroundColourId, panel);
        setColour (juce::PopupMenu::textColourId, text);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha ((juce::uint8) 0x59));
        setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);

        setColour (juce::AlertWindow::backgroundColourId, bg);
        setColour (juce::AlertWindow::textColourId, text);
        setColour (juce::AlertWindow::outlineColourId, line);

        // drawToggleButton() and drawScrollbar() below choose their colours themselves, so
        // changing these two entries does not change what those methods paint.
        setColour (juce::ToggleButton::textColourId, text);
        setColour (juce::ScrollBar::thumbColourId, line);

        setColour (juce::ComboBox::backgroundColourId, panel);
        setColour (juce::ComboBox::textColourId, text);
        setColour (juce::ComboBox::outlineColourId, line);

        setColour (juce::FileChooserDialogBox::titleTextColourId, text);
        setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, accent.withAlpha ((juce::uint8) 0x59));
        setColour (juce::DirectoryContentsDisplayComponent::textColourId, text);
        setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colours::white);
        setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, panel);
        setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, text);
        setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, muted);
        setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, panel);
        setColour (juce::FileBrowserComponent::filenameBoxTextColourId, text);
        setColour (juce::ListBox::backgroundColourId, bg);
        setColour (juce::ListBox::outlineColourId, line);

        setColour (juce::TooltipWindow::backgroundColourId, panel);
        setColour (juce::TooltipWindow::textColourId, text);
        setColour (juce::TooltipWindow::outlineColourId, line);

        // drawButtonText() takes its colour from buttonStyle() instead of looking these up, so a
        // new text colour for the program's buttons belongs there.
        setColour (juce::TextButton::textColourOffId, text);
        setColour (juce::TextButton::textColourOnId, text);
    }

    //==============================================================================
    juce::Colour Look::scrollThumbColour (bool mouseOverOrDown)
    {
        return mouseOverOrDown ? accent.withAlpha (0.7f) : line.brighter (0.2f);
    }

    void Look::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                              bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                              bool isMouseOver, bool isMouseDown)
    {
        // No track: the bar shows whatever lies behind it.
        auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x + 2, thumbStartPosition, width - 4, thumbSize)
                                         : juce::Rectangle<int> (thumbStartPosition, y + 2, thumbSize, height - 4);

        // A pressed thumb counts as hovered, so it stays lit when the pointer slips off the bar
        // during a drag.
        g.setColour (scrollThumbColour (isMouseOver || isMouseDown));
        // With the default width of 10 the thumb is 6 px wide after the margins, and a radius of 3
        // makes its ends fully round.
        g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
    }

    int Look::getDefaultScrollbarWidth()
    {
        // drawScrollbar() takes 2 px off each side, so a width of 4 or less would leave no thumb
        // to see.
        return 10;
    }

    //==============================================================================
    juce::Typeface::Ptr Look::getTypefaceForFont (const juce::Font& f)
    {
        // Every font the framework asks for (sans, serif or fixed) is an embedded
        // one: JUCE's list of system fonts is kept empty.
        return typefaces()[f.getTypefaceStyle().contains ("Bold") ? bold : regular];
    }

    //==============================================================================
    ButtonStyle Look::buttonStyle (const juce::String& kind, bool enabled, bool highlighted, bool down, bool toggled)
    {
        // The fade for a disabled button. Each branch applies it in its own way, and a kind that
        // is empty or unknown ends in the plain panel style of the last branch.
        const auto f = enabled ? 1.0f : 0.4f;
        ButtonStyle style;

        if (kind == "primary")
        {
            style.gradient = true;
            // Hovered, the violet deepens instead of lightening, so white text keeps 4.5:1.
            style.fill = highlighted ? accent : gradFrom;
            style.fillTo = highlighted ? gradTo.brighter (0.15f) : gradTo;
            // A gradient has two colours, so its fade travels as one opacity that
            // drawButtonBackground() applies, while the other kinds fold it into their colours.
            // This is also the only place where being pressed changes the look.
            style.opacity = down ? f * 0.85f : f;
            style.hasOutline = false;
        }
        else if (kind == "danger")
        {
            // Disabled and not hovered, the fill comes to 0.18 * 0.4 = 0.072 and the outline to
            // 0.7 * 0.4 = 0.28.
            style.fill = danger.withAlpha ((highlighted ? 0.30f : 0.18f) * f);
            style.outline = danger.withAlpha (0.7f * f);
        }
        else if (kind == "ghost")
        {
            // The fill stays the same when disabled; only the outline fades.
            style.fill = highlighted ? juce::Colours::white.withAlpha (0.06f) : juce::Colours::transparentBlack;
            style.outline = highlighted ? accentHi.withAlpha (f) : line.brighter (0.4f).withAlpha (f);
        }
        else
        {
            // Toggled wins over hovered, so a button that is on does not change its fill under the
            // mouse.
            auto fill = toggled ? accent.withAlpha (0.3f) : (highlighted ? panel.brighter (0.12f) : panel);
            // Multiplied, not replaced: a toggled fill already has an alpha of 0.3 and drops to
            // 0.12 when disabled. withAlpha (f) would raise it to 0.4 and make the disabled button
            // the stronger one.
            style.fill = fill.withMultipliedAlpha (f);
            style.outline = line.withAlpha (f);
        }

        style.text = kind == "danger" ? danger.brighter (0.3f) : text;

        if (kind == "primary" && highlighted)
            style.text = juce::Colours::white;

        // The text has a fade of its own, separate from f, because drawButtonText() paints it in a
        // later step that the background's opacity does not reach.
        if (! enabled)
            style.text = style.text.withMultipliedAlpha (0.45f);

        return style;
    }

    float Look::buttonCorner (float height)
    {
        // At most half the height of the drawn shape, which is 1 px less than the button's. A
        // height of 40 gives 8, a height of 11 gives 5, and a height of 0 gives 0 rather than a
        // negative radius.
        return juce::jmin (8.0f, juce::jmax (0.0f, height - 1.0f) / 2.0f);
    }

    void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                     bool highlighted, bool down)
    {
        // Half a pixel in on each side, so that the 1 px outline covers whole pixels and stays
        // inside the button. The lower limit of 0 covers a button that has no size yet.
        juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                  juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
        const auto corner = buttonCorner ((float) button.getHeight());
        const auto kind = button.getProperties()["kind"].toString();
        const auto style = buttonStyle (kind, button.isEnabled(), highlighted, down, button.getToggleState());

        if (style.gradient)
        {
            g.setGradientFill (juce::ColourGradient (style.fill, 0.5f, 0.5f,
                                                     style.fillTo, r.getWidth() + 0.5f, r.getHeight() + 0.5f, false));
            // Must follow setGradientFill(), which replaces the current fill and its opacity with
            // it.
            g.setOpacity (style.opacity);
            g.fillRoundedRectangle (r, corner);
            g.setOpacity (1.0f);
        }
        else
        {
            g.setColour (style.fill);
            g.fillRoundedRectangle (r, corner);
        }

        if (style.hasOutline)
        {
            g.setColour (style.outline);
            g.drawRoundedRectangle (r, corner, 1.0f);
        }

        if (button.hasKeyboardFocus (false))
        {
            drawFocusRing (g, button.getLocalBounds().toFloat(), corner);

            // On the violet fill the ring needs a dark edge to stand apart from it.
            if (style.gradient)
            {
                g.setColour (bg.withAlpha (0.8f));
                // The corner shrinks by the same 2.5 px as the rectangle, 8 to 5.5 on a normal
                // button, which keeps the two curves parallel.
                g.drawRoundedRectangle (button.getLocalBounds().toFloat().reduced (2.5f), juce::jmax (0.0f, corner - 2.5f), 1.0f);
            }
        }
    }

    juce::Font Look::getTextButtonFont (juce::TextButton&, int buttonHeight)
    {
        // A button 30 px high gets 12.6; from about 36 px upwards the limit of 15 holds.
        return font (juce::jmin (15.0f, (float) buttonHeight * 0.42f), semibold);
    }

    void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
    {
        const auto kind = button.getProperties()["kind"].toString();
        // The toggle state is passed as false because it affects only the fill. If the text colour
        // ever comes to depend on it, the real state has to be passed here.
        const auto style = buttonStyle (kind, button.isEnabled(), highlighted, down, false);

        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.setColour (style.text);
        // Keeps 6 px free at each side and 2 px above and below, and allows one line, so a long
        // caption is squeezed or shortened instead of wrapped.
        g.drawFittedText (button.getButtonText(),
                          juce::Rectangle<int> (6, 2, juce::jmax (0, button.getWidth() - 12), juce::jmax (0, button.getHeight() - 4)),
                          juce::Justification::centred, 1);
    }

    //==============================================================================
    juce::Colour Look::toggleFill (bool ticked)
    {
        return ticked ? accent : panel;
    }

    juce::Colour Look::toggleOutline (bool highlighted)
    {
        return highlighted ? accentHi : line.brighter (0.3f);
    }

    void Look::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
    {
        const auto w = (float) button.getWidth();
        const auto h = (float) button.getHeight();
        // The side of the square at the left that holds the tick box; the caption starts after it.
        const auto s = juce::jmin (w, h);
        const auto ticked = button.getToggleState();

        // For a button of 200 by 30, s is 30 and the box is 18 by 18 at (6, 6). When the button is
        // narrower than it is high only the box's width shrinks, down to 0 at the least.
        juce::Rectangle<float> box (0.2f * h, 0.2f * h, juce::jmax (0.0f, s - 0.4f * h), juce::jmax (0.0f, 0.6f * h));

        g.setColour (toggleFill (ticked));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (toggleOutline (highlighted));
        g.drawRoundedRectangle (box, 4.0f, 1.0f);

        // The ring goes around the box, not the whole button. In the 30 px example it reaches from
        // 3 to 27, still inside the bounds, outside which nothing is painted.
        if (button.hasKeyboardFocus (false))
            drawFocusRing (g, box.expanded (3.0f), 6.0f);

        if (ticked)
        {
            juce::Rectangle<float> inner (box.getX() + 2.0f, box.getY() + 2.0f,
                                          juce::jmax (0.0f, box.getWidth() - 4.0f), juce::jmax (0.0f, box.getHeight() - 4.0f));
            drawIcon (g, tick, inner, juce::Colours::white);
        }

        g.setColour (text);
        g.setFont (font (14.0f, regular));
        // In the same example the caption starts at 30 + 6 = 36 and has 164 px, on up to two
        // lines.
        g.drawFittedText (button.getButtonText(),
                          juce::Rectangle<int> (juce::roundToInt (s) + 6, 0,
                                                juce::jmax (0, juce::roundToInt (w - s) - 6), juce::roundToInt (h)),
                          juce::Justification::centredLeft, 2);
    }

    //==============================================================================
    juce::Colour Look::editorOutlineColour (bool focused)
    {
        // The th:: is essential: without it the name would find this method again and the call
        // would never end.
        return th::editorOutlineColour (focused);
    }

    void Look::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
    {
        // A screen that draws its own box makes the editor's background transparent.
        if (editor.findColour (juce::TextEditor::backgroundColourId).isTransparent())
            return;

        // The editor's own colour only decides whether a background is painted. The fill is panel
        // even if another opaque colour was set on the editor.
        g.setColour (panel);
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 8.0f);
    }

    void Look::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
    {
        if (editor.findColour (juce::TextEditor::outlineColourId).isTransparent())
            return;

        // Focused, a 2 px line, inside the editor's bounds.
        const bool focused = editor.hasKeyboardFocus (true);
        // Half the line's thickness in each case, because a stroke is centred on its path.
        const auto inset = focused ? 1.0f : 0.5f;
        g.setColour (editorOutlineColour (focused));
        g.drawRoundedRectangle (juce::Rectangle<float> (inset, inset, (float) width - 2.0f * inset, (float) height - 2.0f * inset),
                                8.0f, focused ? 2.0f : 1.0f);
    }

    //==============================================================================
    bool Look::asksBeforeDestroying (juce::MessageBoxIconType icon, int numButtons)
    {
        // The program asks a question only before it destroys something (a removal,
        // quitting during an install).
        return icon == juce::MessageBoxIconType::QuestionIcon && numButtons > 1;
    }

    juce::String Look::alertButtonKind (juce::MessageBoxIconType icon, int numButtons, int returnValue)
    {
        // Has to come before the checks on returnValue: createAlertWindow() gives a lone button
        // the value 0, which would otherwise end up as "ghost".
        if (numButtons <= 1)
            return "primary";

        // In a question the answer that goes ahead is the danger one.
        if (returnValue == 1)
            return asksBeforeDestroying (icon, numButtons) ? "danger" : "primary";

        return "ghost";
    }

    juce::AlertWindow* Look::createAlertWindow (const juce::String& title, const juce::String& message,
                                                const juce::String& button1, const juce::String& button2,
                                                const juce::String& button3, juce::MessageBoxIconType icon,
                                                int numButtons, juce::Component* associated)
    {
        auto* alert = new juce::AlertWindow (title, message, icon, associated);
        // A screen reader says the title as the dialog's name and the message as its description.
        alert->setDescription (message);
        const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

        // Escape answers with the last button. Return answers with the first, except in
        // a question: the program asks one only before it destroys something or quits,
        // so there Return, and the focus at first, go to the last, safe answer, and the
        // one that goes ahead takes a Tab or a click. No first-letter shortcuts that a
        // stray key could press.
        const bool safeFirst = asksBeforeDestroying (icon, numButtons);
        // A default KeyPress is no key at all, so a button given one gets no shortcut.
        const auto goAheadKey = safeFirst ? juce::KeyPress() : returnKey;
        const auto safeKey = safeFirst ? returnKey : juce::KeyPress();

        if (numButtons <= 1)
        {
            // The only button answers both keys and returns 0, the value that the last button has
            // in the larger boxes.
            alert->addButton (button1, 0, returnKey, escapeKey);
        }
        else if (numButtons == 2)
        {
            // The first button returns 1 and the last 0. For a question that makes button1
            // reachable only by focus or mouse, while Escape and Return both press button2; for
            // other icons Return presses button1.
            alert->addButton (button1, 1, goAheadKey);
            alert->addButton (button2, 0, escapeKey, safeKey);
        }
        else
        {
            alert->addButton (button1, 1, goAheadKey);
            // The middle answer returns 2 and has no key in either case.
            alert->addButton (button2, 2);
            alert->addButton (button3, 0, escapeKey, safeKey);
        }

        // Runs after the buttons were added, as it finds them among the box's children; children
        // that are not text buttons are skipped.
        for (auto* child : alert->getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                // AlertWindow stores a button's return value as its command ID, which is how the
                // value given to addButton() is read back here.
                setKind (*button, alertButtonKind (icon, numButtons, button->getCommandID()));

                // The box's first focus goes to the lowest order.
                if (safeFirst)
                    button->setExplicitFocusOrder (button->getCommandID() == 0 ? 1 : 2);
            }
        }

        // Inside the program's window the box is drawn over the screen it
        // belongs to, rounded corners and all, instead of as a window of its own.
        juce::Component* host = associated != nullptr ? associated->getTopLevelComponent() : nullptr;

        // Used only without an associated component, and ends at the first match. The new box is
        // itself in this list, so it is ruled out, and other alerts are too, so that one box never
        // becomes the child of another.
        for (int i = 0; host == nullptr && i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        {
            auto* window = juce::TopLevelWindow::getTopLevelWindow (i);

            if (window != alert && window->isShowing() && dynamic_cast<juce::AlertWindow*> (window) == nullptr)
                host = window;
        }

        if (host != nullptr)
        {
            // drawAlertBox() leaves the corners outside the rounded shape unpainted, which an
            // opaque component may not do.
            alert->setOpaque (false);
            host->addChildComponent (alert);
            // The position counts from the host's corner, so this follows addChildComponent(). It
            // also needs the final size, hence its place after the buttons.
            alert->setCentrePosition (host->getLocalBounds().getCentre());
        }

        // Still hidden when it has a host, as addChildComponent() does not show it. The host does
        // not own it either: deleting the box is up to the caller.
        return alert;
    }

    void Look::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                             juce::TextLayout& textLayout)
    {
        const auto box = alert.getLocalBounds().toFloat();
        g.setColour (bg);
        g.fillRoundedRectangle (box, 14.0f);
        g.setColour (line);
        g.drawRoundedRectangle (box.reduced (0.5f), 14.0f, 1.0f);

        // With a text area starting at x = 10, left is 24, the disc covers 24 to 60 and the text
        // begins at 80. Without an icon the text begins at 24.
        auto left = textArea.getX() + 14;
        const auto type = alert.getAlertType();

        if (type != juce::MessageBoxIconType::NoIcon)
        {
            // The icon sits inside the box, beside the title.
            const auto colour = type == juce::MessageBoxIconType::WarningIcon ? warn : accentHi;
            const juce::Rectangle<float> disc ((float) left, 26.0f, 36.0f, 36.0f);

            g.setColour (colour.withAlpha (0.16f));
            g.fillEllipse (disc);
            g.setColour (colour.withAlpha (0.8f));
            g.drawEllipse (disc.reduced (0.5f), 1.0f);

            g.setColour (colour);
            g.setFont (font (20.0f, bold));
            g.drawText (type == juce::MessageBoxIconType::QuestionIcon ? "?" : (type == juce::MessageBoxIconType::WarningIcon ? "!" : "i"),
                        disc, juce::Justification::centred, false);

            // The disc's 36 px and a gap of 20.
            left += 56;
        }

        // The 50 is the 30 px above the text plus 20 px between it and the button row. A box of
        // 400 by 200 with left at 80 gives the text 300 by 110, ending at y = 140.
        const juce::Rectangle<int> textBounds (left, 30, juce::jmax (0, alert.getWidth() - left - 20),
                                               juce::jmax (0, alert.getHeight() - getAlertWindowButtonHeight() - 50));
        textLayout.draw (g, textBounds.toFloat());
    }

    int Look::getAlertWindowButtonHeight()
    {
        // drawAlertBox() subtracts this from the text's height, and at 40 px getTextButtonFont()
        // reaches its limit of 15, the size that getWidthsForTextButtons() measures with.
        return 40;
    }

    juce::Array<int> Look::getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>& buttons)
    {
        juce::Array<int> widths;

        // One width for each button, in the order given. The 44 px are room around the caption:
        // text 80 px wide gives 124, while a short "OK" falls back to 110. The font must stay the
        // one drawButtonText() uses, or captions would be squeezed.
        for (auto* button : buttons)
            widths.add (juce::jmax (110, font (15.0f, semibold).getStringWidth (button->getButtonText()) + 44));

        return widths;
    }

    //==============================================================================
    juce::Font Look::getAlertWindowTitleFont()     { return font (18.0f, bold); }
    // The alert window builds its text layout with the title and message fonts; drawAlertBox()
    // only draws that layout, so text sizes are changed here and not there.
    juce::Font Look::getAlertWindowMessageFont()   { return font (15.0f, regular); }
    juce::Font Look::getAlertWindowFont()          { return font (14.0f, regular); }
    juce::Font Look::getPopupMenuFont()            { return font (15.0f, regular); }
}
