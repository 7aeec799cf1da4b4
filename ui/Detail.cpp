/*
 * Shows one product on a page laid over the shell and queues its installation or removal in the
 * store. The page remembers the product by its slug and looks it up again for each refresh, click
 * and paint, so a product that has gone is noticed everywhere. refresh() sets the buttons first
 * and then calls resized(), because the layout depends on their text and visibility; painting uses
 * the layout stored there. The free functions at the top turn a product or job into rows and a
 * progress strip without drawing.
 */
#include "ui/Detail.h"
#include "store/Settings.h"
#include "ui/FolderOpening.h"
#include "ui/Focus.h"
#include "ui/Theme.h"
#include "store/Download.h"
#include "store/PluginFormats.h"
#include "store/ProductState.h"
#include "store/Store.h"
#include "store/StoreTrust.h"
#include "store/Text.h"

//==============================================================================
std::vector<DetailInfoRow> detailInfoRows (const Product& p, const juce::File& vst3Dir)
{
    std::vector<DetailInfoRow> rows;

    rows.push_back ({ utf8 ("Versão instalada"),
                      p.installed ? p.installedVersion : utf8 ("não instalado"),
                      p.installed ? th::ok : th::muted });

    rows.push_back ({ utf8 ("Versão mais nova"),
                      p.latestVersion.isNotEmpty() ? p.latestVersion : utf8 ("indisponível"),
                      p.hasUpdate() ? th::warn : th::text });

    // A plug-in with an LV2 bundle: which formats are on the disk, and each one's version.
    if (p.hasLv2())
    {
        const auto formats = pluginFormats::installedFormatsText (p);
        rows.push_back ({ "Formatos", formats.isNotEmpty() ? formats : utf8 ("nenhum instalado"),
                          formats.isNotEmpty() ? th::ok : th::muted });
    }

    if (p.size > 0)
        rows.push_back ({ utf8 ("Tamanho do download"), formatSize (p.size), th::text });

    if (p.isPlugin() && p.systemWide)
    {
        // The system's copy stays; a newer one goes to the user's folder, which hosts search first.
        rows.push_back ({ utf8 ("Pasta"), juce::File (p.installLocation).getParentDirectory().getFullPathName()
                                              + utf8 (" (do sistema)"), th::text });
        // The row holds some 40 characters: the home folder is written as "~".
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        // With a home of /home/u, the folder /home/u/.vst3 is shown as "~/.vst3"; a folder outside
        // the home keeps its full path.
        const auto userFolder = vst3Dir.isAChildOf (home) ? "~/" + vst3Dir.getRelativePathFrom (home)
                                                          : vst3Dir.getFullPathName();
        rows.push_back ({ utf8 ("Ao instalar"), utf8 ("vai para ") + userFolder + utf8 (" (lida primeiro)"), th::text });
    }
    else if (p.isPlugin())
    {
        rows.push_back ({ utf8 ("Pasta"), vst3Dir.getFullPathName(), th::text });
    }

    // A "\r\n" pair is replaced first and leaves one space; done character by character it would
    // leave two.
    if (p.releaseNotes.isNotEmpty())
    {
        // One line: the row has room for nothing more.
        auto notes = p.releaseNotes.replace ("\r\n", " ").replaceCharacters ("\r\n\t", "   ");
        rows.push_back ({ utf8 ("Novidades"), notes, th::text });
    }

    return rows;
}

