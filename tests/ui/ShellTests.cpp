/*
 * Drives the main shell without a window and checks its navigation, filters, search, header,
 * banner, status strip and painted text. Each test builds a Fixture, changes the Store behind the
 * shell, calls refresh or storeChanged, and reads back bounds, visibility or the slugs in the
 * grid. Most expected positions follow from a window of 1360 by 860 with a sidebar 250 wide. Tests
 * that need a running job hold the Store's worker so that the job stays current while they look.
 * The last tests paint into an image through a renderer that records the characters drawn.
 */
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "store/Store.h"
#include "store/Text.h"
#include "ui/Shell.h"

#include <gtest/gtest.h>

#include <map>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    // The display name comes from the slug, "gate" giving "Produto gate", and later tests search
    // and look for it in that form. The product is not marked as installed.
    Product make (const char* slug, const char* kind, const juce::String& category, const char* latest = "1.0.0")
    {
        Product p;
        p.slug = slug;
        p.name = juce::String ("Produto ") + slug;
        p.kind = kind;
        p.category = category;
        p.bundle = slug;
        p.latestVersion = latest;
        return p;
    }

    // Works on its own copy, so it can wrap make directly. Whether the result counts as an update
    // depends on how the version given here compares with latestVersion.
    Product installed (Product p, const char* version)
    {
        p.installed = true;
        p.installedVersion = version;
        return p;
    }

    // The slugs in the order the grid holds them, so comparisons check order as well as content.
    juce::StringArray listed (Shell& shell)
    {
        return shell.getGrid().getSlugs();
    }

    // Hands the press to the shell itself, in its coordinates. Children on top of the point are
    // bypassed, so this tests the shell's own rows and link only.
    void press (Shell& shell, int x, int y)
    {
        shell.mouseDown (testing_support::mouseAt (shell, { (float) x, (float) y }));
    }

    /** A store with a shell of the usual window size. */
    struct Fixture
    {
        // The member order is needed: the Store's options are built with hooks, so hooks must
        // exist first, and the shell refers to the Store and so must be destroyed before it.
        ScopedTestHome home;
        testing_support::StepHooks hooks;
        Store store;
        std::unique_ptr<Shell> shell;

        // The short name keeps the account button at its smallest width, on which the header
        // numbers below depend. Size comes before refresh, so the first layout already has the
        // final window.
        explicit Fixture (std::vector<Product> products = {}, Store::Options options = {})
            : store (hooks.withHook (std::move (options)))
        {
            store.getSession().setName ("Ana");
            store.setProducts (std::move (products));
            shell = std::make_unique<Shell> (store);
            shell->setSize (1360, 860);
            shell->refresh();
        }
    };

    // Five products chosen so that every filter gives a different list. Three are installed, and
    // two of those count as updates: gate, with 1.2.0 against 1.3.0, and rack, whose installed
    // version "?" is not a version at all. The empty category of studio must not produce a row.
    std::vector<Product> sample()
    {
        return {
            installed (make ("gate", "plugin", utf8 ("Dinâmica"), "1.3.0"), "1.2.0"), // update
            installed (make ("verb", "plugin", "Reverb", "1.4.2"), "1.4.2"),
            make ("synth", "plugin", utf8 ("Síntese")),
            installed (make ("rack", "app", "Host", "2.1.0"), "?"), // update
            make ("studio", "app", "", ""),
        };
    }
}

TEST (Shell, NavEntriesCountFromTheStore)
{
    Fixture f (sample());
    auto entries = f.shell->navEntries();

    struct Row
    {
        const char* label;
        int filter;
        int icon;
        int count;
    };
    // Plugins and applications add up to the total, 3 + 2 = 5, while the installed and the updates
    // cut across both.
    const Row expected[] = {
        { "Todos os produtos", Shell::all, 0, 5 },
        { "Plugins", Shell::plugins, 1, 3 },
        { "Aplicativos", Shell::apps, 2, 2 },
        { "Instalados", Shell::installedOnly, 3, 3 },
        { "Atualizações", Shell::updates, 4, 2 },
    };

    // Five fixed rows and three categories, those of gate, verb and synth. Host belongs to an
    // application and gets no row.
    ASSERT_EQ (entries.size(), 8u);

    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (entries[i].label, juce::String::fromUTF8 (expected[i].label));
        EXPECT_EQ (entries[i].filter, expected[i].filter);
        EXPECT_EQ (entries[i].icon, expected[i].icon);
        EXPECT_EQ (entries[i].count, expected[i].count) << expected[i].label;
        EXPECT_TRUE (entries[i].category.isEmpty());
    }

    // Category rows carry their name twice, as label and as the value to filter by, and -1 in
    // place of a count.
    for (size_t i = 5; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].filter, Shell::inCategory);
        EXPECT_EQ (entries[i].category, entries[i].label);
        EXPECT_EQ (entries[i].count, -1);
    }

    // Counted on every call: a change in the Store shows at once, without a refresh.
    testing_support::editProducts (f.store, [] (std::vector<Product>& products) {
        products[2].installed = true;
        products[2].installedVersion = "0.9";
    });
    // synth joins the three installed, and its 0.9 against 1.0.0 makes it the third update.
    EXPECT_EQ (f.shell->navEntries()[3].count, 4);
    EXPECT_EQ (f.shell->navEntries()[4].count, 3);

    // Only "plugin" exactly is a plug-in.
    testing_support::editProducts (f.store, [] (std::vector<Product>& products) { products.push_back (make ("odd", "Plugin", "X")); });
    // The comparison minds case, so "Plugin" leaves the plug-ins at 3 and falls to the
    // applications, which go from 2 to 3.
    EXPECT_EQ (f.shell->navEntries()[1].count, 3);
    EXPECT_EQ (f.shell->navEntries()[2].count, 3);
}

