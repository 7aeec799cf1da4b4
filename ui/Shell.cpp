#include "ui/Shell.h"
#include "store/Settings.h"
#include "store/Session.h"
#include "ui/FolderOpening.h"
#include "ui/SidebarStops.h"
#include "store/Store.h"
#include "store/Text.h"

#include <algorithm>
#include <cmath>

// Construction, the refresh from the Store, the filter, the layout and the mouse.
// The drawing is in ShellPaint.cpp.

Shell::Shell (Store& s)
    : store (s), grid (s), detail (s), settings (s),
      statusStrip (juce::AccessibilityRole::progressBar,
                   [this] { return store.currentJob().name.isNotEmpty() ? store.currentJob().name : juce::String ("Preparando..."); },
                   [this] { return a11y::progressValue (store.currentJob()); },
                   [this] { return statusText(); }),
      bannerText (juce::AccessibilityRole::staticText, [this] { return bannerMessage(); })
{
    emblem = th::brandEmblem();

    grid.onOpen = [this] (const juce::String& slug) { showDetail (slug); };

    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);

    addAndMakeVisible (searchBox);
    searchBox.applyFontToAllText (th::font (15.0f, th::regular));
    searchBox.setIndents (40, 0);
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setTextToShowWhenEmpty ("Buscar plugins e aplicativos", th::muted);
    searchBox.setTitle ("Buscar plugins e aplicativos");
    searchBox.setHelpText (utf8 ("A lista mostra os produtos que têm o texto no nome, na descrição ou na categoria"));

    // The count in the subtitle follows the list, so the header is repainted too.
    searchBox.onTextChange = [this] { applyFilter(); repaint(); };
    searchBox.onEscapeKey = [this] { escape(); };

    for (juce::TextButton* b : { &accountButton, &cancelQueueButton, &appUpdateButton, static_cast<juce::TextButton*> (&refreshButton),
                                 static_cast<juce::TextButton*> (&updateAllButton) })
        addAndMakeVisible (*b);

    th::setKind (accountButton, "ghost");
    th::setKind (refreshButton, "ghost");
    th::setKind (updateAllButton, "primary");
    th::setKind (cancelQueueButton, "ghost");
    th::setKind (appUpdateButton, "primary");

    refreshButton.setButtonText ("Atualizar lista");
    cancelQueueButton.setButtonText ("Cancelar fila");
    appUpdateButton.setButtonText ("Atualizar agora");

    accountButton.setHelpText (utf8 ("Menu da conta: configurações, pasta dos plugins, sair"));
    refreshButton.setHelpText (utf8 ("Busca o catálogo de novo no servidor"));
    cancelQueueButton.setHelpText (utf8 ("Cancela os trabalhos que esperam na fila"));
    appUpdateButton.setHelpText (utf8 ("Instala a nova versão do Vessa"));

    accountButton.onClick = [this] { showAccountMenu(); };
    refreshButton.onClick = [this] { store.refreshCatalogue(); };
    updateAllButton.onClick = [this] { store.updateAll(); };
    cancelQueueButton.onClick = [this] { store.cancelQueue(); };
    appUpdateButton.onClick = [this] {
        // The Store runs the download on its own thread; one press is all it takes.
        if (store.getCatalogueStatus().appUpdateVersion.isNotEmpty())
            store.startSelfUpdate();

        appUpdateButton.setEnabled (false);
    };

    // The categories scroll in their own view; the filters and the settings link stay put.
    categoryList = std::make_unique<sidebar::CategoryList> (
        *this,
        [this] (juce::Graphics& g) { paintCategoryRows (g); },
        [this] { return hoverRow != -1; },
        [this] { setHover (-1); });
    addAndMakeVisible (categoryView);
    categoryView.setViewedComponent (categoryList.get(), false);
    categoryView.setScrollBarsShown (true, false);
    categoryView.setScrollBarThickness (8);
    categoryView.setWantsKeyboardFocus (false);

    for (int i = 0; i < 5; ++i)
    {
        auto* stop = navStops.add (new sidebar::NavStop ([this, i] { selectRow (i); }));
        stop->isChosen = [this, i] { return filter == i; };
        addAndMakeVisible (stop);
    }

    addAndMakeVisible (navStops.add (new sidebar::NavStop ([this] { openSettings(); })));

    addChildComponent (statusStrip);
    addChildComponent (bannerText);
    viewport.getVerticalScrollBar().setTitle ("Rolar a lista de produtos");
    categoryView.getVerticalScrollBar().setTitle ("Rolar as categorias");

    // The screen is one object for a screen reader, and so are the grid and the pages over it.
    setFocusContainerType (FocusContainerType::focusContainer);
    setTitle (utf8 ("Catálogo"));

    jobWatcher = store.watchJobs ([this] (const JobOutcome& outcome) { jobEnded (outcome); });

    // Last, so they lie on top when shown.
    addChildComponent (detail);
    addChildComponent (settings);

    // Between its controls the shell holds the focus itself, so Escape reaches it.
    setWantsKeyboardFocus (true);
    th::focusByKeyboardOnly (*this);

    // Banners are decoded for the sharpest display the window may move to.
    float scale = 1.0f;

    for (auto& display : juce::Desktop::getInstance().getDisplays().displays)
        scale = juce::jmax (scale, (float) display.scale);

    store.setBannerScale (scale);

    startTimer (50);
    refresh();
}

