/*
 * Builds and paints the sign-in form and carries one request at a time from the fields to the
 * session. The constructor makes the children and ends in setMode(), which shows the fields of the
 * chosen mode and lays them out. computeLayout() works out the rectangles and resized() stores
 * them in layout, where the children and the painting both find their places. The button or Return
 * calls submit(), which either leaves a local error in message or sets busy and calls sendForm.
 * The answer arrives in finishRequest(); painting reads busy and message to choose the line under
 * the button.
 */
#include "ui/LoginView.h"
#include "store/Session.h"
#include "store/Text.h"

namespace
{
    // A full round dot: the typeface's own bullet is a speck at this size.
    constexpr juce::juce_wchar passwordDot = 0x25cf;

    // In create mode each box carries its label at the top, and the text sits below it.
    constexpr int labelTop = 6, labelHeight = 13, textTop = 14;
}

//==============================================================================
LoginView::LoginView (Store& s)
    : store (s),
      background (th::heroPicture()),
      logo (th::brandLogo()),
      messageLine (juce::AccessibilityRole::staticText, [this] { return busy && message.isEmpty() ? juce::String ("Aguarde...") : message; })
{
    // All the editors must exist before the setMode() call at the end, which dereferences each of
    // them.
    for (size_t i = 0; i < editors.size(); ++i)
    {
        auto& editor = editors[i];
        editor = std::make_unique<th::FieldEditor>();
        editor->setMultiLine (false);
        editor->setFont (th::font (16.0f, th::regular));
        editor->setIndents (14, 0);
        editor->setJustification (juce::Justification::centredLeft);

        editor->setTitle (fieldName ((Field) i));
        editor->onReturnKey = [this] { submit(); };
        // Added hidden: setMode() decides which fields are seen.
        addChildComponent (*editor);
    }

    getEditor (passwordField).setPasswordCharacter (passwordDot);
    getEditor (repeatField).setPasswordCharacter (passwordDot);
    // Set without a change notification. A remembered e-mail also makes initialField() start at
    // the password.
    getEditor (emailField).setText (store.getSession().getEmail(), false);

    th::setKind (submitButton, "primary");
    submitButton.onClick = [this] { submit(); };
    signInTab.setButtonText ("Entrar");
    signInTab.onClick = [this] { setMode (false); };
    createTab.setButtonText ("Criar conta");
    createTab.onClick = [this] { setMode (true); };

    // The casts give the braced list a single element type; two of the buttons are
    // a11y::TabButton, the third a plain TextButton.
    for (juce::TextButton* button : { static_cast<juce::TextButton*> (&signInTab), static_cast<juce::TextButton*> (&createTab), &submitButton })
        addAndMakeVisible (*button);

    addAndMakeVisible (messageLine);

    // One object for the form; its fields, tabs and button are its children.
    setFocusContainerType (FocusContainerType::focusContainer);
    setTitle ("Zelvor Labs Vessa");
    signInTab.setHelpText ("Entrar com uma conta existente");
    createTab.setHelpText ("Criar uma conta nova");
    getEditor (passwordField).setHelpText ("Senha da conta");
    getEditor (repeatField).setHelpText ("A mesma senha de novo");

    // The name goes only to createAccount(). In sign-in mode the form still carries whatever the
    // hidden name field holds, and login() is not given it.
    sendForm = [this] (const Form& form, engine::Session::Completion done)
    {
        if (form.createAccount)
            store.getSession().createAccount (form.name, form.email, form.password, std::move (done));
        else
            store.getSession().login (form.email, form.password, std::move (done));
    };

    th::focusByKeyboardOnly (*this);
    setMode (false);
}

LoginView::~LoginView() = default;

juce::String LoginView::fieldName (Field field)
{
    const char* const names[] = { "Seu nome", "E-mail", "Senha", "Repita a senha" };
    // The clamp keeps the index inside the table: a value of 7 would give the last name, a
    // negative one the first.
    return names[juce::jlimit (0, 3, (int) field)];
}

juce::TextEditor& LoginView::initialField()
{
    if (createMode)
        return getEditor (nameField);

    return getEditor (getEditor (emailField).isEmpty() ? emailField : passwordField);
}

std::unique_ptr<juce::ComponentTraverser> LoginView::createKeyboardFocusTraverser()
{
    // Reading order for Tab; the view itself starts in the field to type in first.
    return std::make_unique<th::ListedFocusOrder> ([this] { return th::childrenInReadingOrder (*this); },
                                                   [this] { return &initialField(); });
}