// Eight products give five categories: "reverb" appears twice but is listed once, the empty one is
// skipped, and the application's does not count. "reverb" and "Reverb" sort side by side yet
// remain two rows.
TEST (Shell, CategoriesAreSortedIgnoringCaseAndKeptApartByCase)
{
    Fixture f ({ make ("a", "plugin", "reverb"), make ("b", "plugin", utf8 ("Dinâmica")), make ("c", "plugin", "Reverb"),
                 make ("d", "plugin", ""), make ("e", "plugin", "reverb"), make ("f", "app", "Aaa apps"),
                 make ("g", "plugin", "abc"), make ("h", "plugin", "Zeta") });

    // The second place is a blank to be filled on the next line, where the accented name can go
    // through utf8.
    juce::StringArray expected ({ "abc", "", "reverb", "Reverb", "Zeta" });
    expected.set (1, utf8 ("Dinâmica"));
    EXPECT_EQ (f.shell->getCategories(), expected);

    auto entries = f.shell->navEntries();
    // Five fixed rows before the five categories, so the first category is entry 5 and the last is
    // entry 9.
    ASSERT_EQ (entries.size(), 10u);
    EXPECT_EQ (entries[5].label, "abc");
    EXPECT_EQ (entries[9].label, "Zeta");
}

TEST (Shell, FiltersListTheMatchingProductsInStoreOrder)
{
    Fixture f (sample());
    auto& shell = *f.shell;

    struct Case
    {
        int filter;
        const char* category;
        juce::StringArray slugs;
    };
    // The category is given only with inCategory; the other filters are passed an empty one. The
    // slugs keep the order of sample(), whatever the filter.
    const Case cases[] = {
        { Shell::all, "", { "gate", "verb", "synth", "rack", "studio" } },
        { Shell::plugins, "", { "gate", "verb", "synth" } },
        { Shell::apps, "", { "rack", "studio" } },
        { Shell::installedOnly, "", { "gate", "verb", "rack" } },
        { Shell::updates, "", { "gate", "rack" } },
        { Shell::inCategory, "Reverb", { "verb" } },
        { Shell::inCategory, "reverb", {} }, // exact comparison
        { Shell::inCategory, "Host", {} },   // applications have no category rows
    };

    for (auto& c : cases)
    {
        // setFilter lists the products at once, so the grid is read without a refresh in between.
        shell.setFilter (c.filter, c.category);
        EXPECT_EQ (listed (shell), c.slugs) << c.filter << " " << c.category;
    }

    // The filter survives a refresh.
    shell.setFilter (Shell::apps);
    shell.refresh();
    EXPECT_EQ (listed (shell), juce::StringArray ({ "rack", "studio" }));
}

// One product is given a distinct text in each searched field, so a hit shows which field was
// looked at. Case, accents and blanks at the ends of the query make no difference.
TEST (Shell, SearchMatchesNameTaglineCategoryAndDescription)
{
    auto products = sample();
    products[0].name = "Zelvor Gate";
    products[1].tagline = "Salas e placas";
    products[2].description = utf8 ("Três osciladores para REVERB-like pads, à la Dvořák");
    products[3].name = utf8 ("Estação");

    Fixture f (products);
    auto& shell = *f.shell;
    auto& search = shell.getSearchBox();

    struct Case
    {
        juce::String query;
        juce::StringArray slugs;
    };
    // The query is matched as a single piece of text. "produto studio" is found inside "Produto
    // studio", but the same words the other way round are found nowhere. A query of blanks alone
    // counts as no search and lists everything.
    const Case cases[] = {
        { "  REVERB  ", { "verb", "synth" } }, // category of one, description of the other
        { "zelvor gate", { "gate" } },
        { "salas", { "verb" } },
        { utf8 ("Dinâmica"), { "gate" } },
        { "dinamica", { "gate" } }, // accents folded on both sides
        { utf8 ("DINÂMICA"), { "gate" } },
        { "estacao", { "rack" } },
        { utf8 ("estação"), { "rack" } },
        { utf8 ("dvořák"), { "synth" } }, // Latin Extended letters too
        { "DVORAK", { "synth" } },
        { "produto studio", { "studio" } }, // one substring, spaces included
        { "studio produto", {} },           // no word splitting
        { "   ", { "gate", "verb", "synth", "rack", "studio" } },
    };

    for (auto& c : cases)
    {
        // The false keeps the box from announcing the change, so applyFilter has to be called by
        // hand. That also makes the result immediate.
        search.setText (c.query, false);
        shell.applyFilter();
        EXPECT_EQ (listed (shell), c.slugs) << c.query;
    }

    // Search and filter together; Escape empties the box and lists the filter again.
    shell.setFilter (Shell::plugins);
    // "reverb" meets the category of verb and the description of synth, and both are plug-ins, so
    // the filter removes neither.
    search.setText ("reverb", false);
    shell.applyFilter();
    EXPECT_EQ (listed (shell), juce::StringArray ({ "verb", "synth" }));

    // Only the search is dropped. The plug-in filter set above still holds, so the applications
    // stay out of the list afterwards.
    search.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return search.getText().isEmpty(); }));
    EXPECT_EQ (listed (shell), juce::StringArray ({ "gate", "verb", "synth" }));
}

