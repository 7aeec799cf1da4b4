/*
 * Shows a product list as a scrolling grid of cards that can be used by mouse, keyboard and screen
 * reader. The grid keeps the list of slugs but holds live cards just for the rows in and near the
 * view: layout() fixes the columns and card size, productsInView() turns the scroll position into
 * an index range, and updateCards() matches cards to that range and recycles the others. A card
 * stores little more than its slug and asks the Store again when it refreshes, paints or acts, so
 * the Store stays the one source of state. Button, badge and spoken text all follow from
 * productState().
 */
#include "ui/ProductGrid.h"
#include "ui/Accessibility.h"
#include "ui/Focus.h"
#include "ui/Theme.h"
#include "store/PluginFormats.h"
#include "store/Store.h"
#include "store/Text.h"

#include <cmath>
#include <unordered_map>
#include <vector>

//==============================================================================
ProductCard::ProductCard (Store& s, const juce::String& productSlug, std::function<void (const juce::String&)> open)
    : slug (productSlug), store (s), onOpen (std::move (open))
{
    addAndMakeVisible (actionButton);
    actionButton.onClick = [this] { act(); };
    // The button is a child and receives its own mouse events, so without this listener the card
    // would hear nothing while the pointer moves over it.
    actionButton.addMouseListener (&buttonHover, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // The card is the keyboard's stop (Return opens it, Space presses its button);
    // a click opens the page and moves no focus.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    actionButton.setWantsKeyboardFocus (false);
    actionButton.setMouseClickGrabsKeyboardFocus (false);

    // The card is one object for a screen reader: its button is the card's "press".
    actionButton.setAccessible (false);
}

// Turns a recycled card over to another product. What belonged to the old one must go first: with
// spoken empty, refreshState() treats the new description as a change, and a hover left over would
// light a card that now sits elsewhere.
void ProductCard::showProduct (const juce::String& newSlug)
{
    slug = newSlug;
    spoken.clear();
    hovered = false;
    wasQueued = false;
    refreshState();
}

// Refreshes while the product is queued and once more on the call after it leaves the queue. That
// last refresh takes the button from "Na fila" or "Instalando" to its final label; cards that were
// idle before and after do no work.
void ProductCard::followQueue (bool queuedNow)
{
    if (queuedNow || wasQueued)
        refreshState();

    wasQueued = queuedNow;
}

// Brings title, button and spoken text into line with the Store. If the slug is no longer known it
// returns early and leaves the card's controls as they were.
void ProductCard::refreshState()
{
    const auto p = store.findProduct (slug);

    if (! p.has_value())
        return;

    setTitle (p->name);

    // Two jobs are in play: running is whatever the queue is working on, perhaps for another
    // product, while own is this card's job and supplies the wording. Outside the queue both are
    // default jobs.
    const bool queued = store.isQueued (slug);
    const auto running = queued ? store.currentJob() : Job();
    const auto state = productState (*p, queued, running);
    const auto own = queued ? store.jobFor (slug) : Job();

    switch (state)
    {
        case ProductState::running:     actionButton.setButtonText (runningText (running.kind)); break;
        case ProductState::queued:      actionButton.setButtonText ("Na fila"); break;
        case ProductState::update:      actionButton.setButtonText ("Atualizar"); break;
        case ProductState::installed:   actionButton.setButtonText ("Detalhes"); break;
        case ProductState::available:   actionButton.setButtonText ("Instalar"); break;
        case ProductState::comingSoon:  actionButton.setButtonText ("Em breve"); break;
    }

    th::setKind (actionButton, offersInstall (state) ? "primary" : "ghost");
    const bool enabled = ! (isInQueue (state) || state == ProductState::comingSoon);
    actionButton.setEnabled (enabled);

    // A backend that listens (UIA) hears of the new state.
    if (const auto now = spokenDescription (*p, state, own); now != spoken)
    {
        // Kept so that repeated refreshes with the same wording raise no further event. It is
        // stored before the handler is looked up, so a change made while no handler exists is not
        // announced later.
        spoken = now;

        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }

    repaint();
}

// Joins kind, version and state with ", ". A plug-in that is not installed, has no formats text
// and has latest version 2.1 reads "Plugin VST3, v2.1, não instalado". The state must stay the
// last part, because progressText() cuts it off the end.
juce::String ProductCard::spokenDescription (const Product& p, ProductState state, const Job& job)
{
    juce::StringArray parts;
    parts.add (p.isPlugin() ? juce::String ("Plugin VST3") : juce::String ("Aplicativo"));

    // The first text that is not empty wins: the formats found, then the installed version, then
    // the latest one. With none of them the part is left out, so no empty item appears between
    // commas.
    if (const auto formats = pluginFormats::installedFormatsText (p); formats.isNotEmpty())
        parts.add (formats);
    else if (p.installed && p.installedVersion.isNotEmpty())
        parts.add ("v" + p.installedVersion);
    else if (p.latestVersion.isNotEmpty())
        parts.add ("v" + p.latestVersion);

    switch (state)
    {
        case ProductState::running:
            parts.add (job.kind == JobKind::Remove ? "removendo" : job.kind == JobKind::Restore ? "restaurando" : "instalando");
            break;
        case ProductState::queued:      parts.add (job.downloaded ? juce::String ("Baixado, aguardando") : juce::String ("na fila")); break;
        case ProductState::update:
            parts.add ("instalado");
            parts.add (utf8 ("atualização para v") + p.latestVersion + utf8 (" disponível"));
            break;
        case ProductState::installed:   parts.add ("instalado"); break;
        case ProductState::available:   parts.add (utf8 ("não instalado")); break;
        case ProductState::comingSoon:  parts.add ("em breve"); break;
    }

    return parts.joinIntoString (", ");
}

// Built anew from the Store rather than returned from spoken, so a reader that asks between two
// refreshes still hears the present state. Empty when the product is gone.
juce::String ProductCard::currentDescription() const
{
    const auto p = store.findProduct (slug);

    if (! p.has_value())
        return {};

    const bool queued = store.isQueued (slug);
    const auto running = queued ? store.currentJob() : Job();
    return spokenDescription (*p, productState (*p, queued, running), queued ? store.jobFor (slug) : Job());
}

// Any product but the one being worked on reports 0, including one that is waiting in the queue.
double ProductCard::progressValue() const
{
    const auto running = store.currentJob();
    return running.slug == slug ? a11y::progressValue (running) : 0.0;
}

juce::String ProductCard::progressText() const
{
    const auto running = store.currentJob();

    if (running.slug == slug && store.isQueued (slug))
        return a11y::progressText (running);

    // A waiting job whose package arrived early says so whole (its text has a comma).
    if (const auto own = store.jobFor (slug); own.downloaded)
        return own.status;

    // Takes what follows the last ", ": "Plugin VST3, v2.1, instalado" gives "instalado". An empty
    // description stays empty.
    return currentDescription().fromLastOccurrenceOf (", ", false, false);
}

namespace
{
    // Presents the card as one list item. Its actions go through the same paths as mouse and
    // keyboard: press clicks the inner button, showMenu acts as Return and opens the page. The
    // component owns its handler, so the card reference stays valid for the handler's life.
    class CardHandler : public juce::AccessibilityHandler
    {
    public:
        explicit CardHandler (ProductCard& c)
            : juce::AccessibilityHandler (
                c, juce::AccessibilityRole::listItem,
                juce::AccessibilityActions()
                    .addAction (juce::AccessibilityActionType::press,
                                [&c] {
                                    // Checked here as in keyPressed(), so a press on a queued or
                                    // upcoming product does nothing.
                                    if (c.getActionButton().isEnabled())
                                        c.getActionButton().triggerClick();
                                })
                    .addAction (juce::AccessibilityActionType::showMenu, [&c] { c.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); })
                    .addAction (juce::AccessibilityActionType::focus, [&c] { c.grabKeyboardFocus(); }),
                { std::make_unique<a11y::ProgressValue> ([&c] { return c.progressValue(); }, [&c] { return c.progressText(); }) }),
              card (c)
        {
        }

        juce::String getDescription() const override    { return card.currentDescription(); }
        juce::String getHelp() const override           { return utf8 ("Espaço: ") + card.getActionButton().getButtonText() + utf8 ("; Enter: detalhes"); }

    private:
        ProductCard& card;
    };
}

