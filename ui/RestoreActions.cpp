/*
 * Turns the ways back from an update into buttons on a detail page, and their clicks into calls on
 * the Store. addTo hands the widgets to the page, refresh decides which of them apply to a
 * product, and layOut gives bounds to what refresh left visible. layOut also hides whatever does
 * not fit and never shows it again, so refresh has to run before a layOut that may have more room.
 */
#include "ui/RestoreActions.h"
#include "ui/Theme.h"
#include "store/BackupFolder.h"
#include "store/Store.h"
#include "store/Text.h"

RestoreActions::RestoreActions (Store& s) : store (s)
{
    th::setKind (restoreButton, "ghost");
    th::setKind (declineButton, "ghost");

    // The slug is read at the click, so refresh can move these buttons to another product without
    // wiring them again.
    restoreButton.onClick = [this] { store.restore (slug); };
    declineButton.onClick = [this] { store.declineUpdate (slug); };

    copiesHeading.setText (utf8 ("Cópias preservadas"), juce::dontSendNotification);
    copiesHeading.setFont (th::font (13.0f, th::semibold));
    copiesHeading.setColour (juce::Label::textColourId, th::muted);
    copiesHeading.setInterceptsMouseClicks (false, false);
}

void RestoreActions::addTo (juce::Component& pageToUse)
{
    page = &pageToUse;
    page->addChildComponent (restoreButton);
    page->addChildComponent (declineButton);
    page->addChildComponent (copiesHeading);
}

juce::String RestoreActions::copyButtonText (const juce::String& copyName)
{
    return utf8 ("Restaurar cópia de ") + backups::preservedCopyLabel (copyName);
}

void RestoreActions::refresh (const Product* p, bool queued)
{
    slug = p != nullptr ? p->slug : juce::String();
    const bool ours = p != nullptr && p->isPlugin() && ! p->systemWide && ! queued;

    restoreButton.setVisible (ours && p->installed && p->previousVersion.isNotEmpty());

    if (restoreButton.isVisible())
        restoreButton.setButtonText (utf8 ("Restaurar versão anterior (v") + p->previousVersion + ")");

    declineButton.setVisible (p != nullptr && ! queued && p->hasUpdate());

    if (declineButton.isVisible())
        declineButton.setButtonText (utf8 ("Não oferecer a v") + p->latestVersion);

    juce::StringArray names;

    if (ours)
        for (int i = 0; i < juce::jmin (mostCopies, p->preservedCopies.size()); ++i)
            names.add (p->preservedCopies[i]);

    // Buttons are rebuilt only when the names differ, so a repeated refresh keeps the existing
    // ones and any keyboard focus they hold. Kept buttons still act on the current product,
    // because their click reads slug, while name is captured by value.
    if (names != copyNames)
    {
        copyNames = names;
        copyButtons.clear();

        for (const auto& name : copyNames)
        {
            auto* button = copyButtons.add (new juce::TextButton (copyButtonText (name)));
            th::setKind (*button, "ghost");
            button->onClick = [this, name] { store.restore (slug, name); };

            if (page != nullptr)
                page->addChildComponent (*button);
        }
    }

    copiesHeading.setVisible (! copyNames.isEmpty());

    // Brings back buttons that an earlier layOut hid for want of room.
    for (auto* button : copyButtons)
        button->setVisible (true);
}

void RestoreActions::layOut (juce::Rectangle<int> area)
{
    constexpr int rowHeight = 30, gap = 6;

    // A row that does not fit comes back empty and leaves the area untouched. With 70 pixels left,
    // a 30-pixel row and its gap leave 34, a second leaves 0 because its gap is cut to 4, and a
    // third is empty.
    auto take = [&area] (int height) {
        if (area.getHeight() < height)
            return juce::Rectangle<int>();

        auto row = area.removeFromTop (height);
        area.removeFromTop (juce::jmin (gap, area.getHeight()));
        return row;
    };

    auto place = [] (juce::Component& c, juce::Rectangle<int> r) {
        c.setBounds (r);

        if (r.isEmpty())
            c.setVisible (false);
    };

    // The two actions on one row, each as wide as its text needs.
    if (restoreButton.isVisible() || declineButton.isVisible())
    {
        auto row = take (rowHeight);
        auto width = [] (juce::TextButton& b) { return th::font (14.0f, th::semibold).getStringWidth (b.getButtonText()) + 36; };

        if (restoreButton.isVisible())
        {
            place (restoreButton, row.removeFromLeft (juce::jmin (row.getWidth(), width (restoreButton))));
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
        }

        if (declineButton.isVisible())
            place (declineButton, row.removeFromLeft (juce::jmin (row.getWidth(), width (declineButton))));
    }

    if (copyButtons.isEmpty())
        return;

    place (copiesHeading, take (18));

    // An empty row given a width still has no height, so place() hides its button.
    for (auto* button : copyButtons)
        place (*button, take (rowHeight).withWidth (juce::jmin (area.getWidth(), 300)));
}
