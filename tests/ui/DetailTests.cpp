/*
 * Tests the product's detail page at three depths: the rectangles from Detail::computeLayout, the
 * rows and progress strip computed from plain data, and the live component working on a Store. The
 * DetailPage fixture puts products in the store and opens one by slug; the page then reads its
 * state from the store, and its buttons send jobs back to it. Tests with a HeldWorker keep a job
 * from finishing, so that queued and running states can be looked at. Where an effect arrives
 * through the message loop, pumpUntil waits for it, and refresh is called after the store has
 * changed behind the page.
 */
#include "ui/Detail.h"
#include "ui/Theme.h"
#include "store/Store.h"
#include "store/Text.h"
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"

#include <gtest/gtest.h>

using testing_support::HeldWorker;
using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    // The published version is 1.2.0 and nothing marks the product as installed. The expected
    // button texts and row colours below depend on that version.
    Product makeProduct (const juce::String& slug, const juce::String& kind)
    {
        Product p;
        p.slug = slug;
        p.name = "Produto " + slug;
        p.kind = kind;
        p.category = utf8 ("Dinâmica");
        p.latestVersion = "1.2.0";
        return p;
    }

    // Works on its own copy, so one base product can serve several cases. Against the published
    // 1.2.0, a version of "1.2.0" means up to date and "1.1.9" means an update is offered.
    Product installed (Product p, const juce::String& version, const juce::String& location)
    {
        p.installed = true;
        p.installedVersion = version;
        p.installLocation = location;
        return p;
    }

    struct DetailPage : public ::testing::Test
    {
        // The order of these members matters. The test home has to exist before the store is
        // built, the hooks supply the store's options, and the page refers to the store. They are
        // destroyed in reverse, so the page goes first and the home last.
        ScopedTestHome home;
        testing_support::StepHooks hooks;
        Store store { hooks.options() };
        Detail detail { store };

        void SetUp() override
        {
            store.getSession().setServer ("http://127.0.0.1:9"); // a job that slips through fails at once
            // The same size as in the layout tests, so their figures hold here too, such as the
            // buttons' right edge at 1194.
            detail.setSize (1360, 860);
        }

        // Replaces the whole catalogue with this one product. The slug is read back from the store
        // because p has been moved from.
        void show (Product p)
        {
            store.setProducts ({ std::move (p) });
            detail.show (store.getProducts().front().slug);
        }
    };
}

//==============================================================================
TEST (DetailLayout, At1360By860)
{
    auto l = Detail::computeLayout (1360, 860, "Reinstalar", true);

    // The panel is centred: (1360 - 1080) / 2 = 140 at the sides and (860 - 600) / 2 = 130 above
    // and below.
    EXPECT_EQ (l.panel, juce::Rectangle<int> (140, 130, 1080, 600));
    // The cross sits 14 px inside the panel's top and right edges: 1170 + 36 + 14 = 1220. The text
    // column ends at 1154, so it does not run under the cross.
    EXPECT_EQ (l.close, juce::Rectangle<int> (1170, 144, 36, 36));
    // The picture starts 26 px inside the panel and keeps 16:9, 534 wide giving 300 high. The text
    // begins 28 px to its right, at 166 + 534 + 28 = 728.
    EXPECT_EQ (l.image, juce::Rectangle<int> (166, 166, 534, 300));
    EXPECT_EQ (l.text, juce::Rectangle<int> (728, 166, 426, 538));
    // The three buttons share one row with gaps of 10: 728 + 200 + 10 = 938 and 938 + 160 + 10 =
    // 1108. The remove button gets what is left up to 1194, here 86 px, and the row ends at 704,
    // 26 above the panel's bottom.
    EXPECT_EQ (l.action, juce::Rectangle<int> (728, 658, 200, 46));
    EXPECT_EQ (l.folder, juce::Rectangle<int> (938, 658, 160, 46));
    EXPECT_EQ (l.remove, juce::Rectangle<int> (1108, 658, 86, 46));
    EXPECT_EQ (l.remove.getRight(), 1194);
    EXPECT_EQ (l.progress, juce::Rectangle<int> (166, 488, 534, 40));

    // Without the folder button the remove button keeps to the right edge at full width.
    auto noFolder = Detail::computeLayout (1360, 860, "Reinstalar", false);
    EXPECT_TRUE (noFolder.folder.isEmpty());
    // 1194 - 130 = 1064.
    EXPECT_EQ (noFolder.remove, juce::Rectangle<int> (1064, 658, 130, 46));
}