std::unique_ptr<juce::AccessibilityHandler> ProductCard::createAccessibilityHandler()
{
    return std::make_unique<CardHandler> (*this);
}

// The button's click. It decides from the product as the Store has it now, not from the label, and
// either queues an install or opens the product's page.
void ProductCard::act()
{
    const auto p = store.findProduct (slug);

    if (! p.has_value())
        return;

    // The button is off while the product is queued, and the Store takes no second job for it.
    if (offersInstall (productState (*p, false, Job())))
    {
        store.enqueue (p->slug, JobKind::Install);
        return;
    }

    if (onOpen != nullptr)
        onOpen (slug);
}

juce::String ProductCard::percentText (float progress)
{
    // nearbyint follows the default rounding mode: to nearest, halves to even.
    return juce::String ((int) std::nearbyint ((double) progress * 100.0)) + "%";
}

juce::String ProductCard::runningText (JobKind kind)
{
    return kind == JobKind::Remove ? "Removendo" : kind == JobKind::Restore ? "Restaurando" : "Instalando";
}

// Shares the row under the texts between category and version, left of the button. Taking
// buttonWidth as 100 and w as 300, end is 192 and half is 42. A version 42 wide or less gets x 167
// and width 42, beside a category of 150. One 60 wide gets x 149, and the category shrinks to 124.
// Both versions end at 209, which is 17 + end.
ProductCard::BottomRow ProductCard::bottomRow (float w, float versionTextWidth)
{
    // The version ends where the button's room begins.
    const auto end = juce::jmax (0.0f, w - (float) (buttonWidth + 8));
    // The version's share when the row is split down the middle, which can be 0 on a narrow card.
    const auto half = juce::jmax (0.0f, w / 2.0f - (float) (buttonWidth + 8));

    if (versionTextWidth <= half)
        return { w / 2.0f, 17.0f + w / 2.0f, half };

    // The category ends a small gap before the wider version.
    const auto versionWidth = juce::jmin (end, versionTextWidth);
    // The version is capped at end, so a very long one is shortened instead of running under the
    // button, and the category then drops to 0 rather than below.
    return { juce::jmax (0.0f, end - versionWidth - 8.0f), 17.0f + end - versionWidth, versionWidth };
}

