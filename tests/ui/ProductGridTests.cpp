/*
 * Checks how the product grid places its cards and how a card's badge, button and clicks follow
 * the state of its product. Most tests fill the Store first, then give the grid the slugs to show,
 * and read the cards that result. The Store's worker is held at the start of a job, so a test can
 * look at a running and a waiting job for as long as it likes and set the progress itself. The
 * static card functions for badge, percentage and bottom row are also tested with plain values.
 */
#include "ui/ProductGrid.h"
#include "ui/Theme.h"
#include "store/Store.h"
#include "store/Text.h"
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    // An empty latest stands for a product with no published version: its button reads "Em breve"
    // when it is not installed and "Detalhes" when it is.
    Product makeProduct (const juce::String& slug, const juce::String& latest = "2.0.0")
    {
        Product p;
        p.slug = slug;
        p.name = "Produto " + slug;
        p.kind = "plugin";
        p.category = utf8 ("Dinâmica");
        p.tagline = "Uma frase";
        p.latestVersion = latest;
        return p;
    }

    // Takes the product by value, so it can wrap a makeProduct call. A version below the latest,
    // such as 1.9.9 under 2.0.0, gives an update; an equal one gives a product that is up to date.
    Product installedAt (Product p, const juce::String& version)
    {
        p.installed = true;
        p.installedVersion = version;
        return p;
    }

    /** A Store whose worker is held at the start of each job until the test ends, a grid
        on it, and what the grid asked to open. */
    class Cards : public ::testing::Test
    {
    protected:
        Cards()
        {
            grid.onOpen = [this] (const juce::String& slug) { opened.add (slug); };
        }

        // A slug without a card is recorded as a failure, and the first card is returned because
        // the function has to return a reference.
        ProductCard& card (const juce::String& slug)
        {
            for (auto* c : grid.getCards())
                if (c->getSlug() == slug)
                    return *c;

            ADD_FAILURE() << "no card for " << slug;
            return *grid.getCards().getFirst();
        }

        static juce::String kindOf (juce::Button& b) { return b.getProperties()["kind"].toString(); }

        // The order of these members matters: the store is built from the hooks' options, the grid
        // from the store. The held worker comes last, so it is destroyed first, while the store
        // and hooks it was given still exist.
        ScopedTestHome home;
        testing_support::StepHooks hooks;
        Store store { hooks.options() };
        ProductGrid grid { store };
        juce::StringArray opened;
        testing_support::HeldWorker held { store, hooks };
    };
}

//==============================================================================
TEST_F (Cards, LayoutColumnsFollowTheWidth)
{
    store.setProducts ({ makeProduct ("a"), makeProduct ("b"), makeProduct ("c") });
    grid.setProducts ({ "a", "b", "c" });

    // One column up to 601 px, of the full width.
    EXPECT_EQ (grid.layout (601), 3 * (110 + 601 * 9 / 16 + 22));
    // The height is 110 plus the 16:9 banner: 601 * 9 / 16 is 338 in whole pixels, so 448. With
    // the 22 px gap each row takes 470.
    EXPECT_EQ (grid.getCards()[0]->getBounds(), juce::Rectangle<int> (0, 0, 601, 448));
    EXPECT_EQ (grid.getCards()[2]->getBounds(), juce::Rectangle<int> (0, 2 * (448 + 22), 601, 448));

    // Two columns from 602 px: cards of 290 by 273, 22 px apart, the last row keeping its gap.
    EXPECT_EQ (grid.layout (602), 2 * (273 + 22));
    // layout both returns the height and sizes the grid to it: two rows of 273 + 22 make 590. The
    // card width is (602 - 22) / 2 = 290.
    EXPECT_EQ (grid.getHeight(), 590);
    EXPECT_EQ (grid.getWidth(), 602);
    EXPECT_EQ (grid.getCards()[0]->getBounds(), juce::Rectangle<int> (0, 0, 290, 273));
    EXPECT_EQ (grid.getCards()[1]->getBounds(), juce::Rectangle<int> (312, 0, 290, 273));
    EXPECT_EQ (grid.getCards()[2]->getBounds(), juce::Rectangle<int> (0, 295, 290, 273));

    // The action button sits in the card's bottom-right corner.
    EXPECT_EQ (grid.getCards()[0]->getActionButton().getBounds(), juce::Rectangle<int> (170, 229, 104, 32));

    // Three columns need 914 px.
    grid.layout (913);
    // At 913 px there are still two columns, so the third card starts the second row. Three
    // columns of the least width, 290, with two gaps of 22 make exactly 914.
    EXPECT_EQ (grid.getCards()[1]->getX(), grid.getCards()[0]->getWidth() + 22);
    EXPECT_EQ (grid.getCards()[2]->getY(), grid.getCards()[0]->getHeight() + 22);
    grid.layout (914);
    EXPECT_EQ (grid.getCards()[2]->getY(), 0);

    // An empty list: no cards and a grid 1 px high.
    grid.setProducts ({});
    // setProducts drops the old cards at once, before the next layout call.
    EXPECT_TRUE (grid.getCards().isEmpty());
    EXPECT_EQ (grid.layout (900), 1);
}