std::optional<DetailInfoRow> signatureRow (const StoreTrust* trust, const Product& p, juce::Time now)
{
    const juce::String label ("Assinatura");

    // The tests run from the store as a whole down to this package, and the first that applies
    // gives the row. Without trust data there is no row at all.
    if (trust == nullptr)
        return std::nullopt;

    if (! trust->hasRoot)
        return DetailInfoRow { label, utf8 ("os pacotes desta loja não são assinados"), th::warn };

    // A refusal already recorded and metadata that fails the check at the given time read the same
    // to the user. Both come before the look at the package, whose entry means nothing while the
    // store is unconfirmed.
    if (trust->refusal.isNotEmpty() || tuf::checkCurrent (trust->metadata, now).failed())
        return DetailInfoRow { label, utf8 ("instalações suspensas: a loja não está confirmada"), th::warn };

    if (trust->metadata.signedVersion (p.slug).isEmpty())
        return DetailInfoRow { label, utf8 ("este pacote não está entre os assinados"), th::warn };

    return DetailInfoRow { label, utf8 ("pacote assinado, verificado pela raiz da loja"), th::ok };
}

DetailProgress detailProgress (bool queued, const Job& running, const juce::String& slug)
{
    DetailProgress strip;

    if (! queued)
        return strip;

    strip.shown = true;
    // The running job may belong to another product. If "gate" waits while "delay" runs, the strip
    // for "gate" shows the waiting text and takes no fraction from the other job.
    const bool isRunning = running.slug == slug;

    if (isRunning && running.progress >= 0.0f)
        strip.bar = running.progress;

    strip.text = isRunning ? running.status : utf8 ("Aguardando na fila...");
    return strip;
}

//==============================================================================
Detail::Layout Detail::computeLayout (int W, int H, const juce::String& actionText, bool folderVisible)
{
    Layout l;

    // At 1280 by 800 the caps apply: the panel is 1080 by 600 at (100, 100). In a smaller window
    // 30 px stay free on each side.
    const int pw = juce::jmin (W - 60, 1080);
    const int ph = juce::jmin (H - 60, 600);
    l.panel = { (W - pw) / 2, (H - ph) / 2, pw, ph };

    const int px = l.panel.getX(), py = l.panel.getY();
    l.close = { px + pw - 50, py + 14, 36, 36 };

    const int left = px + 26;
    // Before the page has a size, W is 0 and pw is -60; the clamp keeps the inner width at 0
    // instead of passing a negative one on.
    const int iw = juce::jmax (0, pw - 52);
    const int ih = juce::jmax (0, ph - 52);

    // With an inner width of 1028 the picture is 534 wide and, at 16:9 in whole numbers, 300 high.
    const int imw = iw * 52 / 100;
    l.image = { left, py + 36, imw, imw * 9 / 16 };

    // The gap takes no more than what the picture leaves, so rw cannot fall below 0; jlimit
    // further down needs its upper bound to be at least 0. For 1028 the column is 1028 - 534 - 28
    // = 466.
    const int columnGap = juce::jmin (28, iw - imw);
    const int rx = left + imw + columnGap;
    const int rw = iw - imw - columnGap;

    l.text = { rx, py + 36, juce::jmax (0, rw - 40), juce::jmax (0, ih - 10) };

    // The row ends 26 px above the panel's lower edge, level with the padding at the sides: for
    // the 600 px panel it covers 628 to 674.
    const int bh = juce::jmin (46, ih);
    juce::Rectangle<int> row (rx, py + 26 + ih - bh, rw, bh);

    // "Instalar" has 8 characters and gets 200 px. "Instalar para este usuário" has 26 and asks
    // for 340, but a column of 466 allows it 316.
    const int widest = actionText.length() < 23 ? 200 : 340;
    const int actionWidth = juce::jlimit (0, rw, juce::jmin (widest, rw - 150));
    l.action = row.removeFromLeft (actionWidth);
    row.removeFromLeft (juce::jmin (10, row.getWidth()));

    // A hidden folder button takes neither width nor gap. The remove button is cut from the right
    // end, so its right edge stays put either way.
    if (folderVisible)
    {
        l.folder = row.removeFromLeft (juce::jmin (160, row.getWidth()));
        row.removeFromLeft (juce::jmin (10, row.getWidth()));
    }

    l.remove = row.removeFromRight (juce::jmin (130, row.getWidth()));

    // These two hang below the picture, not in the text column. The restore area takes what is
    // left down to the lower edge of the button row, or nothing if the picture reaches that far.
    l.progress = { l.image.getX(), l.image.getBottom() + 22, imw, 40 };
    l.restore = { l.image.getX(), l.progress.getBottom() + 8, imw, juce::jmax (0, py + 26 + ih - l.progress.getBottom() - 8) };
    return l;
}