ProductCard::Badge ProductCard::currentBadge() const
{
    const auto p = store.findProduct (slug);
    if (! p.has_value())
        return {};

    const bool queued = store.isQueued (slug);
    const auto running = queued ? store.currentJob() : Job();
    return badgeFor (productState (*p, queued, running), queued ? store.jobFor (slug) : Job());
}

// Chooses text, colour and greatest width of the pill on the banner. A negative progress means
// that no fraction is known, so a word replaces the percentage. Products that can be installed or
// are still to come get an empty text, which paint() takes as "no pill".
ProductCard::Badge ProductCard::badgeFor (ProductState state, const Job& job)
{
    switch (state)
    {
        case ProductState::running:
            return { job.progress >= 0 ? percentText (job.progress) : juce::String ("Instalando"), th::warn, 100.0f };
        case ProductState::queued:
            if (job.downloaded)
                return { "Baixado, aguardando", th::warn, 160.0f };

            return { "Na fila", th::warn, 100.0f };
        case ProductState::update:      return { utf8 ("Atualização"), th::warn, 120.0f };
        case ProductState::installed:   return { "Instalado", th::ok, 96.0f };
        case ProductState::available:
        case ProductState::comingSoon:  break;
    }

    return {};
}

// Puts the pill at the banner's top right, 12 in from the inner edge. With insideWidth 300, a
// banner 168.75 high and maxWidth 100, room is 276 and the pill starts at x 189, ends at 289 and
// is 22 high. On a banner only 40 high it shrinks to 12.
juce::Rectangle<float> ProductCard::badgeArea (float insideWidth, float bannerHeight, float maxWidth)
{
    const auto pillHeight = juce::jmin (juce::jmax (0.0f, bannerHeight - 28.0f), 22.0f);
    const auto room = juce::jmax (0.0f, insideWidth - 24.0f);
    const auto w = juce::jmin (room, maxWidth);
    return { room + 13.0f - w, 15.0f, w, pillHeight };
}