TEST (DetailLayout, LongActionTextsWidenTheButton)
{
    struct Case
    {
        const char* text;
        int width;
    };

    // The row of buttons is 1194 - 728 = 466 wide, and 466 - 150 = 316 is the wide width. The
    // limit is counted in characters, not bytes: "Instalação já concluíd" has 22 characters in 26
    // bytes, so counting bytes would widen it wrongly.
    const Case cases[] = {
        { "Atualizar para v1.2.3-b", 316 }, // 23 characters: the wide rule, limited by rw - 150
        { "Atualizar para v1.2.3-", 200 },  // 22
        { "Instalação já concluída", 316 }, // 23 code points, more bytes
        { "Instalação já concluíd", 200 },  // 22 code points
    };

    for (auto& c : cases)
        EXPECT_EQ (Detail::computeLayout (1360, 860, utf8 (c.text), false).action.getWidth(), c.width) << c.text;

    // A wide page still caps the panel; a narrow one makes the rule give way to the column.
    EXPECT_EQ (Detail::computeLayout (2400, 1400, "x", false).panel.getWidth(), 1080);

    auto narrow = Detail::computeLayout (400, 400, utf8 ("Atualizar para v10.20.30"), true);
    // The width of the button row, taken from its two outer edges, as the remove button ends where
    // the column does.
    const int rw = narrow.remove.getRight() - narrow.action.getX();
    EXPECT_GE (narrow.action.getWidth(), 0);
    EXPECT_LE (narrow.action.getWidth(), rw);
    EXPECT_GE (narrow.remove.getWidth(), 0);
}

TEST (DetailLayout, TinyPagesStayNonNegative)
{
    // Pages this small leave little or nothing once the fixed padding has been taken off, and a
    // width or height below zero must not come out of that.
    for (auto [w, h] : { std::pair<int, int> { 0, 0 }, { 60, 60 }, { 100, 70 }, { 170, 400 } })
    {
        auto l = Detail::computeLayout (w, h, utf8 ("Atualizar para v10.20.30"), true);

        for (auto r : { l.image, l.text, l.action, l.folder, l.remove, l.progress })
        {
            EXPECT_GE (r.getWidth(), 0) << w << "x" << h;
            EXPECT_GE (r.getHeight(), 0) << w << "x" << h;
        }
    }
}