TEST (Shell, AccountButtonText)
{
    struct Case
    {
        const char* name;
        const char* email;
        const char* expected;
    };
    // The name wins whenever there is one. Otherwise the text before the first @ is used, so
    // "a@b@c" gives "a", an address without @ is shown whole, and one that starts with @ gives an
    // empty label.
    const Case cases[] = {
        { "Ana Souza", "ana@x.com", "Ana Souza" },
        { "", "ana@x.com", "ana" },
        { "", "a@b@c", "a" },
        { "", "semarroba", "semarroba" },
        { "", "@x.com", "" },
        { "", "", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (Shell::accountLabel (c.name, c.email), juce::String (c.expected)) << c.name << " " << c.email;

    // The fixture signs in as Ana, so the name is cleared first to make the button fall back on
    // the e-mail.
    Fixture f;
    f.store.getSession().setName ({});
    f.store.getSession().setEmail ("bia@zelvor.com");
    f.shell->refresh();
    EXPECT_EQ (f.shell->getAccountButton().getButtonText(), "bia");
}

// Item 1 opens the settings and item 2 signs out. Any other id must change nothing, 0 included,
// which is what a JUCE menu returns when it is dismissed without a choice.
TEST (Shell, AccountMenuItems)
{
    Fixture f (sample(), testing_support::withoutSaving());
    // Without a token there would be no session, and the checks on isSignedIn would say nothing.
    f.store.getSession().setToken ("t");
    f.store.getSettings().setVst3Dir (f.home.root().getChildFile ("no such folder"));

    for (auto id : { 0, 3, 99 })
    {
        f.shell->accountMenuChosen (id);
        EXPECT_FALSE (f.shell->getSettingsPanel().isVisible()) << id;
        EXPECT_TRUE (f.store.getSession().isSignedIn()) << id;
    }

    f.shell->accountMenuChosen (1);
    EXPECT_TRUE (f.shell->getSettingsPanel().isVisible());

    f.shell->accountMenuChosen (2);
    EXPECT_FALSE (f.store.getSession().isSignedIn());
}

TEST (Shell, HeaderButtonsArePlacedFromTheRight)
{
    Fixture f (sample());
    auto& shell = *f.shell;

    // 1360 wide: content column from x 284, 1042 wide, ending at 1326.
    EXPECT_EQ (shell.getAccountButton().getBounds(), juce::Rectangle<int> (1216, 24, 110, 40));
    EXPECT_EQ (shell.getRefreshButton().getBounds(), juce::Rectangle<int> (1066, 24, 140, 40));
    ASSERT_TRUE (shell.getUpdateAllButton().isVisible());
    EXPECT_EQ (shell.getUpdateAllButton().getButtonText(), "Atualizar 2 produtos");
    EXPECT_EQ (shell.getUpdateAllButton().getBounds(), juce::Rectangle<int> (856, 24, 200, 40));
    EXPECT_EQ (shell.getSearchBox().getBounds(), juce::Rectangle<int> (544, 24, 302, 40));
    EXPECT_EQ (shell.getTitleArea(), juce::Rectangle<int> (284, 16, 250, 36));
    EXPECT_EQ (shell.getSettingsArea(), juce::Rectangle<int> (14, 784, 222, 38));
    EXPECT_TRUE (shell.getBannerArea().isEmpty());
    EXPECT_TRUE (shell.getStatusArea().isEmpty());
    // With no banner and no strip the list runs from 96 to the bottom, 860 - 96 = 764. It is 20 px
    // wider than the content column.
    EXPECT_EQ (shell.getViewport().getBounds(), juce::Rectangle<int> (284, 96, 1062, 764));

    // One update: the singular text.
    testing_support::editProducts (f.store, [] (std::vector<Product>& products) { products[3].installedVersion = "2.1.0"; });
    shell.refresh();
    EXPECT_EQ (shell.getUpdateAllButton().getButtonText(), "Atualizar 1 produto");

    // None: the button goes and the search box moves right into its place.
    testing_support::editProducts (f.store, [] (std::vector<Product>& products) { products[0].installedVersion = "1.3.0"; });
    shell.refresh();
    EXPECT_FALSE (shell.getUpdateAllButton().isVisible());
    // The box may now end at 1056, and the space would allow more than 380, but that is its
    // widest. The title takes the rest, 676 - 10 - 284 = 382.
    EXPECT_EQ (shell.getSearchBox().getBounds(), juce::Rectangle<int> (676, 24, 380, 40));
    EXPECT_EQ (shell.getTitleArea(), juce::Rectangle<int> (284, 16, 382, 36));

    // A long name widens the account button up to 220.
    f.store.getSession().setName (juce::String::repeatedString ("Nome ", 20));
    shell.refresh();
    // The right edge stays at 1326 and the button grows leftwards, so x is 1326 - 220 = 1106
    // however long the name is.
    EXPECT_EQ (shell.getAccountButton().getBounds(), juce::Rectangle<int> (1106, 24, 220, 40));
}

// Narrower windows are paid for by the button texts, not by the title or the search box. The
// update and refresh buttons turn compact between 1440 and 1200, and both stay so down to 1040.
TEST (Shell, HeaderAtRealWidthsKeepsTitleAndSearchBox)
{
    Fixture f (sample());
    auto& shell = *f.shell;
    f.store.getSession().setName ("Nova Pessoa de Teste");
    shell.refresh();
    ASSERT_TRUE (shell.getUpdateAllButton().isVisible());

    // Which buttons give up their text, from the widest window to the narrowest one allowed.
    struct Case
    {
        int width;
        bool compactUpdate, compactRefresh;
    };
    const Case cases[] = {
        { 1920, false, false },
        { 1600, false, false },
        { 1440, false, false },
        { 1200, true, true },
        { 1140, true, true },
        { 1040, true, true },
    };

    for (auto& c : cases)
    {
        shell.setSize (c.width, 900);
        const auto search = shell.getSearchBox().getBounds();
        const auto update = shell.getUpdateAllButton().getBounds();
        const auto refresh = shell.getRefreshButton().getBounds();
        const auto account = shell.getAccountButton().getBounds();

        EXPECT_EQ (shell.getUpdateAllButton().isCompact(), c.compactUpdate) << c.width;
        EXPECT_EQ (shell.getRefreshButton().isCompact(), c.compactRefresh) << c.width;
        // The text a compact button no longer shows moves to its tooltip. A whole button has none,
        // since it would only repeat the label.
        EXPECT_EQ (shell.getUpdateAllButton().getTooltip(),
                   c.compactUpdate ? juce::String ("Atualizar 2 produtos") : juce::String())
            << c.width;

        EXPECT_GE (search.getWidth(), Shell::searchMinimumWidth()) << c.width;
        EXPECT_GE (shell.getTitleArea().getWidth(), 250) << c.width;

        // Left to right, without overlaps, ending at the header's right edge.
        EXPECT_LE (shell.getTitleArea().getRight() + 10, search.getX()) << c.width;
        EXPECT_LE (search.getRight() + 10, update.getX()) << c.width;
        EXPECT_LE (update.getRight() + 10, refresh.getX()) << c.width;
        EXPECT_LE (refresh.getRight() + 10, account.getX()) << c.width;
        // The same 34 px of right margin as in the reference window, where 1360 - 34 = 1326.
        EXPECT_EQ (account.getRight(), c.width - 34) << c.width;
        EXPECT_GE (account.getWidth(), 110) << c.width;
    }

    // The reference size keeps its numbers: the three buttons whole, the search box 292 wide.
    shell.setSize (1440, 900);
    EXPECT_EQ (shell.getUpdateAllButton().getWidth(), 200);
    EXPECT_EQ (shell.getRefreshButton().getWidth(), 140);
    // The content column is 1440 - 318 = 1122 wide. Taken off are the account button and its gap
    // of 10, then 150 for refresh, 210 for update and 260 for the title, each with its gap. An
    // account button of 200 leaves 492 - 200 = 292, and the box never passes 380.
    EXPECT_EQ (shell.getSearchBox().getWidth(), juce::jmin (380, 1122 - shell.getAccountButton().getWidth() - 10 - 150 - 210 - 260));

    // Far narrower than any window gets: things shrink, nothing goes negative.
    for (auto size : { juce::Point<int> (818, 600), juce::Point<int> (400, 300), juce::Point<int> (0, 0) })
    {
        // The sidebar and margins alone use 318 px, so 400 leaves a column of 82 and 0 would leave
        // a negative one if the widths were not held at 0.
        shell.setSize (size.x, size.y);

        // The casts give the braced list one element type, as the four children belong to
        // different classes.
        for (juce::Component* c : { (juce::Component*) &shell.getSearchBox(), (juce::Component*) &shell.getAccountButton(),
                                    (juce::Component*) &shell.getRefreshButton(), (juce::Component*) &shell.getUpdateAllButton() })
            EXPECT_GE (c->getWidth(), 0) << size.x;

        EXPECT_GE (shell.getTitleArea().getWidth(), 0) << size.x;
    }
}

TEST (Shell, BannerForOfflineOrANewClientVersion)
{
    Fixture f (sample());
    auto& shell = *f.shell;

    testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.appUpdateVersion = "1.1.0"; });
    shell.refresh();
    // The banner takes the top of the list's place, 96 to 142. The list starts 16 px below it at
    // 158 and loses 62 px, 764 - 62 = 702.
    EXPECT_EQ (shell.getBannerArea(), juce::Rectangle<int> (284, 96, 1042, 46));
    EXPECT_TRUE (shell.getAppUpdateButton().isVisible());
    // The button ends 10 px inside the banner's right edge, 1326 - 10 = 1316, and is centred in
    // its height: (46 - 32) / 2 = 7 below 96.
    EXPECT_EQ (shell.getAppUpdateButton().getBounds(), juce::Rectangle<int> (1166, 103, 150, 32));
    EXPECT_EQ (shell.getViewport().getBounds(), juce::Rectangle<int> (284, 158, 1062, 702));

    // Offline wins: the red banner, and no update button.
    testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.offline = true; });
    shell.refresh();
    EXPECT_EQ (shell.getBannerArea(), juce::Rectangle<int> (284, 96, 1042, 46));
    EXPECT_FALSE (shell.getAppUpdateButton().isVisible());

    // Both reasons have to be cleared, since either one alone would keep the banner up.
    testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.offline = false; });
    testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.appUpdateVersion = {}; });
    shell.refresh();
    EXPECT_TRUE (shell.getBannerArea().isEmpty());
    EXPECT_FALSE (shell.getAppUpdateButton().isVisible());
    EXPECT_EQ (shell.getViewport().getY(), 96);
}