//==============================================================================
void ProductCard::paint (juce::Graphics& g)
{
    const auto p = store.findProduct (slug);

    if (! p.has_value())
        return;

    // One pixel stays free on each side for the outline. A card 302 wide has 300 inside and a 16:9
    // banner 168.75 high; the limits at 0 cover a card that has no size yet.
    const auto insideWidth = (float) juce::jmax (0, getWidth() - 2);
    const auto insideHeight = (float) juce::jmax (0, getHeight() - 2);
    const auto bannerHeight = insideWidth * 9.0f / 16.0f;

    g.setColour (hovered ? th::panel : th::bg);
    g.fillRoundedRectangle (1.0f, 1.0f, insideWidth, insideHeight, 14.0f);

    // Painted from back to front: the pill and the progress line lie on the banner, so they must
    // come after it, and the hover outline and focus ring go over everything.
    paintBanner (g, *p, insideWidth, bannerHeight);

    // The queue is asked once per paint for the state (and for the running job only while
    // queued): each question takes the job queue's lock.
    const bool queued = store.isQueued (slug);
    const auto running = queued ? store.currentJob() : Job();
    const auto state = productState (*p, queued, running);
    const auto badge = badgeFor (state, queued ? store.jobFor (slug) : Job());

    if (badge.text.isNotEmpty())
        th::drawPill (g, badgeArea (insideWidth, bannerHeight, badge.maxWidth), badge.colour, badge.text);

    paintTexts (g, *p, insideWidth, insideHeight, bannerHeight);

    if (state == ProductState::running)
        paintProgressLine (g, insideWidth, bannerHeight, running.progress);

    if (hovered)
    {
        g.setColour (th::accentHi.withAlpha ((juce::uint8) 0x8c));
        g.drawRoundedRectangle (1.0f, 1.0f, insideWidth, insideHeight, 14.0f, 1.2f);
    }

    if (hasKeyboardFocus (false))
        th::drawFocusRing (g, getLocalBounds().toFloat(), 15.0f);
}

void ProductCard::paintBanner (juce::Graphics& g, const Product& p, float insideWidth, float bannerHeight) const
{
    const juce::Rectangle<float> area (1.0f, 1.0f, insideWidth, bannerHeight);

    juce::Path clip;
    // Only the top corners are rounded, since the banner's lower edge meets the text area. The
    // radius is held to half of each side so that a tiny banner still gives a valid shape.
    clip.addRoundedRectangle (1.0f, 1.0f, insideWidth, bannerHeight, juce::jmin (14.0f, insideWidth / 2.0f), juce::jmin (14.0f, bannerHeight / 2.0f),
                              true, true, false, false);

    // Puts the old clip region back on return; without it the texts painted later would be cut off
    // at the banner.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (clip);

    // Asks for the picture when it is not decoded yet; its arrival repaints this card.
    if (auto picture = store.banner (slug); picture.isValid())
    {
        th::drawCover (g, picture, area);
    }
    else
    {
        g.setColour (th::panel);
        g.fillRect (area);
        g.setColour (th::text.withAlpha ((juce::uint8) 0x80));
        g.setFont (th::font (20.0f, th::display));
        g.drawText (p.name, area, juce::Justification::centred, true);
    }

    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 13));
        g.fillRect (area);
    }
}