Shell::~Shell()
{
    stopTimer();
    store.stopWatchingJobs (jobWatcher);
}

//==============================================================================
juce::String Shell::accountLabel (const juce::String& name, const juce::String& email)
{
    if (name.isNotEmpty())
        return name;

    return email.upToFirstOccurrenceOf ("@", false, false);
}

bool Shell::passesFilter (const Product& p, int filter, const juce::String& category)
{
    switch (filter)
    {
        case plugins: return p.isPlugin();
        case apps: return ! p.isPlugin();
        case installedOnly: return p.installed;
        case updates: return p.hasUpdate();
        case inCategory: return p.isPlugin() && p.category == category;
        default: return true;
    }
}

juce::String Shell::filterTitle (int filter, const juce::String& category)
{
    switch (filter)
    {
        case plugins: return "Plugins";
        case apps: return "Aplicativos";
        case installedOnly: return "Instalados";
        case updates: return utf8 ("Atualizações");
        case inCategory: return category;
        default: return "Todos os produtos";
    }
}

std::vector<Shell::NavEntry> Shell::navEntries() const
{
    const auto products = store.getProducts();

    auto entry = [&products] (int f, int icon) -> NavEntry {
        const auto count = std::count_if (products.begin(), products.end(),
                                          [f] (const Product& p) { return passesFilter (p, f, {}); });
        return { filterTitle (f, {}), f, {}, icon, (int) count };
    };

    std::vector<NavEntry> entries { entry (all, th::grid), entry (plugins, th::knob), entry (apps, th::window),
                                    entry (installedOnly, th::tick), entry (updates, th::refresh) };

    for (auto& category : categories)
        entries.push_back ({ category, inCategory, category, th::knob, -1 });

    return entries;
}

//==============================================================================
void Shell::refresh()
{
    accountButton.setButtonText (accountLabel (store.getSession().getName(), store.getSession().getEmail()));

    auto updateCount = store.countUpdates();
    updateAllButton.setVisible (updateCount > 0);
    updateAllButton.setButtonText (updateCount == 1 ? juce::String ("Atualizar 1 produto")
                                                    : "Atualizar " + juce::String (updateCount) + " produtos");

    // More than the running job.
    cancelQueueButton.setVisible (store.pendingCount() > 1);
    // A copy that cannot update itself gets the bar's instructions instead of the button.
    appUpdateButton.setVisible (store.getCatalogueStatus().appUpdateVersion.isNotEmpty() && store.getUpdateInstructions().isEmpty());

    categories.clear();

    for (auto& p : store.getProducts())
        if (p.isPlugin() && p.category.isNotEmpty() && ! categories.contains (p.category))
            categories.add (p.category);

    // Stable, so categories that differ only in letter case keep their first-seen order.
    std::stable_sort (categories.begin(), categories.end(), [] (const juce::String& a, const juce::String& b) {
        return a.compareIgnoreCase (b) < 0;
    });

    applyFilter();

    if (detail.isVisible())
        detail.refresh();

    resized();
    repaint();
    announceChanges();
}