//==============================================================================
void LoginView::setMode (bool shouldCreate)
{
    // Set first, because resized() below computes the layout from it.
    createMode = shouldCreate;

    getEditor (nameField).setVisible (createMode);
    getEditor (emailField).setVisible (true);
    getEditor (passwordField).setVisible (true);
    getEditor (repeatField).setVisible (createMode);

    // Four fields are too many to be named by placeholders alone, which go once
    // something is typed: the account form labels each box and drops them.
    for (size_t i = 0; i < editors.size(); ++i)
    {
        editors[i]->setTextToShowWhenEmpty (createMode ? juce::String() : fieldName ((Field) i), th::muted);
        editors[i]->setIndents (14, createMode ? textTop : 0);
    }

    submitButton.setButtonText (createMode ? "Criar conta" : "Entrar");
    th::setKind (signInTab, createMode ? "ghost" : "primary");
    th::setKind (createTab, createMode ? "primary" : "ghost");
    signInTab.setSelected (! createMode);
    createTab.setSelected (createMode);
    setDescription (createMode ? "Criar conta" : "Entrar");

    // Only the message is reset. busy stays as it is, so a request under way still blocks submit()
    // after a change of tab.
    message.clear();
    // The mode changes the layout while the size stays the same, so JUCE would not call this by
    // itself.
    resized();
    repaint();
}

void LoginView::submit()
{
    // Return in a field comes here even while the button is disabled, so the button's state alone
    // would not stop a second request.
    if (busy)
        return;

    // An empty message is what "valid" means further down, so an earlier error has to go first.
    message.clear();

    // The texts are taken exactly as typed, with no trimming.
    Form form { createMode, getEditor (nameField).getText(), getEditor (emailField).getText(),
                getEditor (passwordField).getText() };

    // String::length() counts code points, so "çççççççç" is eight characters.
    const int minimumLength = createMode ? 8 : 1;

    // The first failed check wins. Creating an account with "a@b" and a seven-character password
    // reports the length and never compares the repeated password. When signing in, a minimum of 1
    // just means not empty.
    if (! form.email.containsChar ('@'))
        message = utf8 ("Digite um e-mail válido.");
    else if (form.password.length() < minimumLength)
        message = createMode ? utf8 ("A senha precisa ter pelo menos 8 caracteres.") : utf8 ("Digite a senha.");
    else if (createMode && form.password != getEditor (repeatField).getText())
        message = utf8 ("As senhas não conferem.");

    if (message.isNotEmpty())
    {
        a11y::announce (message);
        repaint();
        return;
    }

    // Set before sendForm is called: if the completion ran at once, finishRequest() would clear
    // busy, and setting it afterwards would leave the form locked.
    busy = true;
    submitButton.setEnabled (false);
    repaint();

    // The view may be gone (signed in, window closed) by the time the answer arrives.
    juce::Component::SafePointer<LoginView> self (this);

    sendForm (form, [self] (const juce::String& error)
    {
        if (auto* view = self.getComponent())
            view->finishRequest (error);
    });
}

// Ends what submit() began, on failure and success alike. An empty error leaves the message line
// blank; the typed fields are not touched.
void LoginView::finishRequest (const juce::String& error)
{
    busy = false;
    submitButton.setEnabled (true);
    message = error;
    a11y::announce (message);
    repaint();
}