TEST_F (Cards, UnchangedListKeepsItsCards)
{
    store.setProducts ({ makeProduct ("a"), makeProduct ("b") });
    // The grid has its width before it gets the list, so setProducts lays the cards out by itself:
    // 602 px gives 290 px cards without a call to layout.
    grid.setSize (602, 10);
    grid.setProducts ({ "a", "b" });
    auto* first = grid.getCards()[0];
    EXPECT_EQ (first->getWidth(), 290);
    EXPECT_EQ (first->getParentComponent(), &grid);
    EXPECT_TRUE (first->isVisible());

    // A catalogue refresh replacing the records is seen by the same cards.
    store.setProducts ({ installedAt (makeProduct ("a", "1.0.0"), "1.0.0"), makeProduct ("b") });
    // The list of slugs is the same, so the card object must be the same too, yet its button has
    // to show the new record: 1.0.0 installed with 1.0.0 as the latest.
    grid.setProducts ({ "a", "b" });
    EXPECT_EQ (grid.getCards()[0], first);
    EXPECT_EQ (first->getActionButton().getButtonText(), "Detalhes");

    grid.setProducts ({ "b", "a" });
    ASSERT_EQ (grid.getCards().size(), 2);
    EXPECT_EQ (grid.getCards()[0]->getSlug(), "b");
    EXPECT_EQ (grid.getCards()[1]->getSlug(), "a");
}

