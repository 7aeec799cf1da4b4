#include "ui/Shell.h"
#include "store/Text.h"
#include "ui/SidebarStops.h"

// The sidebar's rows: where they are, what a press does, the keyboard stops and
// the scrolling list of categories (SidebarStops.h). The drawing of a row is in
// ShellPaint.cpp.

juce::Rectangle<int> Shell::rowBounds (int index)
{
    // The category rows sit 44 px lower, under their heading; scrolled, they move up
    // in their viewport from there.
    auto top = index < 5 ? 96 + 42 * index : 140 + 42 * index;
    return { 14, top, 222, 38 };
}

void Shell::paintCategoryRows (juce::Graphics& g)
{
    const auto entries = navEntries();
    const auto clip = g.getClipBounds();

    for (int i = 5; i < (int) entries.size(); ++i)
    {
        const auto r = sidebar::CategoryList::rowBounds (i - 5);

        if (r.intersects (clip))
            paintNavRow (g, entries[(size_t) i], i, r);
    }
}

int Shell::rowAt (juce::Point<int> position) const
{
    for (int i = 0; i < 5; ++i)
        if (rowBounds (i).contains (position))
            return i;

    // A category row only where its viewport shows it.
    if (categoryView.getBounds().contains (position))
    {
        const auto inList = position - categoryView.getPosition() + categoryView.getViewPosition();

        for (int j = 0; j < categories.size(); ++j)
            if (sidebar::CategoryList::rowBounds (j).contains (inList))
                return 5 + j;
    }

    return -1;
}

juce::Component* Shell::getNavStop (int index)
{
    if (index == settingsRow)
        return navStops[5];

    if (index >= 0 && index < 5)
        return navStops[index];

    return categoryStops[index - 5];
}

void Shell::selectRow (int index)
{
    if (index == settingsRow)
    {
        openSettings();
        return;
    }

    const auto entries = navEntries();

    if (index < 0 || index >= (int) entries.size())
        return;

    setFilter (entries[(size_t) index].filter, entries[(size_t) index].category);
    viewport.setViewPosition (0, 0);
    categoryList->repaint();
}

void Shell::layoutSidebar()
{
    const auto H = getHeight();
    settingsArea = { 14, H - 76, 222, 38 };

    // The categories scroll between their heading and the settings link, which stays put.
    const auto top = rowBounds (5).getY();
    const auto bottom = juce::jmax (top, settingsArea.getY() - 8);
    categoryView.setBounds (0, top, 249, bottom - top);
    categoryList->setSize (249, juce::jmax (0, 42 * categories.size() - 4));

    while (categoryStops.size() > categories.size())
        categoryStops.removeLast();

    while (categoryStops.size() < categories.size())
    {
        const auto index = 5 + categoryStops.size();
        auto* stop = categoryStops.add (new sidebar::NavStop ([this, index] { selectRow (index); }));
        stop->isChosen = [this, index] {
            return filter == inCategory && juce::isPositiveAndBelow (index - 5, categories.size())
                   && filterCategory == categories[index - 5];
        };
        categoryList->addAndMakeVisible (stop);
    }

    for (int j = 0; j < categoryStops.size(); ++j)
        categoryStops[j]->setBounds (sidebar::CategoryList::rowBounds (j));

    for (int i = 0; i < 5; ++i)
        navStops[i]->setBounds (rowBounds (i));

    navStops[5]->setBounds (settingsArea);

    // The rows' names for a screen reader: the label, and the count where the row shows one.
    navStops[5]->setTitle (utf8 ("Configurações"));
    const auto entries = navEntries();

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto* stop = getNavStop ((int) i);

        if (stop == nullptr)
            continue;

        stop->setTitle (entries[i].label);
        stop->setDescription (entries[i].count < 0 ? juce::String()
                              : entries[i].count == 1 ? juce::String ("1 produto")
                              : juce::String (entries[i].count) + " produtos");
    }
}