void ProductCard::paintTexts (juce::Graphics& g, const Product& p, float insideWidth, float insideHeight, float bannerHeight) const
{
    const auto y0 = bannerHeight + 13.0f;
    // The height left below y0. Name and tagline take up to 22 and 20 from it in turn, so on a
    // very low card they shrink to nothing instead of spilling over the edge.
    auto space = juce::jmax (0.0f, insideHeight + 1.0f - y0);
    const auto w = juce::jmax (0.0f, insideWidth - 32.0f);

    const auto nameHeight = juce::jmin (space, 22.0f);
    g.setColour (th::text);
    g.setFont (th::font (17.0f, th::bold));
    g.drawText (p.name, juce::Rectangle<float> (17.0f, y0, w, nameHeight), juce::Justification::centredLeft, true);
    space -= nameHeight;

    g.setColour (th::muted);
    g.setFont (th::font (13.5f, th::regular));
    g.drawText (p.tagline, juce::Rectangle<float> (17.0f, y0 + nameHeight, w, juce::jmin (space, 20.0f)),
                juce::Justification::centredLeft, true);

    juce::String versionText;

    // A plug-in with an LV2 bundle names the formats on the disk with their versions.
    if (const auto formats = pluginFormats::installedFormats (p); ! formats.empty())
    {
        juce::StringArray parts;

        for (const auto& [format, found] : formats)
            parts.add (format + " v" + found.version);

        versionText = parts.joinIntoString (utf8 (" · "));
    }
    else if (p.installed)
        versionText = "v" + p.installedVersion;
    else if (p.latestVersion.isNotEmpty())
        versionText = "v" + p.latestVersion;

    const auto versionFont = th::font (12.0f, th::regular);
    // Rounded up with 2 to spare, so that a fraction of a pixel does not make drawText shorten the
    // version. An empty text counts as 0 and leads to the even split.
    const auto row = bottomRow (w, versionText.isEmpty() ? 0.0f : std::ceil (versionFont.getStringWidthFloat (versionText)) + 2.0f);
    const auto rowY = insideHeight - 40.0f;

    g.setColour (th::accentHi.withAlpha ((juce::uint8) 230));
    g.setFont (th::font (12.5f, th::semibold));
    g.drawText (th::upper (p.category), juce::Rectangle<float> (17.0f, rowY, row.categoryWidth, 32.0f),
                juce::Justification::centredLeft, true);

    g.setColour (th::faint);
    g.setFont (versionFont);
    g.drawText (versionText, juce::Rectangle<float> (row.versionX, rowY, row.versionWidth, 32.0f),
                juce::Justification::centredRight, true);
}

// Draws a bar 4 high whose bottom is the banner's lower edge. The gradient runs over the full
// width, so a short bar shows only its first colours and the rest appear as it grows.
void ProductCard::paintProgressLine (juce::Graphics& g, float insideWidth, float bannerHeight, float progress) const
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (1.0f, bannerHeight - 3.0f, insideWidth, 4.0f);

    g.setGradientFill (juce::ColourGradient (th::gradFrom, 1.0f, bannerHeight - 3.0f, th::gradTo, insideWidth + 1.0f, bannerHeight + 1.0f, false));

    if (progress >= 0)
    {
        g.fillRect (1.0f, bannerHeight - 3.0f, juce::jmax (0.0f, progress * insideWidth), 4.0f);
    }
    else
    {
        // No fraction known: a segment sweeps to and fro along the banner's edge.
        const auto t = (double) juce::Time::getMillisecondCounter();
        // The sine is mapped to 0..1 and scaled by 0.7 of the width; with a segment of 0.3 the
        // right end just reaches the banner's edge. One sweep there and back takes about 1.9
        // seconds. The position comes from the clock at paint time, so it moves only when the card
        // is repainted, as followQueue() does through refreshState() while the product is queued.
        const auto x = 1.0f + (float) (std::sin (t / 300.0) * 0.5 + 0.5) * insideWidth * 0.7f;
        g.fillRect (x, bannerHeight - 3.0f, juce::jmax (0.0f, insideWidth * 0.3f), 4.0f);
    }
}