TEST_F (Cards, EachStateHasItsBadgeAndButton)
{
    store.setProducts ({
        makeProduct ("running"),
        makeProduct ("queued"),
        installedAt (makeProduct ("update", "2.0.0"), "1.9.9"),
        installedAt (makeProduct ("installed", "2.0.0"), "2.0.0"),
        installedAt (makeProduct ("unpublished-installed", ""), "1.0.0"),
        makeProduct ("available"),
        makeProduct ("soon", ""),
    });

    grid.setProducts ({ "running", "queued", "update", "installed", "unpublished-installed", "available", "soon" });

    // The wait makes sure the worker has taken up the first job before the second is added, so
    // which one runs and which one waits is settled.
    store.enqueue ("running", JobKind::Install);
    ASSERT_TRUE (held.started.wait (60000));
    store.enqueue ("queued", JobKind::Install);

    struct Case
    {
        const char* slug;
        juce::String badge;
        juce::Colour colour;
        const char* button;
        const char* kind;
        bool enabled;
    };

    // The two products with no latest version part ways here: the installed one keeps an enabled
    // "Detalhes", the other gets a disabled "Em breve".
    const Case cases[] = {
        { "running", "Instalando", th::warn, "Instalando", "ghost", false },
        { "queued", "Na fila", th::warn, "Na fila", "ghost", false },
        { "update", utf8 ("Atualização"), th::warn, "Atualizar", "primary", true },
        { "installed", "Instalado", th::ok, "Detalhes", "ghost", true },
        { "unpublished-installed", "Instalado", th::ok, "Detalhes", "ghost", true },
        { "available", "", {}, "Instalar", "primary", true },
        { "soon", "", {}, "Em breve", "ghost", false },
    };

    for (auto& c : cases)
    {
        auto& k = card (c.slug);
        // The button keeps its text and kind until the card is refreshed, so this has to come
        // before the checks on it.
        k.refreshState();
        const auto badge = k.currentBadge();

        EXPECT_EQ (badge.text, c.badge) << c.slug;

        // The colour means nothing when there is no badge text, so it is left unchecked for those
        // states.
        if (c.badge.isNotEmpty())
        {
            EXPECT_EQ (badge.colour, c.colour) << c.slug;
        }

        EXPECT_EQ (k.getActionButton().getButtonText(), c.button) << c.slug;
        EXPECT_EQ (kindOf (k.getActionButton()), c.kind) << c.slug;
        EXPECT_EQ (k.getActionButton().isEnabled(), c.enabled) << c.slug;
    }

    // Badge widths before the room on the banner limits them.
    EXPECT_EQ (card ("running").currentBadge().maxWidth, 100.0f);
    EXPECT_EQ (card ("update").currentBadge().maxWidth, 120.0f);
    EXPECT_EQ (card ("installed").currentBadge().maxWidth, 96.0f);

    // Progress turns the running badge into a percentage; the queued one still waits.
    StoreSeams::setProgress (store, 0.5f, "Baixando");
    // No refreshState is needed here: currentBadge works the badge out from the store when it is
    // called.
    EXPECT_EQ (card ("running").currentBadge().text, "50%");
    StoreSeams::setProgress (store, 0.125f, "Baixando");
    EXPECT_EQ (card ("running").currentBadge().text, "12%");
    EXPECT_EQ (card ("queued").currentBadge().text, "Na fila");
}

TEST (CardBadge, AWaitingJobWhosePackageArrivedSaysSoOnItsBadgeAndToAScreenReader)
{
    // badgeFor and spokenDescription take the state and the job as arguments, so this test needs
    // neither a Store nor a grid.
    Job waiting;
    waiting.slug = "x";
    waiting.status = "Na fila";
    EXPECT_EQ (ProductCard::badgeFor (ProductState::queued, waiting).text, "Na fila");

    waiting.downloaded = true;
    waiting.status = "Baixado, aguardando";
    const auto badge = ProductCard::badgeFor (ProductState::queued, waiting);
    EXPECT_EQ (badge.text, "Baixado, aguardando");
    EXPECT_EQ (badge.colour, th::warn);
    EXPECT_EQ (ProductCard::spokenDescription (makeProduct ("x"), ProductState::queued, waiting),
               "Plugin VST3, v2.0.0, Baixado, aguardando");
}

TEST_F (Cards, RunningRemovalShowsTheSameBadge)
{
    store.setProducts ({ installedAt (makeProduct ("x"), "2.0.0") });
    grid.setProducts ({ "x" });

    store.enqueue ("x", JobKind::Remove);
    ASSERT_TRUE (held.started.wait (60000));
    // The badge says "Instalando" for a removal too, until there is progress to show; only the
    // button tells the two kinds of job apart.
    EXPECT_EQ (card ("x").currentBadge().text, "Instalando");

    // The button says what the job does.
    card ("x").refreshState();
    EXPECT_EQ (card ("x").getActionButton().getButtonText(), "Removendo");
    StoreSeams::setProgress (store, 0.25f, "Removendo");
    EXPECT_EQ (card ("x").currentBadge().text, "25%");
}

