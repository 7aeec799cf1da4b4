/*
 * Paints the shell's own surface from the state held by the store, the grid and the search box,
 * and from rectangles such as titleArea, bannerArea and statusArea that must be laid out
 * beforehand. The entry point clears the background and then runs one painter per region. An empty
 * banner or status rectangle switches that region off. The wording is built by separate const
 * functions, so the choice of message stays apart from its drawing.
 */
#include "ui/Shell.h"
#include "store/Store.h"
#include "store/Text.h"

#include <cmath>

// The shell's drawing, back to front: sidebar, header, banner, empty-catalogue
// text and status strip.

void Shell::paint (juce::Graphics& g)
{
    // The translucent tints painted later, such as the banner's 12% fill, blend with this black,
    // and it shows wherever no region draws.
    g.fillAll (juce::Colour (0xff000000));

    // The sidebar counts every product: a repaint of the status strip or a card leaves it alone.
    if (g.clipRegionIntersects ({ 0, 0, juce::jmin (getWidth(), 250), getHeight() }))
        paintSidebar (g);
    paintHeader (g);
    paintBanner (g);
    paintEmptyCatalogue (g);
    paintStatusStrip (g);
}

// Paints only the first five entries. Those from index 5 on go through paintCategoryRows, which
// passes the same entry index to paintNavRow, so the order of navEntries must match rowBounds,
// rowAt and selectRow.
void Shell::paintSidebar (juce::Graphics& g)
{
    const auto H = getHeight();

    // Always 250 wide, even when the shell is narrower.
    g.setColour (th::bg);
    g.fillRect (0, 0, 250, H);

    if (H > 0)
    {
        // The divider takes the last column, x = 249. The category viewport is laid out 249 wide,
        // so scrolling rows do not cover it.
        g.setColour (th::line);
        g.fillRect (249, 0, 1, H);
    }

    if (emblem.isValid())
        g.drawImageWithin (emblem, 22, 18, 50, 48, juce::RectanglePlacement::centred);

    g.setColour (th::text);
    g.setFont (th::font (17.0f, th::display));
    // The brand as the logo writes it: the maker on the first line, the program on the second.
    g.drawText ("ZELVOR LABS", 82, 20, 160, 24, juce::Justification::centredLeft, true);

    // The gradient's end points are in the shell's coordinates, not relative to the text, so
    // moving the word means moving them too.
    g.setGradientFill (juce::ColourGradient (th::gradFrom, 82.0f, 44.0f, th::gradTo, 202.0f, 62.0f, false));
    g.setFont (th::font (11.5f, th::display));
    g.drawText ("VESSA", 83, 44, 160, 18, juce::Justification::centredLeft, true);

    // The filters; the categories are painted by their own list, under their heading.
    const auto entries = navEntries();

    // The lower of the two limits keeps the loop in range when fewer than five entries exist.
    for (int i = 0; i < juce::jmin (5, (int) entries.size()); ++i)
        paintNavRow (g, entries[(size_t) i], i, rowBounds (i));

    if (entries.size() > 5)
    {
        // The first category row starts at 140 + 42 * 5 = 350, which puts the heading at 316 to
        // 340, below the last filter row's end at 302.
        g.setColour (th::faint);
        g.setFont (th::font (11.5f, th::semibold));
        g.drawText ("CATEGORIAS DE PLUGINS", 26, rowBounds (5).getY() - 34, 200, 24, juce::Justification::centredLeft, true);
    }

    const auto R = settingsArea;

    // The settings link has its own value in the same hoverRow that the nav rows use, so one row
    // at most is highlighted at a time.
    if (hoverRow == settingsRow)
    {
        g.setColour (juce::Colours::white.withAlpha (0.04f));
        g.fillRoundedRectangle (R.toFloat(), 9.0f);
    }

    // A 38 px high link gives an 18 px gear with 10 px above and below. The lower limit covers a
    // link area that has no height yet.
    const auto gearSide = (float) juce::jmax (0, R.getHeight() - 20);
    th::drawIcon (g, th::gear, { (float) R.getX() + 16.0f, (float) R.getY() + 10.0f, gearSide, gearSide }, th::muted);

    g.setColour (th::text.withAlpha (0.8f));
    g.setFont (th::font (14.5f, th::regular));
    g.drawText (utf8 ("Configurações"), R.getX() + 46, R.getY(), juce::jmax (0, R.getWidth() - 46), R.getHeight(),
                juce::Justification::centredLeft, true);

    g.setColour (th::faint);
    g.setFont (th::font (11.5f, th::regular));
    g.drawText (juce::String ("v") + identity::version, 0, H - 26, 250, 20, juce::Justification::centred, true);
}