TEST (Shell, ACopyThatCannotUpdateItselfShowsHowInsteadOfTheButton)
{
    // Packaged, and no pkexec to ask for the password.
    InstallFacts facts { true, false, false };
    Store::Options options;
    // The facts are captured by reference, so a change to the local below is what the Store gets
    // the next time it asks. They are declared before the fixture and therefore outlive it.
    options.installFacts = [&facts] { return facts; };
    Fixture f (sample(), options);
    auto& shell = *f.shell;

    testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.appUpdateVersion = "1.1.0"; });
    shell.refresh();

    EXPECT_EQ (shell.getBannerArea(), juce::Rectangle<int> (284, 96, 1042, 46));
    // The banner keeps its full size, and only the button is left out.
    EXPECT_FALSE (shell.getAppUpdateButton().isVisible());
    EXPECT_TRUE (f.store.getUpdateInstructions().contains (systemText::updatePackageByHand ("1.1.0")))
        << f.store.getUpdateInstructions();

    // A copy that can take the update keeps the button.
    facts = { true, true, false };
    shell.refresh();
    EXPECT_TRUE (shell.getAppUpdateButton().isVisible());
}

TEST (Shell, StatusStripWhileJobsRun)
{
    Fixture f (sample());
    auto& shell = *f.shell;

    // Keeps the worker from finishing the job, so that the strip can be measured while it is up.
    // Without this the install could be over before the checks run.
    testing_support::HeldWorker held (f.store, f.hooks, testing_support::HeldWorker::Mode::releaseEachJob);

    f.store.enqueue ("synth", JobKind::Install);
    // The job is picked up by the worker at some later moment, so the test waits until it is the
    // current one before it lays out the shell.
    ASSERT_TRUE (pumpUntil ([&] { return f.store.currentJob().slug == "synth"; }));
    shell.refresh();

    // The strip starts at the sidebar's edge, x 250, and reaches the right and bottom edges of the
    // window: 250 + 1110 = 1360 and 794 + 66 = 860. The list gives up the same 66 px, 764 - 66 =
    // 698.
    EXPECT_EQ (shell.getStatusArea(), juce::Rectangle<int> (250, 794, 1110, 66));
    EXPECT_FALSE (shell.getCancelQueueButton().isVisible()) << "nothing waits behind the running job";
    EXPECT_EQ (shell.getViewport().getBounds(), juce::Rectangle<int> (284, 96, 1062, 698));

    // The worker is still held in the first job, so this one has to wait, and a waiting job is
    // what brings up the cancel button.
    f.store.enqueue ("studio", JobKind::Remove);
    shell.refresh();
    EXPECT_TRUE (shell.getCancelQueueButton().isVisible());
    // Centred in the strip's 66 px: 19 above and below.
    EXPECT_EQ (shell.getCancelQueueButton().getBounds(), juce::Rectangle<int> (1196, 813, 140, 28));

    // Cancelled while the worker is still held, so the removal is called off before its turn can
    // come.
    f.store.cancelQueue();
    held.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! f.store.isBusy(); }));
    shell.refresh();
    EXPECT_TRUE (shell.getStatusArea().isEmpty());
    EXPECT_EQ (shell.getViewport().getHeight(), 764);
}