TEST_F (Cards, PercentageRoundsHalvesToEven)
{
    struct Case
    {
        float progress;
        const char* text;
    };
    // 0.125, 0.375 and 0.625 are exact in a float, so they give true ties: 12.5 goes to 12, 37.5
    // to 38 and 62.5 to 62. 0.999 already reads 100%, before the job is done.
    const Case cases[] = { { 0.0f, "0%" }, { 0.125f, "12%" }, { 0.375f, "38%" }, { 0.625f, "62%" }, { 0.5f, "50%" }, { 0.999f, "100%" }, { 1.0f, "100%" } };

    for (auto& c : cases)
        EXPECT_EQ (ProductCard::percentText (c.progress), c.text) << c.progress;
}

TEST_F (Cards, ButtonQueuesWhatCanBeInstalledAndOpensTheRest)
{
    store.setProducts ({ makeProduct ("available"), installedAt (makeProduct ("update", "2.0.0"), "1.0.0"),
                         installedAt (makeProduct ("installed", "2.0.0"), "2.0.0"),
                         installedAt (makeProduct ("unpublished-installed", ""), "1.0.0") });
    grid.setProducts ({ "available", "update", "installed", "unpublished-installed" });

    card ("available").getActionButton().triggerClick();
    card ("update").getActionButton().triggerClick();
    card ("installed").getActionButton().triggerClick();
    card ("unpublished-installed").getActionButton().triggerClick();
    // triggerClick posts its click as a message, so nothing has happened until the queue is
    // pumped. The two clicks that open a page were posted last, so once both slugs are in, the
    // clicks that queue a job have been handled as well.
    pumpUntil ([&] { return opened.size() == 2; });

    EXPECT_TRUE (store.isQueued ("available"));
    EXPECT_TRUE (store.isQueued ("update"));
    EXPECT_FALSE (store.isQueued ("installed"));
    EXPECT_EQ (opened, juce::StringArray ({ "installed", "unpublished-installed" }));
}