// Serves the shell and the category list: r is in the coordinates of whichever is painting, while
// i is the index over all entries, which is what hoverRow is compared with.
void Shell::paintNavRow (juce::Graphics& g, const NavEntry& entry, int i, juce::Rectangle<int> r)
{
    const auto top = r.getY();
    const auto x = r.getX() - 14; // the rows' left edge is 14 px in, in the shell and in the list alike
    // All categories share the filter value inCategory, so for them the category name has to match
    // as well; for the other filters it is ignored.
    const bool selected = entry.filter == filter && (entry.filter != inCategory || entry.category == filterCategory);

    if (selected)
    {
        g.setColour (th::panel.brighter (0.08f));
        g.fillRoundedRectangle (r.toFloat(), 9.0f);
        // The gradient spans the whole row, but only the 4 px marker at its left edge is filled
        // with it, so the marker stays close to gradFrom.
        g.setGradientFill (juce::ColourGradient (th::gradFrom, (float) x + 14.0f, (float) top,
                                                 th::gradTo, (float) x + 236.0f, (float) top + 38.0f, false));
        g.fillRoundedRectangle ((float) x + 14.0f, (float) top + 8.0f, 4.0f, 22.0f, 2.0f);
    }
    else if (i == hoverRow)
    {
        g.setColour (juce::Colours::white.withAlpha (0.04f));
        g.fillRoundedRectangle (r.toFloat(), 9.0f);
    }

    if (entry.filter != inCategory)
        th::drawIcon (g, entry.icon, { (float) x + 30.0f, (float) top + 10.0f, 18.0f, 18.0f }, selected ? th::accentHi : th::muted);

    // Category rows have no icon, so their label starts further left. Both widths end at 236, the
    // row's right edge: 204 px for a category, 176 px for a filter.
    const auto labelX = entry.filter == inCategory ? 32 : 60;
    g.setColour (selected ? th::text : th::text.withAlpha (0.8f));
    g.setFont (th::font (14.5f, selected ? th::semibold : th::regular));
    g.drawText (entry.label, x + labelX, top, juce::jmax (0, 236 - labelX), 38, juce::Justification::centredLeft, true);

    // A negative count means the row has no badge; zero is a real count and is shown.
    if (entry.count >= 0)
    {
        const bool pending = entry.filter == updates && entry.count > 0;
        // The badge ends at 230, 6 px inside the row, and its 20 px height leaves 9 px above and
        // below in a 38 px row.
        const juce::Rectangle<float> badge ((float) x + 198.0f, (float) top + 9.0f, 32.0f, 20.0f);

        g.setColour (pending ? th::warn.withAlpha (0.25f) : th::panel);
        g.fillRoundedRectangle (badge, 10.0f);
        g.setColour (pending ? th::warn : th::muted);
        g.setFont (th::font (12.0f, th::semibold));
        g.drawText (juce::String (entry.count), badge, juce::Justification::centred, true);
    }
}

void Shell::paintHeader (juce::Graphics& g)
{
    const auto S = searchBox.getBounds().toFloat();

    // Child components paint after their parent, so this frame and the icon end up beneath the
    // editor's text.
    th::drawFieldBox (g, searchBox);
    th::drawIcon (g, th::search, { S.getX() + 11.0f, S.getY() + 11.0f, 18.0f, juce::jmax (0.0f, S.getHeight() - 22.0f) }, th::muted);

    const auto title = filterTitle (filter, filterCategory);

    g.setColour (th::text);
    g.setFont (th::font (28.0f, th::bold));
    g.drawText (title, titleArea, juce::Justification::centredLeft, true);

    juce::String subtitle;

    if (store.getCatalogueStatus().loading)
    {
        subtitle = utf8 ("Carregando o catálogo...");
    }
    else
    {
        // Counts what the grid holds now, not the whole catalogue. Only 1 takes the singular, so
        // an empty grid reads "0 produtos".
        const auto shown = grid.getNumProducts();
        subtitle = juce::String (shown) + (shown == 1 ? " produto" : " produtos");
    }

    g.setColour (th::muted);
    g.setFont (th::font (14.0f, th::regular));
    g.drawText (subtitle, titleArea.getX(), titleArea.getY() + 34, titleArea.getWidth(), 20, juce::Justification::centredLeft, true);
}