//==============================================================================
void Detail::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    auto colour = isEnabled() ? th::text : th::text.withMultipliedAlpha (0.45f);
    // The button's text is not drawn; the mark is an 18 px icon in the middle, faded while
    // disabled.
    th::drawIcon (g, th::cross, getLocalBounds().toFloat().withSizeKeepingCentre (18.0f, 18.0f), colour);
}

//==============================================================================
Detail::Detail (Store& s) : store (s)
{
    th::setKind (actionButton, "primary");
    th::setKind (folderButton, "ghost");
    th::setKind (removeButton, "danger");
    th::setKind (closeButton, "ghost");

    removeButton.setButtonText ("Desinstalar");
    closeButton.setButtonText (utf8 ("✕"));
    // The cross says nothing when read aloud, so the button is given a spoken name.
    closeButton.setTitle ("Fechar");

    // The close button has a type of its own; the cast gives the list a single pointer type.
    for (auto* b : { &actionButton, &folderButton, &removeButton, static_cast<juce::TextButton*> (&closeButton) })
        addAndMakeVisible (*b);

    restoreActions.addTo (*this);
    addAndMakeVisible (descriptionView);
    // The false keeps ownership here: the viewport must not delete a member of the page.
    descriptionView.setViewedComponent (&descriptionText, false);
    descriptionView.setScrollBarsShown (true, false);
    descriptionView.setScrollBarThickness (10);
    // The text lets the mouse through to the viewport behind it.
    descriptionText.setInterceptsMouseClicks (false, false);
    // The view is reached by the keyboard, so a click does not bring up its focus ring.
    descriptionView.setMouseClickGrabsKeyboardFocus (false);

    actionButton.onClick = [this] { act(); };
    folderButton.onClick = [this] { openFolder(); };
    removeButton.onClick = [this] { confirmRemoval(); };
    closeButton.onClick  = [this] { setVisible (false); };

    setWantsKeyboardFocus (true);
    th::focusByKeyboardOnly (*this);
    setFocusContainerType (FocusContainerType::focusContainer);
}

Detail::~Detail() = default;

void Detail::visibilityChanged()
{
    // JUCE calls this on showing as well as hiding. The close button and a click beside the panel
    // both just hide the page, so either one reaches onHidden through here.
    if (! isVisible() && onHidden != nullptr)
        onHidden();
}

std::unique_ptr<juce::ComponentTraverser> Detail::createKeyboardFocusTraverser()
{
    // Tab stays on the page while it lies over the shell.
    // It starts on the page itself, as it opens.
    return std::make_unique<th::ListedFocusOrder> ([this] { return th::childrenInReadingOrder (*this); },
                                                   [this] { return this; });
}

void Detail::show (const juce::String& productSlug)
{
    slug = productSlug;
    descriptionView.setViewPosition (0, 0);
    // The slug must be set before this, and the page is made visible after it, so that the buttons
    // and the layout of the previous product are not shown first.
    refresh();
    setVisible (true);
    toFront (true);
}