// A job's notifications redraw what the job touches; only a change of the list builds the list again.
TEST (Shell, JobNotificationsLeaveTheListAlone)
{
    // The shell is told of changes by hand, through storeChanged with chosen flags. That way each
    // kind of notification can be tried alone.
    Fixture f (sample());
    auto& shell = *f.shell;
    testing_support::HeldWorker held (f.store, f.hooks);

    f.store.enqueue ("synth", JobKind::Install);
    ASSERT_TRUE (pumpUntil ([&] { return f.store.currentJob().slug == "synth"; }));
    EXPECT_NE (f.store.takeChanges() & Store::jobChanged, 0u);

    // not announced yet
    testing_support::editProducts (f.store, [] (std::vector<Product>& products) { products.push_back (make ("later", "plugin", "Reverb")); });
    // The Store already holds six products here, but the flag speaks only of the job. The grid
    // must keep its five, while the strip and the card of the running job change.
    shell.storeChanged (Store::jobChanged);

    EXPECT_EQ (listed (shell), juce::StringArray ({ "gate", "verb", "synth", "rack", "studio" }));
    EXPECT_FALSE (shell.getStatusArea().isEmpty()) << "the strip comes with the job";
    // The card is found by slug and its button must show the running text for an install, so the
    // card was redrawn in place and not through a new list.
    EXPECT_EQ (shell.getGrid().cardFor ("synth")->getActionButton().getButtonText(), ProductCard::runningText (JobKind::Install));

    // With listChanged among the flags the grid is built again, and the product added above
    // finally appears.
    shell.storeChanged (Store::listChanged | Store::jobChanged);
    EXPECT_TRUE (listed (shell).contains ("later"));

    held.release();
}