void Shell::paintBanner (juce::Graphics& g)
{
    if (bannerArea.isEmpty())
        return;

    const auto B = bannerArea;
    const auto c = store.getCatalogueStatus().offline ? th::danger : th::accentHi;
    // The icon is inset 12 px, and the text starts one banner height in. With a 44 px banner the
    // icon is 20 px, ends at 32, and the text begins at 44.
    const auto iconSide = (float) juce::jmax (0, B.getHeight() - 24);

    g.setColour (c.withAlpha (0.12f));
    g.fillRoundedRectangle (B.toFloat(), 10.0f);
    g.setColour (c.withAlpha (0.6f));
    // A 1 px line is centred on its path, so the half-pixel inset keeps it inside the banner.
    g.drawRoundedRectangle (B.toFloat().reduced (0.5f), 10.0f, 1.0f);
    th::drawIcon (g, th::info, { (float) B.getX() + 12.0f, (float) B.getY() + 12.0f, iconSide, iconSide }, c);

    const auto message = bannerMessage();
    int width = 0;
    int lines = 1;

    if (store.getCatalogueStatus().offline)
    {
        // Leaves 10 px free on the right: a banner 800 wide and 44 high gives 746 px of text,
        // against 586 px when the button's room is kept.
        width = juce::jmax (0, B.getWidth() - B.getHeight() - 10);
    }
    else if (store.getUpdateInstructions().isNotEmpty())
    {
        // No button: this copy cannot update itself, so the bar says how.
        width = juce::jmax (0, B.getWidth() - B.getHeight() - 10);
        lines = 2;
    }
    else
    {
        // Room on the right for "Atualizar agora".
        width = juce::jmax (0, B.getWidth() - B.getHeight() - 170);
    }

    g.setColour (th::text);
    g.setFont (th::font (14.0f, th::semibold));

    // The minimum scale of 1.0 stops the text from being squeezed horizontally, so a long
    // instruction wraps to the second line instead.
    if (lines > 1)
        g.drawFittedText (message, B.getX() + B.getHeight(), B.getY(), width, B.getHeight(), juce::Justification::centredLeft, lines, 1.0f);
    else
        g.drawText (message, B.getX() + B.getHeight(), B.getY(), width, B.getHeight(), juce::Justification::centredLeft, true);
}

// Being offline takes precedence over an available update, in the same order paintBanner uses to
// pick the colour and text width. With neither, the result is empty.
juce::String Shell::bannerMessage() const
{
    if (store.getCatalogueStatus().offline)
        return offlineMessage (store.getProducts().empty(), store.getCatalogueStatus().error);

    if (store.getCatalogueStatus().appUpdateVersion.isEmpty())
        return {};

    auto message = utf8 ("Nova versão do Zelvor Labs Vessa disponível: v") + store.getCatalogueStatus().appUpdateVersion;

    if (const auto instructions = store.getUpdateInstructions(); instructions.isNotEmpty())
        message << ". " << instructions;

    return message;
}

// A non-empty reason replaces the generic sentence, and either one gets the same advice appended.
// The reason is not used when saved products are on display.
juce::String Shell::offlineMessage (bool nothingShown, const juce::String& reason)
{
    // With nothing to show the banner is the only message, so it says why.
    if (nothingShown)
        return (reason.isNotEmpty() ? reason : utf8 ("Sem conexão com o servidor."))
               + utf8 (" Tente “Atualizar lista” depois.");

    return utf8 ("Sem conexão com o servidor. Mostrando o catálogo salvo; tente “Atualizar lista” depois.");
}

// Tests run from the broadest cause to the narrowest, so an empty catalogue is not blamed on the
// search text, nor a failed search on the filter.
juce::String Shell::emptyListMessage() const
{
    if (store.getCatalogueStatus().loading || grid.getNumProducts() > 0)
        return {};

    // Offline, the banner already says what is wrong.
    if (store.getProducts().empty())
        return store.getCatalogueStatus().offline ? juce::String() : utf8 ("Nenhum produto no catálogo ainda.");

    // Trimmed, so a search of spaces alone counts as no search.
    const auto query = searchBox.getText().trim();

    if (query.isNotEmpty())
        return utf8 ("Nenhum produto encontrado para “") + query + utf8 ("”.");

    return utf8 ("Nenhum produto nesta lista.");
}