void Detail::refresh()
{
    const auto p = store.findProduct (slug);

    // The page is named after its product for a screen reader.
    setTitle (p.has_value() ? p->name : juce::String());
    setDescription (p.has_value() ? p->tagline : juce::String());

    if (! p.has_value())
    {
        // Nothing to act on: only the dimmed page and its close button remain.
        actionButton.setVisible (false);
        folderButton.setVisible (false);
        removeButton.setVisible (false);
        restoreActions.refresh (nullptr, false);
        repaint();
        return;
    }

    const bool queued = store.isQueued (slug);

    // The store's job is asked for only while this product is queued; otherwise an empty one
    // stands in, and a job of some other product cannot affect the state.
    switch (productState (*p, queued, queued ? store.currentJob() : Job()))
    {
        case ProductState::running:
        // Both states lock the button with the same label; the strip under the picture tells them
        // apart.
        case ProductState::queued:
            actionButton.setButtonText ("Na fila...");
            actionButton.setEnabled (false);
            break;
        case ProductState::update:
            actionButton.setButtonText ("Atualizar para v" + p->latestVersion);
            actionButton.setEnabled (true);
            break;
        case ProductState::installed:
            // The system's copy stays as it is; a copy of the user's own goes before it.
            actionButton.setButtonText (p->isPlugin() && p->systemWide ? utf8 ("Instalar para este usuário") : "Reinstalar");
            // Without a known newest version there is nothing to fetch, so the button stays
            // disabled.
            actionButton.setEnabled (p->latestVersion.isNotEmpty());
            break;
        case ProductState::available:
            actionButton.setButtonText ("Instalar");
            actionButton.setEnabled (true);
            break;
        case ProductState::comingSoon:
            actionButton.setButtonText ("Em breve");
            actionButton.setEnabled (false);
            break;
    }

    // An earlier refresh without a product may have hidden it.
    actionButton.setVisible (true);
    folderButton.setVisible (p->installed && p->installLocation.isNotEmpty());
    folderButton.setButtonText (p->isPlugin() ? "Mostrar na pasta" : "Abrir pasta");
    // Hidden while a job is queued, so that this page does not add a removal on top of it.
    removeButton.setVisible (p->installed && ! queued);
    restoreActions.refresh (&*p, queued);

    // Called by hand, since JUCE calls it only when the size changes, while the action's label and
    // the folder button's visibility also shape the layout. It has to follow the changes above.
    resized();
    repaint();
}

//==============================================================================
void Detail::act()
{
    // The product may have left the catalogue since the button was last refreshed.
    if (! store.findProduct (slug).has_value())
        return;

    store.enqueue (slug, JobKind::Install);
    // Shows the queued state at once, without waiting for news from the store.
    refresh();
}

void Detail::openFolder()
{
    const auto p = store.findProduct (slug);

    // juce::File expects an absolute path, so an empty or relative location is turned away before
    // one is built.
    if (! p.has_value() || p->installLocation.isEmpty() || ! juce::File::isAbsolutePath (p->installLocation))
        return;

    // A plug-in's bundle is itself a folder, so both kinds open the location.
    openFolderOrSay (juce::File (p->installLocation), this);
}

void Detail::confirmRemoval()
{
    const auto p = store.findProduct (slug);

    if (! p.has_value())
        return;

    // The question is answered later, and the page may be gone by then. The weak reference then
    // gives null and the answer is dropped.
    juce::WeakReference<Detail> self (this);

    juce::AlertWindow::showAsync (removalQuestion (p->name), [self] (int result)
    {
        if (auto* page = self.get())
            page->removalAnswered (result);
    });
}

juce::MessageBoxOptions Detail::removalQuestion (const juce::String& productName)
{
    // The order of the buttons matters: the alert answers 1 for the first of two and 0 for the
    // second, and removalAnswered() acts on 1 alone.
    return juce::MessageBoxOptions()
               .withIconType (juce::MessageBoxIconType::QuestionIcon)
               .withTitle ("Desinstalar")
               .withMessage ("Remover " + productName + " deste computador?")
               .withButton ("Desinstalar")
               .withButton ("Cancelar")
               .withAssociatedComponent (this);
}

void Detail::removalAnswered (int result)
{
    // The product is looked up again because time has passed since the question was put.
    if (result != 1 || ! store.findProduct (slug).has_value())
        return;

    store.enqueue (slug, JobKind::Remove);
    refresh();
}