TEST (Shell, SidebarRowsAndPresses)
{
    std::vector<Product> products = sample();

    // Enough categories to reach under the settings link.
    for (int i = 0; i < 11; ++i)
        products.push_back (make (("c" + juce::String (i)).toRawUTF8(), "plugin", "Cat " + juce::String (i).paddedLeft ('0', 2)));

    Fixture f (products);
    auto& shell = *f.shell;
    // The eleven added categories join the three of sample(). The press tests below rely on these
    // numbers, so the test stops here if they differ.
    ASSERT_EQ (shell.navEntries().size(), 5u + 14u);

    struct Hit
    {
        int x, y, row;
    };
    // Rows are 38 high at a step of 42, from y 96, and cover x 14 to 235. Row 0 ends at 133, 134
    // to 137 is a gap, and row 1 starts at 138. The categories start again at 350 after a larger
    // gap, so row 6 is at 350 + 42 = 392. The points sit on the edges to catch an error of one
    // pixel.
    const Hit hits[] = {
        { 14, 96, 0 },
        { 235, 133, 0 },
        { 236, 100, -1 },
        { 13, 100, -1 },
        { 100, 134, -1 },
        { 100, 138, 1 },
        { 100, 301, 4 },
        { 100, 302, -1 },
        { 100, 349, -1 },
        { 100, 350, 5 },
        { 100, 392, 6 },
    };

    for (auto& h : hits)
        EXPECT_EQ (shell.rowAt ({ h.x, h.y }), h.row) << h.x << "," << h.y;

    // Row 4 is 96 + 4 × 42 = 264. Row 5 would be 306 by the same step, but the categories have
    // their own start at 350.
    EXPECT_EQ (Shell::rowBounds (4), juce::Rectangle<int> (14, 264, 222, 38));
    EXPECT_EQ (Shell::rowBounds (5), juce::Rectangle<int> (14, 350, 222, 38));

    // A press on a category row selects it and lists it from the top.
    shell.getViewport().setViewPosition (0, 400);
    // y 360 lies in the first category row, 350 to 387. The list was scrolled beforehand, so a
    // position of 0 afterwards is the work of the press.
    press (shell, 100, 360);
    EXPECT_EQ (shell.getFilter(), Shell::inCategory);
    EXPECT_EQ (shell.getFilterCategory(), shell.navEntries()[5].category);
    EXPECT_EQ (shell.getViewport().getViewPosition(), juce::Point<int> (0, 0));

    // Back to everything while scrolled down: the same list, from the top again.
    press (shell, 100, 100);
    shell.getViewport().setViewPosition (0, 400);
    // The position is limited by the height of the list, so this makes sure that it really is
    // scrolled down. Otherwise the check for 0 below would pass without proving anything.
    ASSERT_GT (shell.getViewport().getViewPositionY(), 0);
    press (shell, 100, 100);
    EXPECT_EQ (shell.getFilter(), Shell::all);
    EXPECT_TRUE (shell.getFilterCategory().isEmpty());
    EXPECT_EQ (shell.getViewport().getViewPosition(), juce::Point<int> (0, 0));

    // The categories scroll in their own view, which ends above the settings link
    // (784 to 822): row 15 would lie at 770 but is not drawn there, and the link stays
    // free. Scrolled to the end, the last rows come into view.
    auto& view = shell.getCategoryView();
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 350, 249, 426));
    // 790 is inside the settings link, which is not a row. 780 is below the category view, which
    // ends at 350 + 426 = 776.
    EXPECT_EQ (shell.rowAt ({ 100, 790 }), -1);
    EXPECT_EQ (shell.rowAt ({ 100, 780 }), -1);

    // Far past the end on purpose: the view stops at its last possible position.
    view.setViewPosition (0, 10000);
    const auto scrolled = view.getViewPositionY();
    // Fourteen rows at a step of 42, less the gap of 4 after the last, are 584 px high. Less the
    // 426 visible, that leaves 158 to scroll.
    EXPECT_EQ (scrolled, 42 * 14 - 4 - 426);
    // Scrolled by 158, the last row lies at 350 + 13 × 42 - 158 = 738 and ends with the view at
    // 776. The row above it ends at 734, so 737 falls in the gap.
    EXPECT_EQ (shell.rowAt ({ 100, 765 }), 5 + 13) << "the last category, at the bottom of the view";
    EXPECT_EQ (shell.rowAt ({ 100, 737 }), -1) << "between the last two";

    shell.getViewport().setViewPosition (0, 400);
    press (shell, 100, 765);
    // The press must take the scroll position into account, just as rowAt does: entry 18 is the
    // last of the 19.
    EXPECT_EQ (shell.getFilterCategory(), shell.navEntries()[18].category);
    EXPECT_EQ (shell.getViewport().getViewPosition(), juce::Point<int> (0, 0));

    press (shell, 100, 790);
    EXPECT_TRUE (shell.getSettingsPanel().isVisible());
    // Closed again so that the second press on the link, at the end of the test, has something to
    // prove.
    shell.getSettingsPanel().setVisible (false);
    view.setViewPosition (0, 0);

    // With fewer rows nothing scrolls, and the link is as free.
    f.store.setProducts (sample());
    shell.refresh();
    // Three categories need 3 × 42 - 4 = 122 px, well within the 426 of the view.
    EXPECT_LE (shell.getCategoryView().getViewedComponent()->getHeight(), shell.getCategoryView().getHeight());
    press (shell, 100, 800);
    EXPECT_TRUE (shell.getSettingsPanel().isVisible());
}

