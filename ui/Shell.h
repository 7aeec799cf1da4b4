#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Accessibility.h"
#include "ui/Detail.h"
#include "ui/Focus.h"
#include "ui/ProductGrid.h"
#include "ui/SettingsPanel.h"
#include "ui/Theme.h"

#include <vector>

class Store;

namespace sidebar
{
    class NavStop;
    class CategoryList;
}

/** The catalogue screen shown while signed in: the sidebar with the filters and
    plug-in categories, the header with the search and the action buttons, the
    offline or new-version banner, the product grid and, while jobs run, the
    status strip. The detail page and the settings panel lie over it when open.

    The shell does not listen to the Store: the MainComponent hands it every change
    (storeChanged), and a 50 ms timer animates progress while jobs are pending.
*/
class Shell : public juce::Component,
              private juce::Timer
{
public:
    /** The sidebar filters. */
    enum Filter { all = 0, plugins, apps, installedOnly, updates, inCategory };

    /** The sidebar row that stands for the settings link below the filters and the
        categories (for the pointer's hover and the keyboard stops). */
    static constexpr int settingsRow = 999;

    /** One sidebar row. */
    struct NavEntry
    {
        juce::String label;
        int filter = all;
        juce::String category;
        int icon = 0;
        int count = -1;         // -1: no count badge
    };

    explicit Shell (Store& store);
    ~Shell() override;

    //==============================================================================
    /** Re-reads the Store: button texts and visibility, categories, the list, the
        detail page, the layout. */
    void refresh();

    /** Takes in a Store notification of these kinds (Store::Change): a change of the
        list refreshes everything; a job's progress or a banner repaints only the cards
        it concerns and the status strip. */
    void storeChanged (juce::uint32 changes);

    /** A job moved on: the status strip, the queue button, the cards in view. */
    void jobsChanged();

    /** These products' pictures arrived: their cards, and the detail page. */
    void bannersArrived (const juce::StringArray& slugs);

    /** Recomputes the grid's list from the filter and the search text. */
    void applyFilter();

    /** The sidebar filter shown, and its category when the filter is inCategory. */
    int getFilter() const noexcept                              { return filter; }
    const juce::String& getFilterCategory() const noexcept      { return filterCategory; }

    /** Lists the products through this filter (of this category, for inCategory) and
        the search text. */
    void setFilter (int newFilter, const juce::String& category = {});

    /** Escape, one step at a time: closes the detail page, else the settings panel,
        else clears the search; false when there was nothing of these to undo. */
    bool escape();

    /** What a press on sidebar row i does (settingsRow: opens the settings). */
    void selectRow (int index);

    /** The Tab stops in reading order: the header, the banner's button, the sidebar
        rows, the cards and the status strip. */
    std::vector<juce::Component*> focusOrder();

    /** Where the keyboard belongs now: the detail page or the settings panel while
        one is open over the shell, else the shell. */
    juce::Component* focusLayer();

    /** The keyboard stop of sidebar row i (settingsRow: the settings link), or null. */
    juce::Component* getNavStop (int index);

    /** The offline banner's text: the saved catalogue is shown, or nothing is and the reason is given. */
    static juce::String offlineMessage (bool nothingShown, const juce::String& reason);

    /** What the empty grid says (nothing in the catalogue, no result for the search,
        an empty filter); empty while there are cards, while loading, and offline
        without a catalogue, where the banner says it. */
    juce::String emptyListMessage() const;

    /** The narrowest the search box gets: its placeholder and its icon, whole. */
    static int searchMinimumWidth();

    void showDetail (const juce::String& slug);
    void openSettings();
    void showAccountMenu();

    /** What the account menu's items do: 1 settings, 2 sign out, 3 open the VST3
        folder when it exists; anything else (0: dismissed) nothing. */
    void accountMenuChosen (int itemId);

    //==============================================================================
    /** The sidebar rows with their counts, built afresh on every call. */
    std::vector<NavEntry> navEntries() const;

    /** Whether a sidebar filter shows the product (before the search). */
    static bool passesFilter (const Product& p, int filter, const juce::String& category);

    /** The sidebar label of a filter, which is also the header's title. */
    static juce::String filterTitle (int filter, const juce::String& category);

    /** The rectangle of sidebar row i. */
    static juce::Rectangle<int> rowBounds (int index);

    /** The sidebar row under the point, or -1. */
    int rowAt (juce::Point<int> position) const;

    /** The text as the search compares it: lower case, accented Latin letters
        folded to their base letters ("Órbita" and "orbita" give the same). */
    static juce::String searchKey (const juce::String& text);

    /** The account button's text: the name, else the e-mail up to its first "@". */
    static juce::String accountLabel (const juce::String& name, const juce::String& email);

    const juce::StringArray& getCategories() const noexcept     { return categories; }
    juce::Rectangle<int> getTitleArea() const noexcept          { return titleArea; }
    juce::Rectangle<int> getBannerArea() const noexcept         { return bannerArea; }
    juce::Rectangle<int> getStatusArea() const noexcept         { return statusArea; }
    juce::Rectangle<int> getSettingsArea() const noexcept       { return settingsArea; }

    juce::TextEditor& getSearchBox() noexcept                   { return searchBox; }
    juce::Component& getStatusStrip() noexcept                  { return statusStrip; }
    juce::Component& getBannerText() noexcept                   { return bannerText; }
    juce::TextButton& getAccountButton() noexcept               { return accountButton; }
    th::CompactButton& getRefreshButton() noexcept              { return refreshButton; }
    th::CompactButton& getUpdateAllButton() noexcept            { return updateAllButton; }
    juce::TextButton& getCancelQueueButton() noexcept           { return cancelQueueButton; }
    juce::TextButton& getAppUpdateButton() noexcept             { return appUpdateButton; }
    juce::Viewport& getViewport() noexcept                      { return viewport; }
    juce::Viewport& getCategoryView() noexcept                  { return categoryView; }
    ProductGrid& getGrid() noexcept                             { return grid; }
    Detail& getDetail() noexcept                                { return detail; }
    SettingsPanel& getSettingsPanel() noexcept                  { return settings; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

private:
    //==============================================================================
    void timerCallback() override;
    void layoutHeader (int x0, int cw);
    int gridWidth() const;
    void layoutSidebar();
    void paintNavRow (juce::Graphics&, const NavEntry&, int index, juce::Rectangle<int> r);
    void paintCategoryRows (juce::Graphics&);

    void paintSidebar (juce::Graphics&);
    void paintHeader (juce::Graphics&);
    void paintBanner (juce::Graphics&);
    void paintEmptyCatalogue (juce::Graphics&);
    void paintStatusStrip (juce::Graphics&);
    void setHover (int index);
    void announceChanges();
    void jobEnded (const JobOutcome&);
    juce::String bannerMessage() const;
    juce::String statusText() const;

    //==============================================================================
    Store& store;
    juce::Image emblem;
    juce::Viewport viewport;
    ProductGrid grid;
    Detail detail;
    SettingsPanel settings;
    juce::TooltipWindow tooltips { this, 700 };
    th::FieldEditor searchBox;
    juce::TextButton accountButton, cancelQueueButton, appUpdateButton;
    th::CompactButton refreshButton, updateAllButton;
    juce::Viewport categoryView;
    std::unique_ptr<sidebar::CategoryList> categoryList;
    juce::OwnedArray<sidebar::NavStop> navStops;        // the five filters, then the settings link
    juce::OwnedArray<sidebar::NavStop> categoryStops;   // inside the category list
    juce::Rectangle<int> titleArea, bannerArea, statusArea, settingsArea;
    juce::StringArray categories;
    int filter = all;
    juce::String filterCategory;
    int hoverRow = -1;                  // a sidebar row, settingsRow, or -1

    // Painted, but objects of their own for a screen reader.
    a11y::PaintedArea statusStrip, bannerText;
    int jobWatcher = 0;
    juce::String announcedJob;          // the running job last announced
    bool announcedOffline = false, announcedNoResult = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Shell)
};
