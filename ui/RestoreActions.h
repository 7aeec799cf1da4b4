#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Store;
struct Product;

/** The detail page's ways back, under the picture: "Restaurar versão anterior (vX)" while
    the backup keeps the version an update replaced, "Não oferecer a vY" while a newer
    version is offered, and one button for each preserved copy of a bundle Vessa did not
    install. The buttons are children of the page itself, so they take their turn in its
    keyboard order; each action goes through the Store's queue or settings. */
class RestoreActions
{
public:
    explicit RestoreActions (Store& store);

    /** Adds the buttons and the copies' heading to the page. */
    void addTo (juce::Component& page);

    /** Shows what fits the product: nothing while it is queued, nothing for an application. */
    void refresh (const Product* product, bool queued);

    /** Lays the rows out from the top of the area; rows that do not fit are hidden. */
    void layOut (juce::Rectangle<int> area);

    juce::TextButton& getRestoreButton() noexcept { return restoreButton; }
    juce::TextButton& getDeclineButton() noexcept { return declineButton; }
    int getNumCopyButtons() const noexcept { return copyButtons.size(); }
    juce::TextButton& getCopyButton (int index) { return *copyButtons[index]; }

    /** The copy button's text for a preserved copy's name. */
    static juce::String copyButtonText (const juce::String& copyName);

    /** How many preserved copies the page lists at most; the newest come first. */
    static constexpr int mostCopies = 3;

private:
    Store& store;
    juce::String slug;
    juce::Component* page = nullptr;
    juce::TextButton restoreButton, declineButton;
    juce::Label copiesHeading;
    juce::OwnedArray<juce::TextButton> copyButtons;
    juce::StringArray copyNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RestoreActions)
};