namespace
{
    /** Paints like the software renderer and writes down the characters of the glyphs
        it draws, in order (a blank draws no glyph, so none is written). */
    class TextRecorder : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        // The renderer is given glyph numbers, not characters, so the number is looked up in the
        // table of the current font. One that is not in the table is written as "?", which makes
        // an expected text fail instead of silently losing a letter. The base class then draws the
        // glyph as usual.
        void drawGlyph (int glyph, const juce::AffineTransform& transform) override
        {
            auto& characters = glyphsOf (getFont());
            const auto found = characters.find (glyph);
            drawn << (found != characters.end() ? juce::String::charToString (found->second) : juce::String ("?"));
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, transform);
        }

        juce::String drawn;

    private:
        // Builds the table from glyph to character once for each typeface, on first use, by laying
        // out a fixed alphabet. Letters a new test expects must be in that alphabet, or they are
        // recorded as "?". Without a typeface the table stays empty.
        std::map<int, juce::juce_wchar>& glyphsOf (const juce::Font& font)
        {
            auto face = font.getTypefacePtr();
            auto& characters = byTypeface[face.get()];

            if (characters.empty() && face != nullptr)
            {
                const auto alphabet = juce::String::fromUTF8 (
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?()-/+%\"'"
                    "áàâãéêíóôõúçÁÀÂÃÉÊÍÓÔÕÚÇ“”•…");
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                face->getGlyphPositions (alphabet, glyphs, offsets);

                // Pairs glyphs and characters by position, which relies on the typeface giving one
                // glyph per character. The smaller count keeps both reads in range if the two
                // differ. When two characters share a glyph, the first in the alphabet is kept.
                for (int n = 0; n < juce::jmin (glyphs.size(), alphabet.length()); ++n)
                    characters.emplace (glyphs[n], alphabet[n]);
            }

            return characters;
        }

        // Kept apart by typeface because a glyph number has a meaning only within its own
        // typeface.
        std::map<juce::Typeface*, std::map<int, juce::juce_wchar>> byTypeface;
    };

    /** The characters the component draws, blanks left out. */
    juce::String paintedText (juce::Component& c)
    {
        // An image needs at least one pixel each way, so a component of size 0 is painted into one
        // of 1 by 1.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        TextRecorder recorder (image);
        juce::Graphics g (recorder);
        // Paints the component with its children straight into the recorder, so no window or
        // display is involved.
        c.paintEntireComponent (g, true);
        return recorder.drawn;
    }

    // Applied to the expected and the recorded text alike. Since blanks leave no glyph, a sentence
    // could not be found in the recording with its spaces in.
    juce::String withoutBlanks (const juce::String& text)
    {
        return text.removeCharacters (" \t\n");
    }
}

