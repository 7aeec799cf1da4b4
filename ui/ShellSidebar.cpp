#include "ui/ShellSidebar.h"
#include "ui/Focus.h"

// The sidebar's rows: where they are, what a press does, the keyboard stops and
// the scrolling list of categories. The drawing of a row is in ShellPaint.cpp.

Shell::NavStop::NavStop (std::function<void()> press) : onPress (std::move (press))
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void Shell::NavStop::paint (juce::Graphics& g)
{
    if (hasKeyboardFocus (false))
        th::drawFocusRing (g, getLocalBounds().toFloat(), 9.0f);
}

bool Shell::NavStop::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey))
    {
        // The press may rebuild the sidebar; nothing of this stop is used after it.
        auto press = onPress;
        press();
        return true;
    }

    return false;
}

void Shell::NavStop::focusGained (FocusChangeType)
{
    th::scrollIntoView (*this);
    repaint();
}

void Shell::NavStop::focusLost (FocusChangeType)
{
    repaint();
}

//==============================================================================
Shell::CategoryList::CategoryList (Shell& s) : shell (s) {}

juce::Rectangle<int> Shell::CategoryList::rowBounds (int j)
{
    // The same rows as above the list: 38 high, 42 apart.
    return { 14, 42 * j, 222, 38 };
}

void Shell::CategoryList::paint (juce::Graphics& g)
{
    const auto entries = shell.navEntries();
    const auto clip = g.getClipBounds();

    for (int i = 5; i < (int) entries.size(); ++i)
    {
        const auto r = rowBounds (i - 5);

        if (r.intersects (clip))
            shell.paintNavRow (g, entries[(size_t) i], i, r);
    }
}

void Shell::CategoryList::mouseMove (const juce::MouseEvent& e)
{
    shell.mouseMove (e.getEventRelativeTo (&shell));
    setMouseCursor (shell.hoverRow != -1 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void Shell::CategoryList::mouseExit (const juce::MouseEvent&)
{
    shell.setHover (-1);
}

void Shell::CategoryList::mouseDown (const juce::MouseEvent& e)
{
    shell.mouseDown (e.getEventRelativeTo (&shell));
}

//==============================================================================
juce::Rectangle<int> Shell::rowBounds (int index)
{
    // The category rows sit 44 px lower, under their heading; scrolled, they move up
    // in their viewport from there.
    auto top = index < 5 ? 96 + 42 * index : 140 + 42 * index;
    return { 14, top, 222, 38 };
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
            if (CategoryList::rowBounds (j).contains (inList))
                return 5 + j;
    }

    return -1;
}

juce::Component* Shell::getNavStop (int index)
{
    if (index == 999)
        return navStops[5];

    if (index >= 0 && index < 5)
        return navStops[index];

    return categoryStops[index - 5];
}

void Shell::selectRow (int index)
{
    if (index == 999)
    {
        openSettings();
        return;
    }

    const auto entries = navEntries();

    if (index < 0 || index >= (int) entries.size())
        return;

    filter = entries[(size_t) index].filter;
    filterCategory = entries[(size_t) index].category;
    applyFilter();
    viewport.setViewPosition (0, 0);
    repaint();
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
        categoryList->addAndMakeVisible (categoryStops.add (new NavStop ([this, index] { selectRow (index); })));
    }

    for (int j = 0; j < categoryStops.size(); ++j)
        categoryStops[j]->setBounds (CategoryList::rowBounds (j));

    for (int i = 0; i < 5; ++i)
        navStops[i]->setBounds (rowBounds (i));

    navStops[5]->setBounds (settingsArea);
}