void Shell::paintEmptyCatalogue (juce::Graphics& g)
{
    const auto message = emptyListMessage();

    if (message.isEmpty())
        return;

    g.setColour (th::muted);
    g.setFont (th::font (16.0f, th::regular));
    g.drawFittedText (message, viewport.getX(), viewport.getY(), viewport.getWidth(), 120, juce::Justification::centred, 3);
}

void Shell::paintStatusStrip (juce::Graphics& g)
{
    if (statusArea.isEmpty())
        return;

    const auto A = statusArea;

    g.setColour (th::bg);
    g.fillRect (A);
    g.setColour (th::line);
    g.fillRect (A.getX(), A.getY(), A.getWidth(), 1);

    // The job is copied once, so its name, status and progress below all come from the same
    // reading.
    const auto job = store.currentJob();
    const auto pending = store.pendingCount();

    const auto iw = juce::jmin (30, juce::jmax (0, A.getWidth() - 48));
    th::drawIcon (g, job.kind != JobKind::Install ? th::trash : th::download,
                  juce::Rectangle<int> (A.getX() + 24, A.getY() + 10, iw, juce::jmax (0, A.getHeight() - 20)).toFloat(),
                  th::accentHi);

    // Width is handed out in turn to icon, gap and text, so none goes negative. A 600 px strip
    // gives 30, 10 and 512, with 300 for the name and 212 for the status; a 60 px strip gives its
    // 12 usable pixels to the icon.
    const auto freeWidth = juce::jmax (0, A.getWidth() - 48) - iw;
    const auto gap = juce::jmin (10, freeWidth);
    const auto tx = A.getX() + 24 + iw + gap;
    const auto tw = freeWidth - gap;
    const auto ty = A.getY() + 10;
    const auto rh = juce::jmin (22, juce::jmax (0, A.getHeight() - 20));
    const auto nameWidth = juce::jmin (tw, 300);

    g.setColour (th::text);
    g.setFont (th::font (14.5f, th::bold));
    g.drawText (job.name.isNotEmpty() ? job.name : juce::String ("Preparando..."), tx, ty, nameWidth, rh,
                juce::Justification::centredLeft, true);

    auto status = job.status;

    // The job on display is left out of the number: 3 pending reads "mais 2 na fila", and 1 adds
    // nothing.
    if (pending >= 2)
        status << utf8 ("   •   mais ") << juce::String (pending - 1) << " na fila";

    g.setColour (th::muted);
    g.setFont (th::font (13.0f, th::regular));
    g.drawText (status, tx + nameWidth, ty, tw - nameWidth, rh, juce::Justification::centredLeft, true);

    const auto by = (float) (ty + rh + 6);
    // A visible cancel button takes 160 px from the bar, so 512 px of text width leaves a 352 px
    // bar.
    const auto bw = (float) (cancelQueueButton.isVisible() ? juce::jmax (0, tw - 160) : juce::jmax (0, tw));
    const auto x = (float) tx;

    g.setColour (th::panel);
    g.fillRoundedRectangle (x, by, bw, 6.0f, 3.0f);

    // The gradient covers the whole track, so a half-filled bar shows only the first half of the
    // blend.
    g.setGradientFill (juce::ColourGradient (th::gradFrom, x, by, th::gradTo, x + bw, by + 6.0f, false));

    // A negative progress marks a job whose fraction is unknown.
    if (job.progress >= 0.0f)
    {
        g.fillRoundedRectangle (x, by, juce::jmax (0.0f, job.progress * bw), 6.0f, 3.0f);
    }
    else
    {
        // No fraction known: a quarter-width segment slides back and forth.
        const auto t = (double) juce::Time::getMillisecondCounter();
        const auto segment = juce::jmax (0.0f, bw * 0.25f);
        // The sine is mapped to 0..1 and scaled to three quarters of the track, so the segment's
        // right edge never passes the end: at 352 px it is 88 wide and starts between 0 and 264. A
        // full swing takes about 2.2 seconds, and it moves only when the strip is repainted.
        const auto sx = x + (float) (std::sin (t / 350.0) * 0.5 + 0.5) * bw * 0.75f;
        g.fillRoundedRectangle (sx, by, segment, 6.0f, 3.0f);
    }
}