//==============================================================================
TEST (DetailInfo, RowsForAPlugInAndAnApplication)
{
#if JUCE_WINDOWS
    // juce::File wants an absolute path, which needs a drive letter on Windows.
    const juce::File vst3 ("D:\\ana\\VST3");
#else
    const juce::File vst3 ("/home/ana/.vst3");
#endif

    // The location is the bundle itself, while the folder row further down is expected to show its
    // parent.
    auto plugin = installed (makeProduct ("zelvor-gate", "plugin"), "1.1.0", vst3.getChildFile ("ZelvorGate.vst3").getFullPathName());
    // 1400000 / 1048576 = 1.34, shown as "1,3 MB" with a decimal comma; units of a thousand would
    // have given 1,4.
    plugin.size = 1400000;
    // The notes mix both kinds of line ending. Each must turn into a single space, because the
    // notes take one row.
    plugin.releaseNotes = utf8 ("Novo modo.\nMenos latência.\r\nCorreções.");

    auto rows = detailInfoRows (plugin, vst3);
    ASSERT_EQ (rows.size(), 5u);

    EXPECT_EQ (rows[0].label, utf8 ("Versão instalada"));
    EXPECT_EQ (rows[0].value, "1.1.0");
    EXPECT_EQ (rows[0].colour, th::ok);
    EXPECT_EQ (rows[1].label, utf8 ("Versão mais nova"));
    EXPECT_EQ (rows[1].value, "1.2.0");
    EXPECT_EQ (rows[1].colour, th::warn); // an update is offered
    EXPECT_EQ (rows[2].label, "Tamanho do download");
    EXPECT_EQ (rows[2].value, "1,3 MB");
    EXPECT_EQ (rows[3].label, "Pasta");
    EXPECT_EQ (rows[3].value, vst3.getFullPathName()); // the folder, not the bundle
    EXPECT_EQ (rows[4].label, "Novidades");
    EXPECT_EQ (rows[4].value, utf8 ("Novo modo. Menos latência. Correções."));

    // An application that is neither installed nor published: the two version rows remain with
    // texts in place of numbers, and the rows without data are left out instead of shown empty. No
    // update can be offered, so the second row keeps the normal colour.
    auto app = makeProduct ("zelvor-rack", "app");
    app.latestVersion = {};

    rows = detailInfoRows (app, vst3);
    ASSERT_EQ (rows.size(), 2u); // no size, no folder, no notes
    EXPECT_EQ (rows[0].value, utf8 ("não instalado"));
    EXPECT_EQ (rows[0].colour, th::muted);
    EXPECT_EQ (rows[1].value, utf8 ("indisponível"));
    EXPECT_EQ (rows[1].colour, th::text);

    auto current = installed (makeProduct ("zelvor-rack", "app"), "1.2.0", "/opt/x");
    rows = detailInfoRows (current, vst3);
    EXPECT_EQ (rows[1].colour, th::text); // up to date
}