TEST (Shell, EachStateShowsItsOwnMessageAndNoOther)
{
    const auto offlineWithList = utf8 ("Sem conexão com o servidor. Mostrando o catálogo salvo; tente “Atualizar lista” depois.");
    const auto offlineEmpty = utf8 ("Sem conexão com o servidor. Verifique a internet. Tente “Atualizar lista” depois.");
    const auto update = utf8 ("Nova versão do Zelvor Labs Vessa disponível: v1.1.0");
    const auto nothingYet = utf8 ("Nenhum produto no catálogo ainda.");
    const auto loading = utf8 ("Carregando o catálogo...");
    // The messages that exclude each other. Whatever a state does not list from here must be
    // absent from its painting.
    const juce::String all[] = { offlineWithList, offlineEmpty, update, nothingYet, loading };

    struct State
    {
        const char* what;
        bool offline;
        const char* update;
        bool empty;
        bool loading;
        juce::StringArray shows;
    };

    // Each state names what must be seen. Two of them are about precedence: offline hides the
    // announced update, and loading hides the message of an empty catalogue, though the catalogue
    // is empty in both loading and empty states.
    const State states[] = {
        { "online with a list", false, "", false, false, { "Produto gate", "Produto verb" } },
        { "offline with a list", true, "", false, false, { offlineWithList, "Produto gate" } },
        { "update announced", false, "1.1.0", false, false, { update, "Produto gate" } },
        { "offline before the offer", true, "1.1.0", false, false, { offlineWithList } },
        { "offline with nothing", true, "", true, false, { offlineEmpty } },
        { "loading the first list", false, "", true, true, { loading } },
        { "an empty catalogue", false, "", true, false, { nothingYet } },
    };

    for (auto& s : states)
    {
        SCOPED_TRACE (s.what);
        // A new Store and shell for each state, so that nothing set for one carries over to the
        // next.
        Fixture f (s.empty ? std::vector<Product>() : sample());
        testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.offline = s.offline; });
        // The offline message for an empty list is this error followed by the advice to try again,
        // so the error has to be set for the whole sentence to appear. With a list to show,
        // another sentence is used.
        testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.error = s.offline ? utf8 ("Sem conexão com o servidor. Verifique a internet.") : juce::String(); });
        testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.appUpdateVersion = s.update; });
        testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.loading = s.loading; });
        f.shell->refresh();

        // Painted once and searched several times. Blanks are removed here too, so the comparison
        // does not depend on how the text was broken into lines.
        const auto drawn = withoutBlanks (paintedText (*f.shell));

        // The frame around every state: the brand, the settings row and this client's version.
        for (auto& always : { juce::String ("ZELVOR"), utf8 ("Configurações"), juce::String ("v") + identity::version })
            EXPECT_TRUE (drawn.contains (withoutBlanks (always))) << always << " in " << drawn;

        for (auto& text : s.shows)
            EXPECT_TRUE (drawn.contains (withoutBlanks (text))) << text << " in " << drawn;

        // The two offline sentences begin alike but differ further on, so searching for the whole
        // text tells them apart.
        for (auto& message : all)
        {
            if (! s.shows.contains (message))
            {
                EXPECT_FALSE (drawn.contains (withoutBlanks (message))) << message << " in " << drawn;
            }
        }
    }
}

TEST (Shell, PaintsAtAnySizeDownToNothing)
{
    Fixture f (sample());
    // Offline and a new version together, so the banner takes part in the layout at these sizes as
    // well.
    testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.offline = true; });
    testing_support::showCatalogue (f.store, [&] (Store::CatalogueStatus& status) { status.appUpdateVersion = "1.1.0"; });

    // Down to nothing at all every size paints; with no room at all, no glyph is drawn.
    for (auto [w, h] : { std::pair { 120, 40 }, std::pair { 1, 1 }, std::pair { 0, 0 } })
    {
        f.shell->setSize (w, h);
        f.shell->refresh();
        const auto drawn = paintedText (*f.shell);

        // At the other sizes it is enough that layout and painting come through; how many letters
        // fit there is left open.
        if (w == 0)
        {
            EXPECT_TRUE (drawn.isEmpty()) << drawn;
        }
    }
}