TEST_F (Cards, ClickOpensTheDetailPageButADragDoesNot)
{
    store.setProducts ({ makeProduct ("a") });
    grid.setProducts ({ "a" });
    grid.layout (602);
    auto& k = card ("a");

    // A release far from the press, at (200, 60) after (40, 40), counts as a drag, although it
    // still ends on the card. Below, a release one pixel away counts as a click.
    k.mouseUp (testing_support::mouseAt (k, { 200, 60 }, { 40, 40 }, true));
    EXPECT_TRUE (opened.isEmpty());

    k.mouseUp (testing_support::mouseAt (k, { 41, 40 }, { 40, 40 }, false));
    EXPECT_EQ (opened, juce::StringArray ({ "a" }));
    EXPECT_EQ (k.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (Cards, ProgressLineRunsAlongTheBannerOfTheRunningJobOnly)
{
    store.setProducts ({ makeProduct ("running"), makeProduct ("queued") });
    grid.setProducts ({ "running", "queued" });
    grid.layout (602);

    store.enqueue ("running", JobKind::Install);
    ASSERT_TRUE (held.started.wait (60000));
    store.enqueue ("queued", JobKind::Install);
    StoreSeams::setProgress (store, 0.5f, "Baixando");

    // Calls paint directly, which leaves out child components, so the action button is not in the
    // picture.
    auto paint = [] (ProductCard& c) {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paint (g);
        return image;
    };

    // The banner of a 290 px card is 288 by 162; the line lies in its lowest 4 px.
    const int lineY = (int) (288.0f * 9.0f / 16.0f) - 2;
    auto running = paint (card ("running"));
    auto queued = paint (card ("queued"));

    // At 50% the filled part ends near x = 145, the middle of the 290 px card, so x = 60 lies on
    // the filled part and x = 230 beyond it.
    const auto filled = running.getPixelAt (60, lineY);
    const auto unfilled = running.getPixelAt (230, lineY);
    EXPECT_GT (filled.getBlue(), 150) << filled.toDisplayString (true);      // the violet gradient
    EXPECT_LT (unfilled.getBrightness(), th::panel.getBrightness() + 0.01f); // darkened banner

    EXPECT_EQ (queued.getPixelAt (60, lineY), th::panel); // plain banner, no line
}

// Inside a scroll view only the rows in view and one row either side have cards; as the
// view scrolls the same few cards are taken up for other products, laid out where they go.
TEST_F (Cards, InAScrollViewOnlyTheRowsInViewHaveCards)
{
    auto products = store.getProducts();

    for (int i = 0; i < 2000; ++i)
        products.push_back (makeProduct ("p" + juce::String (i)));

    store.setProducts (products);
    // The slugs are read back from the store, so the expected order is the store's own.
    juce::StringArray all;

    for (auto& p : store.getProducts())
        all.add (p.slug);

    juce::Viewport viewport;
    viewport.setBounds (0, 0, 954, 800);
    // The false keeps the viewport from deleting the grid, which belongs to the fixture.
    viewport.setViewedComponent (&grid, false);
    grid.layout (940); // three columns of 298 x 277, rows 299 apart
    grid.setProducts (all);

    // 2000 products in threes fill 666 rows and leave two for a last one, hence 667 rows in the
    // height.
    EXPECT_EQ (grid.getNumProducts(), 2000);
    EXPECT_EQ (grid.getHeight(), 667 * 299);

    // lastRow is one past the last row with cards. The size has to be asserted before the loop,
    // which takes the card at k to be product firstRow * 3 + k: with firstRow 299, the first card
    // shows product 897.
    auto check = [&] (int firstRow, int lastRow, const char* where) {
        ASSERT_EQ (grid.getCards().size(), (lastRow - firstRow) * 3) << where;

        for (int k = 0; k < grid.getCards().size(); ++k)
        {
            auto* card = grid.getCards()[k];
            const int index = firstRow * 3 + k;
            EXPECT_EQ (card->getSlug(), all[index]) << where;
            EXPECT_EQ (card->getBounds(), grid.boundsOfProduct (index)) << where;
            EXPECT_TRUE (card->isVisible()) << where;
        }
    };

    // A view 800 px high over rows of 299 px touches three rows. There is no row above the top
    // one, so four rows have cards here and five further down.
    check (0, 4, "top: rows 0-2 in view, one more below");

    viewport.setViewPosition (0, 300 * 299);
    check (299, 304, "scrolled: rows 300-302 in view, one either side");

    // Keeps the addresses of the 15 cards in use, so that after the next scroll the test can tell
    // a reused card from a new one.
    std::set<ProductCard*> made (grid.getCards().begin(), grid.getCards().end());

    viewport.setViewPosition (0, 600 * 299);
    check (599, 604, "further down");

    for (auto* card : grid.getCards())
        EXPECT_EQ (made.count (card), 1u) << "a card taken up again, not a new one";

    viewport.setViewPosition (0, 300 * 299);
    // The cards start at row 299, product 897, so p900 is the fourth of them. A product out of
    // view has no card, and cardFor gives null for it.
    EXPECT_EQ (grid.cardFor ("p900"), grid.getCards()[3]);
    EXPECT_EQ (grid.cardFor ("p0"), nullptr);

    // Brought into view for the keyboard: the view moves just enough.
    auto* last = grid.scrollToProduct (1999);
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->getSlug(), "p1999");
    // The view came from above, so it stops as soon as the card's bottom edge meets its own, 800
    // px below its top. That is 22 px short of the end, as the last row keeps its gap.
    EXPECT_EQ (viewport.getViewPositionY(), grid.boundsOfProduct (1999).getBottom() - 800);
    // The last index is 1999, so 2000 is one past the end and gives null.
    EXPECT_EQ (grid.scrollToProduct (2000), nullptr);

    // A shorter list from the top: the cards follow it.
    viewport.setViewPosition (0, 0);
    grid.setProducts ({ "p5", "p7" });
    ASSERT_EQ (grid.getCards().size(), 2);
    EXPECT_EQ (grid.getCards()[1]->getSlug(), "p7");
    EXPECT_EQ (grid.getCards()[1]->getBounds(), grid.boundsOfProduct (1));
}

TEST (CardLayout, TheVersionTakesItsRoomFromTheCategory)
{
    // w is the card's text column: 327 at 1440 px (three columns), 270 at 1920 (five).
    struct Case
    {
        float w, needed, category, versionX, version;
    };
    // The text column starts at x = 17 and 112 px of it are kept for the button. At 270 that
    // leaves 158; half for the category is 135, so the version would get 23. Needing 38, it takes
    // them from the category, which keeps 158 - 38 - 8 = 112, the 8 being a gap between them.
    const Case cases[] = {
        { 327.0f, 38.0f, 163.5f, 180.5f, 51.5f }, // fits in its half: the usual halves
        { 270.0f, 38.0f, 112.0f, 137.0f, 38.0f }, // would be cut: the category gives way
        { 270.0f, 23.0f, 135.0f, 152.0f, 23.0f }, // exactly its half
        { 270.0f, 0.0f, 135.0f, 152.0f, 23.0f },  // no version
        { 100.0f, 38.0f, 0.0f, 17.0f, 0.0f },     // no room at all: nothing negative
    };

    for (auto& c : cases)
    {
        const auto row = ProductCard::bottomRow (c.w, c.needed);
        EXPECT_FLOAT_EQ (row.categoryWidth, c.category) << c.w << " " << c.needed;
        EXPECT_FLOAT_EQ (row.versionX, c.versionX) << c.w << " " << c.needed;
        EXPECT_FLOAT_EQ (row.versionWidth, c.version) << c.w << " " << c.needed;

        // The version ends before the button's room, and never overlaps the category.
        EXPECT_LE (row.versionX + row.versionWidth, 17.0f + juce::jmax (0.0f, c.w - 112.0f) + 0.01f);
        // Both limits hold even when the column is narrower than the button's room: at 100 px the
        // two widths are 0 and the version still starts at 17.
        EXPECT_LE (17.0f + row.categoryWidth, row.versionX + 0.01f);
    }
}

TEST_F (Cards, HoverStaysWhileThePointerIsOverTheCardsButton)
{
    store.setProducts ({ makeProduct ("a") });
    grid.setProducts ({ "a" });
    grid.layout (330);

    testing_support::ignoreXErrors();
    // Real hover needs a window, so the grid becomes one of its own. moveTo uses its peer, which
    // is why the peer is asserted first.
    grid.addToDesktop (0);
    grid.setVisible (true);

    auto& k = card ("a");
    auto& button = k.getActionButton();
    ASSERT_NE (grid.getPeer(), nullptr);

    // Moves the pointer to a point given in the grid's coordinates, then delivers the display's
    // events and the queued messages, so that the hover state has settled when it returns.
    auto moveTo = [&] (juce::Point<int> inGrid) {
        // The display's own pointer goes there, and the window hears of it as it
        // does of a user's move.
        juce::Desktop::setMousePosition (grid.localPointToGlobal (inGrid));
        grid.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inGrid.toFloat(), {},
                                          juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        testing_support::deliverDisplayEvents();
        testing_support::deliverQueuedMessages();
    };

    moveTo (k.getBounds().getCentre().withY (k.getY() + 20));
    EXPECT_TRUE (k.isHovered()) << "over the banner";

    // The button's bounds are in its own coordinates and have to be turned into the grid's. JUCE
    // tells the card that the pointer left when it enters the button, a child, so the card must
    // not take that exit as the end of the hover.
    moveTo (grid.getLocalArea (&button, button.getLocalBounds()).getCentre());
    EXPECT_TRUE (button.isMouseOver());
    EXPECT_TRUE (k.isHovered()) << "over the card's own button";

    // Here it is the button that the pointer leaves, not the card, so the card has to notice the
    // button's exit as well. The single card fills the 330 px grid, so this point is outside both.
    moveTo ({ k.getRight() + 5, k.getY() + 5 });
    EXPECT_FALSE (k.isHovered()) << "off the card, straight from the button";

    grid.removeFromDesktop();
}