juce::String Shell::searchKey (const juce::String& text)
{
    // Each accented Latin letter (Latin-1 and Latin Extended-A) and its base letter,
    // capitals too: the C runtime's towlower may leave them alone.
    static const juce::String accented = utf8 ("àáâãäåāăąçćĉċčďđèéêëēĕėęěĝğġģĥħìíîïĩīĭįıĵķĺļľŀłñńņňŉòóôõöøōŏőŕŗřśŝşšţťŧùúûüũūŭůűųŵýÿŷźżž"
                                               "ÀÁÂÃÄÅĀĂĄÇĆĈĊČĎĐÈÉÊËĒĔĖĘĚĜĞĠĢĤĦÌÍÎÏĨĪĬĮĴĶĹĻĽĿŁÑŃŅŇÒÓÔÕÖØŌŎŐŔŖŘŚŜŞŠŢŤŦÙÚÛÜŨŪŬŮŰŲŴÝŸŶŹŻŽ");
    static const juce::String base = utf8 ("aaaaaaaaacccccddeeeeeeeeegggghhiiiiiiiiijklllllnnnnnooooooooorrrsssstttuuuuuuuuuuwyyyzzz"
                                           "aaaaaaaaacccccddeeeeeeeeegggghhiiiiiiiijklllllnnnnooooooooorrrsssstttuuuuuuuuuuwyyyzzz");
    jassert (accented.length() == base.length());

    const auto lower = text.toLowerCase();
    juce::String key;
    key.preallocateBytes (lower.getNumBytesAsUTF8());

    for (auto p = lower.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto i = c < 0x80 ? -1 : accented.indexOfChar (c);
        key += i >= 0 ? base[i] : c;
    }

    return key;
}

void Shell::storeChanged (juce::uint32 changes)
{
    if ((changes & Store::listChanged) != 0)
    {
        refresh();
        return;
    }

    if ((changes & Store::jobChanged) != 0)
        jobsChanged();

    if ((changes & Store::bannerChanged) != 0)
        bannersArrived (store.takeArrivedBanners());
}

void Shell::jobsChanged()
{
    cancelQueueButton.setVisible (store.pendingCount() > 1);

    // The status strip comes and goes with the queue.
    if (store.isBusy() == statusArea.isEmpty())
        resized();

    for (auto* card : grid.getCards())
        card->refreshState();

    if (detail.isVisible())
        detail.refresh();

    repaint (statusArea);
    announceChanges();
}

void Shell::announceChanges()
{
    // Each once, as it begins: a job, the loss of the server, a search with no result.
    const auto job = store.currentJob();
    const auto running = store.isBusy() && job.name.isNotEmpty() ? job.slug + "/" + juce::String ((int) job.kind) : juce::String();

    if (running.isNotEmpty() && running != announcedJob)
        a11y::announce ((job.kind == JobKind::Remove ? "Removendo " : job.kind == JobKind::Restore ? "Restaurando " : "Instalando ")
                        + job.name);

    announcedJob = running;

    if (store.getCatalogueStatus().offline != announcedOffline)
    {
        announcedOffline = store.getCatalogueStatus().offline;

        if (announcedOffline)
            a11y::announce (offlineMessage (store.getProducts().empty(), store.getCatalogueStatus().error));
    }
}