void ProductCard::resized()
{
    actionButton.setBounds (getWidth() - 120, getHeight() - 44, buttonWidth, 32);
}

void ProductCard::mouseEnter (const juce::MouseEvent&)
{
    updateHover();
}

void ProductCard::mouseExit (const juce::MouseEvent&)
{
    // Leaving the card may just mean moving onto its button, so the hover state is asked for
    // afresh instead of being set to false.
    updateHover();
}

void ProductCard::updateHover()
{
    // Over the card or over its button, which counts as the card.
    const bool over = isMouseOver (true);

    if (over != hovered)
    {
        hovered = over;
        repaint();
    }
}

void ProductCard::mouseUp (const juce::MouseEvent& e)
{
    // A drag across the card (scrolling, say) is not a click.
    if (! e.mouseWasDraggedSinceMouseDown() && onOpen != nullptr)
        onOpen (slug);
}

// Return and Space count as used even when they have no effect, for example Space on a disabled
// button, so they do not travel on to the parents. Other keys do, which is how the grid gets its
// arrows.
bool ProductCard::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        if (onOpen != nullptr)
            onOpen (slug);

        return true;
    }

    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        if (actionButton.isEnabled())
            actionButton.triggerClick();

        return true;
    }

    // The arrows go on to the grid.
    return false;
}

void ProductCard::focusGained (FocusChangeType)
{
    // Focus can arrive by Tab on a card that is partly out of view, so it is scrolled in first;
    // the repaint then adds the ring.
    th::scrollIntoView (*this);
    repaint();
}

void ProductCard::focusLost (FocusChangeType)
{
    repaint();
}

//==============================================================================
ProductGrid::ProductGrid (Store& s) : store (s)
{
    // The cards are the list's items for a screen reader.
    setFocusContainerType (FocusContainerType::focusContainer);
    setTitle ("Produtos");
}

ProductGrid::~ProductGrid()
{
    // Both lists give up their cards here, while the grid's other members still exist.
    cards.clear();
    spare.clear();
}

void ProductGrid::setProducts (const juce::StringArray& list)
{
    // The same list keeps its cards (and their hover state); only the buttons follow the Store.
    if (list == slugs)
    {
        for (auto* card : cards)
            card->refreshState();

        return;
    }

    slugs = list;

    // Cards that keep their product are kept by updateCards; every card looks at the Store again.
    for (auto* card : cards)
        card->refreshState();

    // The number of rows may have changed even at the same width, so the height is worked out
    // again; layout() also ends in updateCards(), which gives the cards their new products.
    layout (getWidth());
}

// Fits the grid to a width and returns the height it needs. It must run after any change of slugs
// or width, since columns, cardWidth and cardHeight are used by all the place calculations below.
int ProductGrid::layout (int width)
{
    width = juce::jmax (0, width);

    // The gap is added because the last column has none after it. If gap were 16 and columnStep
    // 296, a width of 900 would give 3 columns of 289, and cards 110 + 162 = 272 high. Seven
    // products then need 3 rows and a height of 864. An empty list still gets a height of 1.
    columns = juce::jmax (1, (width + gap) / columnStep);
    cardWidth = (width - gap * (columns - 1)) / columns;
    cardHeight = 110 + cardWidth * 9 / 16;

    const int rows = (slugs.size() + columns - 1) / columns;
    const int height = juce::jmax (1, rows * (cardHeight + gap));

    // The card at position k stands for list index firstCard + k. After a change of list these
    // places are provisional until updateCards() has matched the products.
    for (int k = 0; k < cards.size(); ++k)
        cards[k]->setBounds (boundsOfProduct (firstCard + k));

    setSize (width, height);
    // Called outright, because setSize() does nothing when the size is unchanged and a new list
    // may well need the same height.
    updateCards();
    return height;
}