// A plug-in found only in a machine-wide folder shows that folder, and where a new
// installation goes instead. (Linux's system folders; Windows has none apart from its default.)
#if ! JUCE_WINDOWS
TEST (DetailInfo, APlugInOfTheSystemShowsItsFolderAndWhereAnInstallGoes)
{
    const juce::File vst3 ("/home/ana/.vst3");
    auto plugin = installed (makeProduct ("zelvor-gate", "plugin"), "1.1.0", "/usr/lib/vst3/ZelvorGate.vst3");
    plugin.systemWide = true;

    const auto rows = detailInfoRows (plugin, vst3);
    // Label and value are joined so that one search proves they belong together, without fixing
    // the row's position.
    juce::StringArray shown;

    for (auto& row : rows)
        shown.add (row.label + ": " + row.value);

    EXPECT_TRUE (shown.contains (utf8 ("Pasta: /usr/lib/vst3 (do sistema)"))) << shown.joinIntoString ("\n");
    EXPECT_TRUE (shown.contains (utf8 ("Ao instalar: vai para /home/ana/.vst3 (lida primeiro)"))) << shown.joinIntoString ("\n");
    EXPECT_FALSE (shown.contains ("Pasta: /home/ana/.vst3"));

    // Below the home folder, written from "~" so the row has room for it.
    const auto rowsAtHome = detailInfoRows (plugin, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"));
    EXPECT_TRUE (std::any_of (rowsAtHome.begin(), rowsAtHome.end(), [] (auto& row) { return row.value == utf8 ("vai para ~/.vst3 (lida primeiro)"); }));
}
#endif

TEST (DetailInfo, ProgressStrip)
{
    Job running;
    running.slug = "a";
    // Set before the table is built, because the rows copy this text as what they expect.
    running.status = "Baixando 1 KB de 2 KB";

    struct Case
    {
        bool queued;
        juce::String slug;
        float progress;
        bool shown;
        float bar;
        juce::String text;
    };

    // A progress or bar of -1 means that there is no fraction to show, while 0 is a real one. In
    // the second row the job under way belongs to "a", so "b" must not borrow its 0.5 and gets -1
    // with the waiting text.
    const Case cases[] = {
        { false, "a", 0.5f, false, -1.0f, {} },
        { true, "b", 0.5f, true, -1.0f, utf8 ("Aguardando na fila...") }, // waiting behind another job
        { true, "a", -1.0f, true, -1.0f, running.status },                // running, no fraction yet
        { true, "a", 0.0f, true, 0.0f, running.status },
        { true, "a", 0.45f, true, 0.45f, running.status },
    };

    for (auto& c : cases)
    {
        running.progress = c.progress;
        auto strip = detailProgress (c.queued, running, c.slug);
        EXPECT_EQ (strip.shown, c.shown);
        EXPECT_FLOAT_EQ (strip.bar, c.bar);
        EXPECT_EQ (strip.text, c.text);
    }
}

//==============================================================================
TEST_F (DetailPage, ButtonsFollowTheProductState)
{
    // The folder button's text is compared just where folderShown is true.
    struct Case
    {
        const char* what;
        Product product;
        const char* action;
        bool actionEnabled, folderShown;
        const char* folder;
        bool removeShown;
    };

    auto gate = makeProduct ("zelvor-gate", "plugin");
    auto rack = makeProduct ("zelvor-rack", "app");
    // Without a published version there is nothing to install, so the action is shown but
    // disabled.
    auto unpublished = gate;
    unpublished.latestVersion = {};

    // A bundle in a machine-wide folder: only a known older version is an update.
    auto ofTheSystem = [] (Product p) {
        p.systemWide = true;
        return p;
    };

    // What is installed decides the remove button, what is published decides whether the action
    // can be used, and a known location decides the folder button. So a withdrawn product keeps
    // its folder and remove buttons with the action disabled, and an unknown location takes away
    // the folder button alone. A system bundle of version "?" cannot be called older, which gives
    // an install for this user and not an update.
    const Case cases[] = {
        { "no version", unpublished, "Em breve", false, false, "", false },
        { "published", gate, "Instalar", true, false, "", false },
        { "up to date", installed (gate, "1.2.0", "/v/ZelvorGate.vst3"), "Reinstalar", true, true, "Mostrar na pasta", true },
        { "app up to date", installed (rack, "1.2.0", "/opt/rack"), "Reinstalar", true, true, "Abrir pasta", true },
        { "location unknown", installed (rack, "1.2.0", ""), "Reinstalar", true, false, "", true },
        { "update", installed (gate, "1.1.9", "/v/ZelvorGate.vst3"), "Atualizar para v1.2.0", true, true, "Mostrar na pasta", true },
        { "withdrawn", installed (unpublished, "1.2.0", "/v/G.vst3"), "Reinstalar", false, true, "Mostrar na pasta", true },
        { "system's, version unknown", ofTheSystem (installed (gate, "?", "/usr/lib/vst3/ZelvorGate.vst3")),
          "Instalar para este usuário", true, true, "Mostrar na pasta", true },
        { "system's, older", ofTheSystem (installed (gate, "1.1.9", "/usr/lib/vst3/ZelvorGate.vst3")),
          "Atualizar para v1.2.0", true, true, "Mostrar na pasta", true },
    };

    for (auto& c : cases)
    {
        // The same page serves every case, so each call also has to undo what the one before it
        // left, such as a visible folder button.
        show (c.product);

        EXPECT_TRUE (detail.isVisible()) << c.what;
        EXPECT_TRUE (detail.getActionButton().isVisible()) << c.what;
        EXPECT_EQ (detail.getActionButton().getButtonText(), c.action) << c.what;
        EXPECT_EQ (detail.getActionButton().isEnabled(), c.actionEnabled) << c.what;
        EXPECT_EQ (detail.getFolderButton().isVisible(), c.folderShown) << c.what;
        EXPECT_EQ (detail.getRemoveButton().isVisible(), c.removeShown) << c.what;
        EXPECT_EQ (detail.getRemoveButton().getButtonText(), "Desinstalar") << c.what;

        if (c.folderShown)
        {
            EXPECT_EQ (detail.getFolderButton().getButtonText(), c.folder) << c.what;
        }

        // The buttons sit where the layout for their current text puts them.
        EXPECT_EQ (detail.getActionButton().getBounds(), detail.getLayout().action) << c.what;
        // The right edge is the same with or without the folder button, and it holds for a hidden
        // remove button as well.
        EXPECT_EQ (detail.getRemoveButton().getBounds().getRight(), 1194) << c.what;
    }
}

TEST_F (DetailPage, QueuedAndRunningProductsWait)
{
    // Taken before anything is queued; otherwise the first job could end before the page is looked
    // at.
    HeldWorker held (store, hooks);

    auto first = installed (makeProduct ("zelvor-gate", "plugin"), "1.2.0", "/v/ZelvorGate.vst3");
    auto second = installed (makeProduct ("halo-verb", "plugin"), "1.2.0", "/v/HaloVerb.vst3");
    store.setProducts ({ first, second });

    store.enqueue ("zelvor-gate", JobKind::Install);
    store.enqueue ("halo-verb", JobKind::Install);
    // The worker picks up the job at its own pace. After this wait the loop below covers one
    // running product and one still waiting behind it.
    ASSERT_TRUE (pumpUntil ([this] { return store.currentJob().slug == "zelvor-gate"; }));

    for (auto* slug : { "zelvor-gate", "halo-verb" })
    {
        detail.show (slug);
        EXPECT_EQ (detail.getActionButton().getButtonText(), "Na fila...") << slug;
        EXPECT_FALSE (detail.getActionButton().isEnabled()) << slug;
        EXPECT_TRUE (detail.getFolderButton().isVisible()) << slug;
        EXPECT_FALSE (detail.getRemoveButton().isVisible()) << slug;
    }

    // The page's own action queues through the Store and refreshes at once.
    auto products = store.getProducts();
    // setProducts replaces the list, so the new product is added to a copy of the present one.
    products.push_back (makeProduct ("prisma", "plugin"));
    store.setProducts (products);
    detail.show ("prisma");
    EXPECT_EQ (detail.getActionButton().getButtonText(), "Instalar");
    // Calling onClick directly runs the handler at once, so the next line can check its result.
    // triggerClick would post a message and need pumpUntil.
    detail.getActionButton().onClick();
    EXPECT_TRUE (store.isQueued ("prisma"));
    EXPECT_EQ (detail.getActionButton().getButtonText(), "Na fila...");
}

TEST_F (DetailPage, RemovalAsksFirst)
{
    HeldWorker held (store, hooks);
    show (installed (makeProduct ("zelvor-gate", "plugin"), "1.2.0", "/v/ZelvorGate.vst3"));

    // Builds the question without showing it, so its texts can be read with no dialog open. The
    // answer is then given by calling removalAnswered, with 1 for the first button and 0 for
    // cancelling.
    auto question = detail.removalQuestion ("Zelvor Gate");
    EXPECT_EQ (question.getIconType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (question.getTitle(), "Desinstalar");
    EXPECT_EQ (question.getMessage(), "Remover Zelvor Gate deste computador?");
    ASSERT_EQ (question.getNumButtons(), 2);
    EXPECT_EQ (question.getButtonText (0), "Desinstalar"); // answers 1
    EXPECT_EQ (question.getButtonText (1), "Cancelar");    // answers 0
    EXPECT_EQ (question.getAssociatedComponent(), &detail);

    // Cancelling is tried first, while nothing is queued; after the other answer the slug would be
    // in the queue anyway and prove nothing.
    detail.removalAnswered (0);
    EXPECT_FALSE (store.isQueued ("zelvor-gate"));
    EXPECT_TRUE (detail.getRemoveButton().isVisible());

    detail.removalAnswered (1);
    EXPECT_TRUE (store.isQueued ("zelvor-gate"));
    // The button goes as soon as the job is queued, without waiting for the worker and without a
    // refresh from the test.
    EXPECT_FALSE (detail.getRemoveButton().isVisible());
    ASSERT_TRUE (pumpUntil ([this] { return store.currentJob().slug == "zelvor-gate"; }));
    EXPECT_EQ (store.currentJob().kind, JobKind::Remove);
}

TEST_F (DetailPage, ClosesByTheCrossOrAClickOutsideThePanel)
{
    show (makeProduct ("zelvor-gate", "plugin"));

    EXPECT_EQ (detail.getCloseButton().getButtonText(), utf8 ("✕"));
    detail.getCloseButton().onClick();
    EXPECT_FALSE (detail.isVisible());
    EXPECT_EQ (detail.getSlug(), "zelvor-gate"); // kept while hidden

    // Shows the page again before each click, since the one before may have closed it, and hands
    // the event straight to mouseUp. The panel covers x from 140 to 1219 and y from 130 to 729, so
    // 139 is the first column outside it on the left.
    auto clickAt = [this] (int x, int y) {
        detail.setVisible (true);
        detail.mouseUp (testing_support::mouseAt (detail, { (float) x, (float) y }));
        return detail.isVisible();
    };

    EXPECT_TRUE (clickAt (700, 400));  // inside the panel
    EXPECT_TRUE (clickAt (140, 130));  // its top-left corner is inside
    EXPECT_FALSE (clickAt (139, 400)); // the dimmed strip on the left
    EXPECT_FALSE (clickAt (700, 740)); // just below the panel
}

TEST_F (DetailPage, AProductThatLeavesTheCatalogueLeavesOnlyTheDimmedPage)
{
    show (installed (makeProduct ("zelvor-gate", "plugin"), "1.2.0", "/v/ZelvorGate.vst3"));
    store.setProducts ({});
    // The page still holds the slug; refreshing makes it look the product up again and find none.
    detail.refresh();

    EXPECT_FALSE (detail.getActionButton().isVisible());
    EXPECT_FALSE (detail.getFolderButton().isVisible());
    EXPECT_FALSE (detail.getRemoveButton().isVisible());
    EXPECT_TRUE (detail.getCloseButton().isVisible());

    // The page paints the dim and nothing else: the panel's own colour appears nowhere.
    auto image = detail.createComponentSnapshot (detail.getLocalBounds(), false, 1.0f);
    // Black at alpha 0xa8, about two thirds. The point lies where the panel would be, so a panel
    // painted by mistake would change the pixel.
    EXPECT_EQ (image.getPixelAt (700, 300).getARGB(), 0xa8000000u);

    // The handler can still be called while the button is hidden, so it has to cope with a product
    // that is gone and queue nothing.
    detail.getActionButton().onClick();
    EXPECT_FALSE (store.isBusy());
}

//==============================================================================
TEST_F (DetailPage, TheDescriptionFillsTheFreeHeightAndALongOneScrolls)
{
    // Paints the page and keeps what lies below the description's area: the
    // information rows, which a long text must not be drawn over.
    auto rowsBelow = [this] (const juce::String& description) {
        // The product is the same on each call apart from its description, so a difference between
        // two strips can come from nothing else.
        auto p = makeProduct ("gate", "plugin");
        p.description = description;
        show (p);

        juce::Image image (juce::Image::ARGB, detail.getWidth(), detail.getHeight(), true);
        {
            // The inner scope ends the Graphics object, and with it the drawing, before the pixels
            // are read.
            juce::Graphics g (image);
            detail.paintEntireComponent (g, false);
        }

        const auto area = detail.getDescriptionView().getBounds();
        // The strip starts at the description's lower edge and is 140 px high. A clipped image
        // shares its pixels with the full one, so the copy makes it independent.
        return image.getClippedImage ({ area.getX(), area.getBottom(), area.getWidth(), 140 }).createCopy();
    };

    // Stops at the first pixel that differs. Both strips come from the same page size, so walking
    // over the first one's bounds is enough.
    auto sameImage = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    const auto shortText = utf8 ("Um gate de ruído.");
    const auto longText = juce::String::repeatedString (utf8 ("Detecção à frente do sinal, sem estalos. "), 60);

    // From the narrowest window to a wide one: the free height is the description's,
    // and the info rows still end above the buttons.
    for (auto size : { juce::Point<int> (1040, 680), juce::Point<int> (1360, 860), juce::Point<int> (1920, 1080) })
    {
        detail.setSize (size.x, size.y);
        // Taken again for each size, as the rows move with the layout. This short text gives the
        // picture that the long one has to match.
        const auto expected = rowsBelow (shortText);
        EXPECT_FALSE (detail.isDescriptionScrolling());

        const auto area = detail.getDescriptionView().getBounds();
        const auto layout = detail.getLayout();
        // The description must get at least 250 px on pages 860 or more high, and 130 on the
        // lowest window.
        EXPECT_GE (area.getHeight(), size.y >= 860 ? 250 : 130) << size.toString();
        const auto rows = (int) detailInfoRows (*store.findProduct ("gate"), store.getSettings().getVst3Dir()).size();
        // The rows start 6 px under the description and take 26 px each: three of them need 6 + 78
        // = 84 px, which must fit above the buttons.
        EXPECT_LE (area.getBottom() + 6 + rows * 26, layout.action.getY()) << size.toString();

        const auto drawn = rowsBelow (longText);
        EXPECT_TRUE (detail.isDescriptionScrolling()) << size.toString();
        // Text running past its area would leave marks on the strip, so equal pixels prove that
        // the long description is clipped.
        EXPECT_TRUE (sameImage (drawn, expected)) << size.toString();
    }

    // A long one takes a Tab stop (the keyboard tests scroll it); a short one none.
    EXPECT_TRUE (detail.getDescriptionView().getWantsKeyboardFocus());
    // Comes after the check on the long text, which is still on the page from the last size. This
    // product is given no description, so the change also shows that the Tab stop is taken back.
    show (makeProduct ("curto", "plugin"));
    EXPECT_FALSE (detail.getDescriptionView().getWantsKeyboardFocus());
}

//==============================================================================
TEST (DetailLayout, TheWaysBackGoUnderTheProgressStrip)
{
    const auto l = Detail::computeLayout (1360, 860, "Reinstalar", true);
    // The strip above ends at 488 + 40 = 528, and 8 px further down this area starts. Its height
    // of 168 brings it to 704, level with the buttons on the right.
    EXPECT_EQ (l.restore, juce::Rectangle<int> (166, 536, 534, 168));
    EXPECT_EQ (l.restore.getBottom(), l.action.getBottom());
}

TEST_F (DetailPage, TheWaysBackShowWhatTheBackupKeepsAndWhatIsOffered)
{
    // An empty text in the last two fields means that the button must be hidden; in the other
    // fields it means that the product lacks that value.
    struct Case
    {
        const char* name;
        const char* kind;
        const char* installedVersion; // "" for not installed
        const char* previous;
        const char* latest;
        bool systemWide;
        const char* restoreText;      // "" for no button
        const char* declineText;
    };

    // Restoring needs an installed plug-in outside the system's folders and a kept version, which
    // may be newer than the installed one, as after a restore. Declining asks for an installed
    // product with a newer version on offer, and so appears for the system's plug-in and the
    // application too, where restoring does not.
    const Case cases[] = {
        { "after a restore", "plugin", "1.2.0", "1.3.0", "1.3.0", false, "Restaurar versão anterior (v1.3.0)", "Não oferecer a v1.3.0" },
        { "after an update", "plugin", "1.3.0", "1.2.0", "1.3.0", false, "Restaurar versão anterior (v1.2.0)", "" },
        { "nothing kept", "plugin", "1.3.0", "", "1.3.0", false, "", "" },
        { "not installed", "plugin", "", "1.2.0", "1.3.0", false, "", "" },
        { "the system's", "plugin", "1.2.0", "1.1.0", "1.3.0", true, "", "Não oferecer a v1.3.0" },
        { "an application", "app", "1.2.0", "1.1.0", "1.3.0", false, "", "Não oferecer a v1.3.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProduct ("zelvor-gate", c.kind);
        p.latestVersion = c.latest;

        // Tests the first character, so an empty text skips the call. Going through installed
        // would mark the product as installed, with an empty version.
        if (*c.installedVersion != 0)
            p = installed (p, c.installedVersion, "/v/ZelvorGate.vst3");

        p.previousVersion = c.previous;
        p.systemWide = c.systemWide;
        show (p);

        auto& actions = detail.getRestoreActions();
        EXPECT_EQ (actions.getRestoreButton().isVisible(), *c.restoreText != 0);
        EXPECT_EQ (actions.getDeclineButton().isVisible(), *c.declineText != 0);

        if (*c.restoreText != 0)
        {
            EXPECT_EQ (actions.getRestoreButton().getButtonText(), utf8 (c.restoreText));
        }

        if (*c.declineText != 0)
        {
            EXPECT_EQ (actions.getDeclineButton().getButtonText(), utf8 (c.declineText));
        }

        for (auto* b : { &actions.getRestoreButton(), &actions.getDeclineButton() })
        {
            if (b->isVisible())
            {
                EXPECT_TRUE (detail.getLocalBounds().contains (b->getBounds())) << b->getButtonText();
            }
        }
    }
}

TEST_F (DetailPage, DecliningTheOfferedVersionTakesTheUpdateAway)
{
    // The state after going back: 1.2.0 is installed, while 1.3.0 is both the kept version and the
    // one on offer.
    auto p = installed (makeProduct ("zelvor-gate", "plugin"), "1.2.0", "/v/ZelvorGate.vst3");
    p.latestVersion = "1.3.0";
    p.previousVersion = "1.3.0";
    show (p);
    ASSERT_EQ (detail.getActionButton().getButtonText(), "Atualizar para v1.3.0");

    detail.getRestoreActions().getDeclineButton().triggerClick();
    // triggerClick goes through the message loop, so the effect has to be waited for. The product
    // is looked up again on each turn instead of holding on to a pointer into the list.
    ASSERT_TRUE (pumpUntil ([this] { return ! store.findProduct ("zelvor-gate")->hasUpdate(); }));
    detail.refresh();

    EXPECT_EQ (detail.getActionButton().getButtonText(), "Reinstalar");
    EXPECT_FALSE (detail.getRestoreActions().getDeclineButton().isVisible());
    // Declining affects the offer and not the backup, so 1.3.0 can still be restored although it
    // is no longer offered as an update.
    EXPECT_TRUE (detail.getRestoreActions().getRestoreButton().isVisible());
}

TEST_F (DetailPage, TheButtonsQueueARestoreOfTheBackupOrOfACopy)
{
    // Holds the restore job, so that its kind and its copy can be read while it is the current
    // one.
    HeldWorker held (store, hooks);

    auto p = installed (makeProduct ("zelvor-gate", "plugin"), "1.3.0", "/v/ZelvorGate.vst3");
    p.previousVersion = "1.2.0";
    p.preservedCopies = { "ZelvorGate.vst3.preservado-20261203-142205", "ZelvorGate.vst3.preservado-20261101-090000",
                          "ZelvorGate.vst3.preservado-20261001-090000", "ZelvorGate.vst3.preservado-20260901-090000" };
    show (p);

    auto& actions = detail.getRestoreActions();
    // An ASSERT, because the calls to getCopyButton below depend on the buttons being there.
    ASSERT_EQ (actions.getNumCopyButtons(), RestoreActions::mostCopies);
    // The button's text comes from the stamp at the end of the copy's name, with the day first and
    // the seconds dropped: 142205 becomes 14:22.
    EXPECT_EQ (actions.getCopyButton (0).getButtonText(), utf8 ("Restaurar cópia de 03/12/2026 14:22"));

    for (int i = 0; i < actions.getNumCopyButtons(); ++i)
    {
        EXPECT_TRUE (actions.getCopyButton (i).isVisible());
        EXPECT_TRUE (detail.getLocalBounds().contains (actions.getCopyButton (i).getBounds()));
    }

    actions.getCopyButton (0).triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return store.currentJob().slug == "zelvor-gate"; }));
    EXPECT_EQ (store.currentJob().kind, JobKind::Restore);
    // The job carries the copy's full name, which tells it apart from the other copies and from a
    // restore of the backup.
    EXPECT_EQ (store.currentJob().preservedCopy, "ZelvorGate.vst3.preservado-20261203-142205");

    // While its job runs the page offers nothing more.
    detail.refresh();
    EXPECT_FALSE (actions.getRestoreButton().isVisible());
    // The copy buttons are gone from the count and not merely hidden, so an index used above is no
    // longer valid here.
    EXPECT_EQ (actions.getNumCopyButtons(), 0);
    held.release();
}