//==============================================================================
LoginView::Layout LoginView::computeLayout (int width, int height, bool createMode)
{
    Layout l;

    // The rows below use 562 of the 564 px inside the taller card, and 446 of 464 in the shorter
    // one. A higher row or another field needs a higher card, since removeFromTop() silently cuts
    // what no longer fits.
    const int cardHeight = createMode ? 620 : 520;
    // 210 is half the card's width. A view 1200 px wide puts the card's centre 300 px from the
    // right edge, so left is 690; one 800 px wide centres it, with left at 190.
    const int left = width >= 1000 ? width - juce::jmax (width / 4, 250) - 210 : width / 2 - 210;
    l.card = { left, height / 2 - cardHeight / 2, 420, cardHeight };
    l.footer = l.card.withTop (l.card.getBottom() - 34);

    auto inner = l.card.reduced (36, 28);
    l.logo = inner.removeFromTop (150);
    inner.removeFromTop (30);

    auto tabs = inner.removeFromTop (38);
    // The inner width is 420 - 72 = 348, so each tab gets 170 px with 8 px between them.
    l.signInTab = tabs.removeFromLeft (juce::jmin (inner.getWidth() / 2 - 4, inner.getWidth()));
    tabs.removeFromLeft (8);
    l.createTab = tabs;
    inner.removeFromTop (20);

    for (int field = nameField; field <= repeatField; ++field)
    {
        const bool visible = createMode || (field != nameField && field != repeatField);

        // A hidden field takes no height, so the rows after it move up, and its rectangles stay
        // empty.
        if (! visible)
            continue;

        l.editors[(size_t) field] = inner.removeFromTop (46);
        inner.removeFromTop (12);

        // The 14 px at the side match the editor's left indent, which lines the label up with the
        // typed text.
        if (createMode)
            l.labels[(size_t) field] = l.editors[(size_t) field].reduced (14, 0).withTrimmedTop (labelTop).withHeight (labelHeight);
    }

    l.submit = inner.removeFromTop (48);
    l.message = inner.removeFromTop (44);
    return l;
}

void LoginView::resized()
{
    layout = computeLayout (getWidth(), getHeight(), createMode);

    for (size_t i = 0; i < editors.size(); ++i)
        editors[i]->setBounds (layout.editors[i]);

    signInTab.setBounds (layout.signInTab);
    createTab.setBounds (layout.createTab);
    submitButton.setBounds (layout.submit);
    messageLine.setBounds (layout.message);
}

//==============================================================================
void LoginView::paint (juce::Graphics& g)
{
    paintBackground (g);
    paintCard (g);
}

void LoginView::paintBackground (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    th::drawCover (g, background, getLocalBounds().toFloat());

    // Darkens the picture towards the card, so the card reads on any part of it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x60000000), (float) getWidth() * 0.25f, 0.0f,
                                             juce::Colour (0xf6000000), (float) layout.card.getX() - 40.0f, 0.0f, false));
    // Fills with the gradient just set. In a view 1200 px wide it runs from x = 300, about 38 %
    // black, to x = 650, about 96 %, and the end colours continue beyond those points.
    g.fillAll();
}

void LoginView::paintCard (juce::Graphics& g)
{
    const auto card = layout.card.toFloat();

    g.setColour (th::loginCard);
    g.fillRoundedRectangle (card, 18.0f);
    g.setGradientFill (juce::ColourGradient (th::gradFrom, card.getX(), card.getY(),
                                             th::gradTo, card.getRight(), card.getBottom(), false));
    g.drawRoundedRectangle (card.reduced (0.5f), 18.0f, 1.2f);

    if (logo.isValid())
    {
        // drawImage() uses the context's current opacity, so it is set explicitly after the
        // gradient.
        g.setOpacity (1.0f);
        g.drawImage (logo, layout.logo.toFloat(), juce::RectanglePlacement::centred);
    }

    // The logo already says "VESSA": nothing is written under it.

    for (auto& editor : editors)
    {
        // A parent paints before its children, so these boxes, and the labels below, lie behind
        // the editors.
        if (editor->isVisible())
            th::drawFieldBox (g, *editor);
    }

    g.setColour (th::muted);
    g.setFont (th::font (11.5f, th::semibold));

    for (int field = nameField; field <= repeatField; ++field)
        if (! layout.labels[(size_t) field].isEmpty())
            g.drawText (fieldName ((Field) field), layout.labels[(size_t) field], juce::Justification::centredLeft, true);

    g.setFont (th::font (13.5f, th::regular));

    // The same choice as in the text given to messageLine in the constructor; the two must agree
    // for a screen reader to say what is shown.
    if (busy && message.isEmpty())
    {
        g.setColour (th::muted);
        g.drawFittedText ("Aguarde...", layout.message, juce::Justification::centred, 2);
    }
    else if (message.isNotEmpty())
    {
        g.setColour (th::danger.brighter (0.2f));
        g.drawFittedText (message, layout.message, juce::Justification::centred, 2);
    }

    g.setColour (th::faint);
    g.setFont (th::font (12.0f, th::regular));
    // utf8() is needed for the bullet and the accent, as a plain literal given to juce::String
    // must be ASCII.
    g.drawText (utf8 ("Zelvor Labs • Áudio Profissional • v") + identity::version, layout.footer,
                juce::Justification::centred, true);
}