// The place in the grid's own coordinates: with 3 columns, index 7 is column 1 of row 2. It works
// for products without a card too, and relies on columns being at least 1, as layout() ensures.
juce::Rectangle<int> ProductGrid::boundsOfProduct (int index) const
{
    return { (cardWidth + gap) * (index % columns), (index / columns) * (cardHeight + gap), cardWidth, cardHeight };
}

// The half-open range of list indices that should have cards. Without a scroll view around the
// grid that is the whole list.
juce::Range<int> ProductGrid::productsInView() const
{
    auto* parent = getParentComponent();

    if (parent == nullptr || findParentComponentOfClass<juce::Viewport>() == nullptr)
        return { 0, slugs.size() };

    // The parent's area seen from the grid: when scrolling has moved the grid to y -600, the view
    // starts at 600.
    const auto view = getLocalArea (parent, parent->getLocalBounds());
    const int rowStep = cardHeight + gap;
    const int rows = (slugs.size() + columns - 1) / columns;

    // One row beyond either edge, so a short scroll finds its cards already laid out.
    const int firstRow = juce::jmax (0, view.getY() / rowStep - 1);
    // The bottom is rounded up to a whole row before the extra row is added. With a rowStep of 288
    // and a view from 600 to 1200, firstRow is 2 - 1 = 1 and lastRow is 5 + 1 = 6, so 3 columns
    // give products 3 up to, not including, 18.
    const int lastRow = juce::jmin (rows, (view.getBottom() + rowStep - 1) / rowStep + 1);

    if (view.isEmpty() || lastRow <= firstRow)
        return {};

    // Held to the list's size because the last row may be only partly filled.
    return { juce::jmin (slugs.size(), firstRow * columns), juce::jmin (slugs.size(), lastRow * columns) };
}

// Makes cards match productsInView(). Afterwards cards[k] shows slugs[firstCard + k], in list
// order, which scrollToProduct() and keyPressed() depend on. A card whose product stays in range
// is kept as it is, with its hover and focus; only the gaps are filled from spare or with new
// cards.
void ProductGrid::updateCards()
{
    const auto wanted = productsInView();

    // Every card leaves the list for now; the ones that still show a wanted product go back.
    std::vector<ProductCard*> previous;
    // From here until the end these plain pointers are what keeps track of the cards, so each must
    // end up either in cards or in spare.
    previous.reserve ((size_t) cards.size());

    while (! cards.isEmpty())
        previous.push_back (cards.removeAndReturn (0));

    std::vector<ProductCard*> placed ((size_t) wanted.getLength(), nullptr);

    // Only the rows in view are searched: the list itself may be very long.
    std::unordered_multimap<juce::String, int> inView;

    for (int index = wanted.getStart(); index < wanted.getEnd(); ++index)
        inView.emplace (slugs[index], index);

    for (auto*& card : previous)
    {
        // A slug may stand in the list more than once, so a card takes the first of its places
        // that is still free.
        auto [from, to] = inView.equal_range (card->getSlug());

        for (auto it = from; it != to; ++it)
        {
            auto& slot = placed[(size_t) (it->second - wanted.getStart())];

            if (slot == nullptr)
            {
                slot = card;
                // Written through the reference into previous, so the next loop does not also put
                // this card among the spares.
                card = nullptr;
                break;
            }
        }
    }

    for (auto* card : previous)
    {
        if (card != nullptr)
        {
            card->setVisible (false);
            spare.add (card);
        }
    }

    for (int index = wanted.getStart(); index < wanted.getEnd(); ++index)
    {
        auto*& card = placed[(size_t) (index - wanted.getStart())];

        if (card == nullptr)
        {
            if (! spare.isEmpty())
            {
                card = spare.removeAndReturn (spare.size() - 1);
                card->showProduct (slugs[index]);
            }
            else
            {
                // The card receives onOpen as it is at this moment and keeps it when recycled, so
                // the callback has to be set before the first cards are made.
                card = new ProductCard (store, slugs[index], onOpen);
                addChildComponent (card);
                // The constructor leaves title and button label unset, so a new card needs this
                // before it is shown; showProduct() does the same for a recycled one.
                card->refreshState();
            }
        }

        // Laid out before it is shown, so it never appears at its old place.
        card->setBounds (boundsOfProduct (index));
        card->setVisible (true);
        cards.add (card);
    }

    firstCard = wanted.getStart();

    // A few cards stay ready for the next scroll; a list that got much shorter frees the rest.
    while (spare.size() > juce::jmax (8, cards.size()))
        spare.removeLast();
}