void Shell::jobEnded (const JobOutcome& outcome)
{
    const auto p = store.findProduct (outcome.slug);
    const auto name = p.has_value() ? p->name : outcome.slug;
    const bool removal = outcome.kind == JobKind::Remove, restore = outcome.kind == JobKind::Restore;

    if (outcome.failure)
        a11y::announce ((removal ? utf8 ("Falha ao remover ") : restore ? utf8 ("Falha ao restaurar ") : utf8 ("Falha ao instalar "))
                        + name + ": " + engine::describe (*outcome.failure));
    else
        a11y::announce (name + (removal ? utf8 (" removido") : restore ? utf8 (" restaurado") : utf8 (" instalado")));
}

juce::String Shell::statusText() const
{
    auto text = a11y::progressText (store.currentJob());
    const auto pending = store.pendingCount();

    if (pending >= 2)
        text << ", mais " << juce::String (pending - 1) << " na fila";

    return text;
}

void Shell::bannersArrived (const juce::StringArray& slugs)
{
    for (auto& slug : slugs)
        if (auto* card = grid.cardFor (slug))
            card->repaint();

    if (detail.isVisible())
        detail.repaint();
}

void Shell::applyFilter()
{
    // Portuguese is often typed without accents: both sides are folded to base letters.
    auto query = searchKey (searchBox.getText().trim());
    juce::StringArray slugs;

    for (auto& p : store.getProducts())
    {
        bool passes = passesFilter (p, filter, filterCategory);

        if (passes && query.isNotEmpty())
            passes = searchKey (p.name + " " + p.tagline + " " + p.category + " " + p.description).contains (query);

        if (passes)
            slugs.add (p.slug);
    }

    grid.setProducts (slugs);
    grid.layout (gridWidth());

    // A search that finds nothing says so once, until it finds something again.
    const bool noResult = query.isNotEmpty() && slugs.isEmpty() && ! store.getProducts().empty();

    if (noResult && ! announcedNoResult)
        a11y::announce (emptyListMessage());

    announcedNoResult = noResult;
}

int Shell::gridWidth() const
{
    // The scroll bar's 20 px out in the margin stay free: the cards end where the header does.
    return juce::jmax (0, viewport.getWidth() - 20);
}

void Shell::setFilter (int newFilter, const juce::String& category)
{
    filter = newFilter;
    filterCategory = category;
    applyFilter();
    repaint();
}

void Shell::showDetail (const juce::String& slug)
{
    detail.show (slug);
}

bool Shell::escape()
{
    if (detail.isVisible())
    {
        detail.setVisible (false);
        return true;
    }

    if (settings.isVisible())
    {
        settings.setVisible (false);
        return true;
    }

    if (searchBox.getText().isNotEmpty())
    {
        searchBox.clear();
        applyFilter();
        repaint();
        return true;
    }

    return false;
}

bool Shell::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
        return escape();

    // Ctrl+F: to the search from anywhere, closing what lies over the list.
    if (key == juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier, 0))
    {
        detail.setVisible (false);
        settings.setVisible (false);
        searchBox.grabKeyboardFocus();
        searchBox.selectAll();
        return true;
    }

    // A letter typed on a card (or on the list itself) starts a search with it.
    const auto letter = key.getTextCharacter();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool onList = focused == this || dynamic_cast<ProductCard*> (focused) != nullptr;

    if (onList && letter > ' ' && letter != 0x7f && ! key.getModifiers().isCtrlDown() && ! key.getModifiers().isAltDown()
        && ! key.getModifiers().isCommandDown() && ! detail.isVisible() && ! settings.isVisible())
    {
        searchBox.grabKeyboardFocus();
        searchBox.moveCaretToEnd();
        searchBox.insertTextAtCaret (juce::String::charToString (letter));
        return true;
    }

    return false;
}