//==============================================================================
void Detail::resized()
{
    layout = computeLayout (getWidth(), getHeight(), actionButton.getButtonText(), folderButton.isVisible());

    closeButton.setBounds (layout.close);
    actionButton.setBounds (layout.action);
    folderButton.setBounds (layout.folder);
    removeButton.setBounds (layout.remove);
    restoreActions.layOut (layout.restore);
    // Comes last because it reads the layout stored above.
    layOutDescription();
}

void Detail::mouseUp (const juce::MouseEvent& e)
{
    // The place of release counts, not that of the press: a drag begun on the panel and let go
    // beside it closes the page too.
    if (! layout.panel.contains (e.getPosition()))
        setVisible (false);
}

void Detail::paint (juce::Graphics& g)
{
    // Painted before the lookup, so the dimming remains when the product is gone, as refresh()
    // expects.
    g.fillAll (juce::Colour (0xa8000000));

    const auto p = store.findProduct (slug);

    if (! p.has_value())
        return;

    const auto panel = layout.panel.toFloat();
    th::drawOverlayPanel (g, panel);

    {
        // The saved state ends with this block and lifts the rounded clip, which would otherwise
        // cut off the texts and the strip.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (layout.image.toFloat(), 12.0f);
        g.reduceClipRegion (clip);
        g.setColour (th::panel);
        g.fillRect (layout.image);

        if (auto picture = store.banner (p->slug); picture.isValid())
        {
            th::drawCover (g, picture, layout.image.toFloat());
        }
        else
        {
            // As on the card: the name stands in for a missing picture.
            g.setColour (th::text.withAlpha ((juce::uint8) 0x80));
            g.setFont (th::font (30.0f, th::display));
            g.drawFittedText (p->name, layout.image.reduced (24), juce::Justification::centred, 2);
        }
    }

    paintTexts (g, *p);
    paintProgress (g);
}

void Detail::paintTexts (juce::Graphics& g, const Product& p)
{
    // The area is used up from the top. The heights 20, 42, 26 and 14 taken here, and the 6 below
    // the description, are repeated in descriptionArea() and must change together with it.
    auto area = layout.text;

    auto line = [&g] (const juce::String& text, juce::Rectangle<int> r, juce::Colour colour, juce::Font font)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, r, juce::Justification::centredLeft, true);
    };

    const auto kindLine = p.isPlugin() ? utf8 ("PLUGIN VST3  •  ") + th::upper (p.category)
                                       : juce::String ("APLICATIVO");
    line (kindLine, area.removeFromTop (20), th::accentHi, th::font (12.5f, th::semibold));
    line (p.name, area.removeFromTop (42), th::text, th::font (30.0f, th::bold));
    line (p.tagline, area.removeFromTop (26), th::muted, th::font (16.0f, th::semibold));
    area.removeFromTop (14);

    // The description is a child of its own (it scrolls); the rows go below its area.
    area.setTop (descriptionView.getBottom());
    area.removeFromTop (6);

    auto rows = detailInfoRows (p, store.getSettings().getVst3Dir());

    if (auto signature = signatureRow (store.getCatalogueStatus().trust.get(), p, juce::Time::getCurrentTime()))
        rows.push_back (*signature);

    for (auto& row : rows)
    {
        auto r = area.removeFromTop (26);
        // In a column 426 wide the label takes 170 and the value 256; a very narrow column goes to
        // the label first.
        auto labelColumn = r.removeFromLeft (juce::jmin (170, r.getWidth()));
        line (row.label, labelColumn, th::muted, th::font (13.5f, th::regular));
        line (row.value, r, row.colour, th::font (13.5f, th::semibold));
    }
}