// Returns null for a product that has no card at present, even if it is in the list. The card may
// be given to another product at the next scroll, so the pointer should not be kept.
ProductCard* ProductGrid::cardFor (const juce::String& slug) const
{
    for (auto* card : cards)
        if (card->getSlug() == slug)
            return card;

    return nullptr;
}

// Scrolls no further than needed to show the whole card, then returns it; null if the index is
// outside the list or the product still got no card. A card from 576 to 848 in a view from 0 to
// 600 moves the view to 248, while one already in view moves nothing.
ProductCard* ProductGrid::scrollToProduct (int index)
{
    if (! juce::isPositiveAndBelow (index, slugs.size()))
        return nullptr;

    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        const auto target = boundsOfProduct (index);
        auto view = viewport->getViewArea();

        if (target.getY() < view.getY())
            view.setY (target.getY());
        else if (target.getBottom() > view.getBottom())
            view.setY (target.getBottom() - view.getHeight());

        viewport->setViewPosition (view.getX(), view.getY());
    }

    // Scrolling leads here through moved(), but that does not happen when the view stayed put or
    // there is no scroll view, so the cards are brought up to date before one is looked up.
    updateCards();
    return juce::isPositiveAndBelow (index - firstCard, cards.size()) ? cards[index - firstCard] : nullptr;
}

void ProductGrid::moved()
{
    // The scroll view moves the grid to scroll it.
    updateCards();
}

void ProductGrid::parentSizeChanged()
{
    // A taller or lower view shows other rows without the grid itself moving.
    updateCards();
}

// The card has to exist and be laid out before it can take the focus, so the scrolling comes
// first.
void ProductGrid::focusCard (int index)
{
    if (auto* card = scrollToProduct (index))
        card->grabKeyboardFocus();
}

std::unique_ptr<juce::AccessibilityHandler> ProductGrid::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::list);
}

bool ProductGrid::keyPressed (const juce::KeyPress& key)
{
    int step = 0;

    // Up and down move by a whole row. With 3 columns and 7 products, down from index 1 goes to 4,
    // but from 5 it would reach 8, past the end, so the focus stays.
    if (key.isKeyCode (juce::KeyPress::leftKey))        step = -1;
    else if (key.isKeyCode (juce::KeyPress::rightKey))  step = 1;
    else if (key.isKeyCode (juce::KeyPress::upKey))     step = -columns;
    else if (key.isKeyCode (juce::KeyPress::downKey))   step = columns;
    else return false;

    // By place in the list, so the arrows reach products whose cards do not exist yet.
    auto* focused = dynamic_cast<ProductCard*> (juce::Component::getCurrentlyFocusedComponent());
    // Gives -1 when the focus is on something other than a card in the list, the null from the
    // failed cast included.
    const auto position = cards.indexOf (focused);
    const auto index = position < 0 ? -1 : firstCard + position;

    // From outside the cards the arrows start at the first one; at an edge they stay.
    if (index < 0)
        focusCard (0);
    else if (index + step >= 0 && index + step < slugs.size())
        focusCard (index + step);

    // The key counts as used even at an edge, so the arrow does not go on to the scroll view.
    return true;
}