juce::Component* Shell::focusLayer()
{
    if (detail.isVisible())
        return &detail;

    if (settings.isVisible())
        return &settings;

    return this;
}

std::vector<juce::Component*> Shell::focusOrder()
{
    std::vector<juce::Component*> order { &searchBox, &updateAllButton, &refreshButton, &accountButton, &appUpdateButton };

    for (int i = 0; i < 5; ++i)
        order.push_back (navStops[i]);

    for (auto* stop : categoryStops)
        order.push_back (stop);

    order.push_back (navStops[5]);

    for (auto* card : grid.getCards())
        order.push_back (card);

    order.push_back (&cancelQueueButton);
    return order;
}

std::unique_ptr<juce::ComponentTraverser> Shell::createKeyboardFocusTraverser()
{
    return std::make_unique<th::ListedFocusOrder> ([this] { return focusOrder(); });
}

void Shell::openSettings()
{
    settings.open();
}

void Shell::showAccountMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, utf8 ("Configurações"));
    menu.addItem (3, "Abrir pasta dos plugins");
    menu.addSeparator();
    menu.addItem (2, "Sair da conta");

    juce::Component::SafePointer<Shell> safe (this);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&accountButton), [safe] (int chosen) {
        if (auto* shell = safe.getComponent())
            shell->accountMenuChosen (chosen);
    });
}

void Shell::accountMenuChosen (int itemId)
{
    if (itemId == 1)
    {
        openSettings();
    }
    else if (itemId == 2)
    {
        // The MainComponent replaces the shell with the login view on the notification.
        store.getSession().signOut();
    }
    else if (itemId == 3)
    {
        const auto folder = store.getSettings().getVst3Dir();

        // A folder not made yet has nothing to show; one there that will not open is said.
        if (folder.isDirectory())
            openFolderOrSay (folder, this);
    }
}

//==============================================================================
void Shell::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto sidebar = juce::jmin (W, 250);

    layoutSidebar();

    auto left = H;

    if (store.isBusy())
    {
        const auto strip = juce::jmin (H, 66);
        statusArea = { sidebar, H - strip, W - sidebar, strip };
        left = H - strip;
        statusStrip.setBounds (statusArea);
        cancelQueueButton.setBounds (statusArea.getRight() - 164, statusArea.getY() + (statusArea.getHeight() - 28) / 2, 140, 28);
    }
    else
    {
        statusArea = {};
    }

    statusStrip.setVisible (! statusArea.isEmpty());

    // The content column, with 34 px margins.
    const auto x0 = sidebar + 34;
    const auto cw = juce::jmax (0, W - sidebar - 68);
    auto y = 0;

    layoutHeader (x0, cw);

    const auto header = juce::jmin (left, 88);
    y += header;
    left -= header;

    auto gap = juce::jmin (left, 8);
    y += gap;
    left -= gap;

    if (store.getCatalogueStatus().offline || store.getCatalogueStatus().appUpdateVersion.isNotEmpty())
    {
        const auto h = juce::jmin (left, 46);
        bannerArea = { x0, y, cw, h };
        y += h;
        left -= h;
    }
    else
    {
        bannerArea = {};
    }

    if (! bannerArea.isEmpty())
    {
        gap = juce::jmin (left, 16);
        y += gap;
        left -= gap;
    }

    bannerText.setBounds (bannerArea.withTrimmedRight (bannerArea.getWidth() > 200 && appUpdateButton.isVisible() ? 170 : 0));
    bannerText.setVisible (! bannerArea.isEmpty());
    appUpdateButton.setBounds (bannerArea.getRight() - 160, bannerArea.getY() + 7, 150, 32);
    appUpdateButton.setVisible (! bannerArea.isEmpty() && ! store.getCatalogueStatus().offline && store.getCatalogueStatus().appUpdateVersion.isNotEmpty()
                                && store.getUpdateInstructions().isEmpty());

    // The scroll view reaches 20 px into the right margin, where its scroll bar sits.
    viewport.setBounds (x0, y, juce::jmax (0, cw + 20), left);
    grid.layout (gridWidth());

    detail.setBounds (0, 0, W, H);
    settings.setBounds (0, 0, W, H);
}

