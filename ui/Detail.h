#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/RestoreActions.h"

#include <optional>
#include <vector>

class Store;
struct Job;
struct Product;

//==============================================================================
/** One line of the detail page's information table. */
struct DetailInfoRow
{
    juce::String label, value;
    juce::Colour colour;
};

/** The information rows for a product, in the order the page draws them. A plug-in
    shows the shared VST3 folder, not its own bundle path; one found only in a system
    folder shows that folder and where a new installation goes instead. An application
    has no folder row. */
std::vector<DetailInfoRow> detailInfoRows (const Product& product, const juce::File& vst3Dir);

struct StoreTrust;

/** The row that says whether the product's package is signed: a store with no root
    known says its packages are not signed; one with a root says whether this
    package is among the signed ones, or that installs wait for metadata that
    verifies. None before the first refresh (trust null). */
std::optional<DetailInfoRow> signatureRow (const StoreTrust* trust, const Product& product, juce::Time now);

/** What the progress strip under the picture shows for a queued product. */
struct DetailProgress
{
    bool shown = false;         // only while the product is queued or running
    float bar = -1.0f;          // the bar's fraction, or below 0 for the track alone
    juce::String text;
};

/** The strip for the page's slug, given the queue state and the running job. */
DetailProgress detailProgress (bool queued, const Job& running, const juce::String& slug);

//==============================================================================
/** One product on a large card over the shell: picture, texts, versions, the
    progress of its job, and the install, folder and remove actions. It keeps only
    the slug and looks the product up anew whenever it refreshes or paints; every
    action goes through the Store's job queue. */
class Detail : public juce::Component
{
public:
    explicit Detail (Store& store);
    ~Detail() override;

    /** Shows the product with this slug and brings the page to the front. */
    void show (const juce::String& slug);

    /** Re-reads the product and the queue: button texts, states and layout. */
    void refresh();

    const juce::String& getSlug() const noexcept { return slug; }

    //==============================================================================
    /** The areas of the page for a given size and action text. */
    struct Layout
    {
        juce::Rectangle<int> panel, close, image, text, progress;
        juce::Rectangle<int> action, folder, remove;
        juce::Rectangle<int> restore; // under the progress strip: the ways back
    };

    static Layout computeLayout (int width, int height, const juce::String& actionText, bool folderVisible);

    const Layout& getLayout() const noexcept        { return layout; }

    juce::TextButton& getActionButton() noexcept    { return actionButton; }
    juce::TextButton& getFolderButton() noexcept    { return folderButton; }
    juce::TextButton& getRemoveButton() noexcept    { return removeButton; }
    juce::TextButton& getCloseButton() noexcept     { return closeButton; }
    RestoreActions& getRestoreActions() noexcept    { return restoreActions; }

    /** The removal confirmation for a product of this name, tied to this page. */
    juce::MessageBoxOptions removalQuestion (const juce::String& productName);

    /** The description's area: the text column's height left between the lines
        above it and the info rows, which sit above the buttons. */
    static juce::Rectangle<int> descriptionArea (const Layout& layout, int infoRows);

    /** Whether the description is longer than its area: it then scrolls, and takes
        the keyboard focus (the arrows and Page Up/Down scroll it). */
    bool isDescriptionScrolling() const noexcept    { return descriptionView.getWantsKeyboardFocus(); }
    juce::Viewport& getDescriptionView() noexcept   { return descriptionView; }

    /** Handles the removal confirmation's answer: 1 is "Desinstalar". */
    void removalAnswered (int result);

    //==============================================================================
    /** Called whenever the page is hidden (closed by its button, by Escape, or by itself). */
    std::function<void()> onHidden;

    void visibilityChanged() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    /** A text button whose glyph is drawn as the theme's cross icon, since the
        embedded typeface has no "✕"; the text stays for accessibility. */
    class CloseButton : public juce::TextButton
    {
    public:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    void act();
    void openFolder();
    void confirmRemoval();
    void paintTexts (juce::Graphics&, const Product&);
    void layOutDescription();
    void paintProgress (juce::Graphics&);

    Store& store;
    juce::String slug;

    juce::TextButton actionButton, folderButton, removeButton;
    CloseButton closeButton;
    RestoreActions restoreActions { store };
    Layout layout;

    /** The laid-out description, as tall as its text. */
    class DescriptionText : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        juce::TextLayout text;
    };

    /** Scrolls the description; the ring shows while the keyboard is on it. */
    class DescriptionView : public juce::Viewport
    {
    public:
        void paintOverChildren (juce::Graphics&) override;
        void focusGained (FocusChangeType) override  { repaint(); }
        void focusLost (FocusChangeType) override    { repaint(); }
    };

    DescriptionView descriptionView;
    DescriptionText descriptionText;
    juce::String describedText;
    int describedWidth = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Detail)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Detail)
};