juce::Rectangle<int> Detail::descriptionArea (const Layout& l, int infoRows)
{
    // Below the kind line, the name and the tagline; above the info rows, the buttons and a gap.
    auto area = l.text.withTrimmedTop (20 + 42 + 26 + 14);
    // At 1280 by 800 the area is 436 high. Four rows need 6 + 104 + 46 + 12 = 168, which leaves
    // 268 for the description. It is kept at 60 or more where the area itself is that high.
    const auto below = 6 + infoRows * 26 + juce::jmax (0, l.text.getBottom() - l.action.getY()) + 12;
    return area.withHeight (juce::jmax (juce::jmin (60, area.getHeight()), area.getHeight() - below));
}

void Detail::DescriptionText::paint (juce::Graphics& g)
{
    text.draw (g, getLocalBounds().toFloat());
}

void Detail::DescriptionView::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the children so that the text cannot cover the ring; the false asks about the
    // view itself, not its children.
    if (hasKeyboardFocus (false))
        th::drawFocusRing (g, getLocalBounds().toFloat(), 6.0f);
}

void Detail::layOutDescription()
{
    const auto p = store.findProduct (slug);
    // Without a product the area is empty and the text too, so nothing of the last description
    // stays visible.
    const auto area = p.has_value() ? descriptionArea (layout, (int) detailInfoRows (*p, store.getSettings().getVst3Dir()).size())
                                   : juce::Rectangle<int>();
    const auto description = p.has_value() ? p->description : juce::String();

    descriptionView.setBounds (area);

    // The scroll bar's 10 px and a little air stay free on the right once it scrolls.
    auto layOut = [this, &description] (int width) {
        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        text.setWordWrap (juce::AttributedString::byWord);
        text.setLineSpacing (4.0f);
        text.append (description, th::font (15.0f, th::regular), th::text.withAlpha ((juce::uint8) 0xd9));
        descriptionText.text.createLayout (text, (float) juce::jmax (1, width));
    };

    auto width = area.getWidth();

    // refresh() comes through here each time by way of resized(), so the text is broken into lines
    // again only when it or the width has changed.
    if (description != describedText || width != describedWidth)
    {
        layOut (width);

        // The full width is tried first. Only a text too high for the area is laid out again, 16
        // px narrower.
        if (descriptionText.text.getHeight() > (float) area.getHeight())
            layOut (width - 16);

        describedText = description;
        describedWidth = width;
    }

    // Asked on each call, outside the test above, since the area's height changes with the number
    // of info rows even when text and width do not.
    const bool scrolls = descriptionText.text.getHeight() > (float) area.getHeight();
    // Rounded up, so that a fraction of a pixel does not cut the last line.
    descriptionText.setSize (scrolls ? juce::jmax (0, width - 16) : width, (int) std::ceil (descriptionText.text.getHeight()));
    // Tab stops at the description only when there is something to scroll.
    descriptionView.setWantsKeyboardFocus (scrolls);
    descriptionText.repaint();
}

void Detail::paintProgress (juce::Graphics& g)
{
    const auto strip = detailProgress (store.isQueued (slug), store.currentJob(), slug);

    if (! strip.shown)
        return;

    const auto area = layout.progress.toFloat();
    // The bar takes the top 6 px of the strip's 40; the status text starts 10 px down.
    const auto track = area.withHeight (6.0f);

    g.setColour (th::panel);
    g.fillRoundedRectangle (track, 3.0f);

    // With no known fraction the empty track is drawn with the text alone.
    if (strip.bar >= 0.0f)
    {
        // The gradient spans the whole strip and not the filled part, so a given spot keeps its
        // colour as the bar grows. At 0.5 a track of 534 is filled for 267.
        g.setGradientFill (juce::ColourGradient (th::gradFrom, area.getTopLeft(), th::gradTo, area.getBottomRight(), false));
        g.fillRoundedRectangle (track.withWidth (juce::jmax (0.0f, track.getWidth() * strip.bar)), 3.0f);
    }

    g.setColour (th::muted);
    g.setFont (th::font (13.0f, th::regular));
    g.drawText (strip.text, layout.progress.withTrimmedTop (10), juce::Justification::topLeft, true);
}