int Shell::searchMinimumWidth()
{
    // The icon's 40 px indent, the placeholder, and a little air after it.
    return 40 + juce::roundToInt (std::ceil (th::font (15.0f, th::regular).getStringWidthFloat ("Buscar plugins e aplicativos"))) + 14;
}

void Shell::layoutHeader (int x0, int cw)
{
    // The title keeps its 250 px (and the gap after it), the search box its placeholder;
    // short of room, "Atualizar N produtos" and then "Atualizar lista" become icons,
    // and then the account button gives up the width its name wanted.
    constexpr int titleRoom = 260;
    const auto searchMin = searchMinimumWidth();
    const bool withUpdate = updateAllButton.isVisible();
    auto account = juce::jlimit (110, 220, getLookAndFeel().getTextButtonWidthToFitText (accountButton, 40) + 40);
    auto refreshWidth = 140, updateWidth = 200;

    auto searchRoom = [&] {
        return cw - (account + 10) - (refreshWidth + 10) - (withUpdate ? updateWidth + 10 : 0) - titleRoom;
    };

    const bool compactUpdate = withUpdate && searchRoom() < searchMin;

    if (compactUpdate)
        updateWidth = 40;

    const bool compactRefresh = searchRoom() < searchMin;

    if (compactRefresh)
        refreshWidth = 40;

    if (searchRoom() < searchMin)
        account = juce::jmax (110, account - (searchMin - searchRoom()));

    updateAllButton.setCompactIcon (compactUpdate ? th::download : -1);
    refreshButton.setCompactIcon (compactRefresh ? th::refresh : -1);

    // Placed from the right edge leftwards; a is the width still free.
    auto a = cw;

    auto place = [&] (juce::Component& c, int wanted) {
        auto b = juce::jmin (a, wanted);
        c.setBounds (x0 + a - b, 24, b, 40);
        a -= b;
        a -= juce::jmin (a, 10);
    };

    place (accountButton, account);
    place (refreshButton, refreshWidth);

    if (withUpdate)
        place (updateAllButton, updateWidth);

    // Never narrower than its placeholder while there is room for that at all.
    const auto searchWidth = juce::jmin (juce::jmax (0, a), juce::jlimit (searchMin, 380, a - titleRoom));
    searchBox.setBounds (x0 + a - searchWidth, 24, searchWidth, 40);

    const auto titleRight = searchBox.getX() - 10;
    titleArea = { juce::jmin (x0, titleRight), 16, juce::jmax (0, titleRight - x0), 36 };
}

//==============================================================================
void Shell::mouseDown (const juce::MouseEvent& e)
{
    auto position = e.getPosition();
    auto row = rowAt (position);

    if (row >= 0)
        selectRow (row);
    else if (settingsArea.contains (position))
        openSettings();
}

void Shell::mouseMove (const juce::MouseEvent& e)
{
    auto position = e.getPosition();
    auto index = rowAt (position);

    if (index < 0 && settingsArea.contains (position))
        index = settingsRow;

    setHover (index);
}

void Shell::mouseExit (const juce::MouseEvent&)
{
    // Moving onto a child (the grid, a button) must not leave a row lit.
    setHover (-1);
}

void Shell::setHover (int index)
{
    if (index != hoverRow)
    {
        hoverRow = index;
        repaint();
        categoryList->repaint();
    }

    setMouseCursor (index != -1 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void Shell::timerCallback()
{
    if (! store.isBusy())
        return;

    // Only the cards of queued products move (and one that just left the queue).
    for (auto* card : grid.getCards())
        card->followQueue (store.isQueued (card->getSlug()));

    if (detail.isVisible())
        detail.repaint();

    repaint (statusArea);
}
