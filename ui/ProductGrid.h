#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "store/ProductState.h"

class Store;
struct Product;

/** One product as a card: banner, texts, state badge, progress line and one action button.
    It holds only the slug and looks the product up in the Store on every paint and refresh.
    The grid reuses a card for another product as the view scrolls (showProduct). */
class ProductCard : public juce::Component
{
public:
    ProductCard (Store& store, const juce::String& slug, std::function<void (const juce::String&)> onOpen);

    const juce::String& getSlug() const noexcept { return slug; }

    /** Shows another product: the card taken up again for another row. */
    void showProduct (const juce::String& newSlug);

    /** The shell's timer, with whether the product is queued now: a queued card is
        refreshed on every tick, and once more as its product leaves the queue. */
    void followQueue (bool queuedNow);

    /** Sets the action button's text, kind and enabled state from the Store. */
    void refreshState();

    /** The action button's click: queue an install or update, else open the detail page. */
    void act();

    juce::TextButton& getActionButton() noexcept { return actionButton; }

    /** The state badge over the banner; an empty text means none. */
    struct Badge
    {
        juce::String text;
        juce::Colour colour;
        float maxWidth = 0.0f;  // before it is limited to the room the banner leaves
    };

    /** The badge as paint() draws it now. */
    Badge currentBadge() const;

    /** The badge of a product in this state; job is the product's own job while it is in
        the queue (a waiting one shows its early download, then "Baixado, aguardando"). */
    static Badge badgeFor (ProductState, const Job& job);

    /** Where the badge lies on the banner of a card whose inside (the card less its
        one-pixel edge) is insideWidth wide and whose banner is bannerHeight high. */
    static juce::Rectangle<float> badgeArea (float insideWidth, float bannerHeight, float maxWidth);

    /** The running job's percentage as the badge shows it (halves to even). */
    static juce::String percentText (float progress);

    /** What the button of the product whose job runs says it is doing. */
    static juce::String runningText (JobKind kind);

    /** The bottom row of a card whose text column is w wide: the category gets the
        left half and the version the rest up to the button, unless the version needs
        more, which it then takes from the category. */
    struct BottomRow
    {
        float categoryWidth = 0.0f, versionX = 0.0f, versionWidth = 0.0f;
    };

    static BottomRow bottomRow (float w, float versionTextWidth);

    /** What a screen reader says after the card's name: kind, version and state, as in
        "Plugin VST3, v1.2.0, instalado, atualização para v1.3.0 disponível". */
    static juce::String spokenDescription (const Product&, ProductState, const Job& job);

    /** The card's spoken description now (empty for a product no longer listed). */
    juce::String currentDescription() const;

    /** The card's progress as 0 to 100 and its text, while its job runs (else 0, and the state). */
    double progressValue() const;
    juce::String progressText() const;

    /** One object for a screen reader: named after the product, with "press" (the
        button) and "showMenu" (the detail page) and the job's progress as its value. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool isHovered() const noexcept { return hovered; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    static constexpr int buttonWidth = 104;

private:
    /** The card stays lit while the pointer is over its own button: the framework
        tells the card the pointer left when it enters a child. */
    struct ButtonHover : public juce::MouseListener
    {
        explicit ButtonHover (ProductCard& c) : card (c) {}
        void mouseEnter (const juce::MouseEvent&) override   { card.updateHover(); }
        void mouseExit (const juce::MouseEvent&) override    { card.updateHover(); }
        ProductCard& card;
    };

    void updateHover();

    void paintBanner (juce::Graphics&, const Product&, float insideWidth, float bannerHeight) const;
    void paintTexts (juce::Graphics&, const Product&, float insideWidth, float insideHeight, float bannerHeight) const;
    void paintProgressLine (juce::Graphics&, float insideWidth, float bannerHeight, float progress) const;

    juce::String slug;
    Store& store;
    std::function<void (const juce::String&)> onOpen;
    juce::TextButton actionButton;
    ButtonHover buttonHover { *this };
    bool hovered = false;
    bool wasQueued = false; // as the shell's timer last saw it
    juce::String spoken;    // the description last told to the accessibility backend

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductCard)
};

//==============================================================================
/** The listed products as cards, in as many columns as fit.

    The grid is as tall as all of its rows, but cards exist only for the rows in view
    of the enclosing scroll view and one row either side; they are taken up again for
    other products as the view scrolls, like the rows of a list box. Outside a scroll
    view every product has its card. */
class ProductGrid : public juce::Component
{
public:
    explicit ProductGrid (Store& store);
    ~ProductGrid() override;

    /** Called with a product's slug when its card asks for the detail page. */
    std::function<void (const juce::String&)> onOpen;

    /** Shows these products; an unchanged list keeps its cards. */
    void setProducts (const juce::StringArray& slugs);

    /** Lays the cards out for the width; returns the grid's new height. */
    int layout (int width);

    /** The cards that exist now, in list order: those in and near the view. */
    const juce::OwnedArray<ProductCard>& getCards() const noexcept { return cards; }

    /** The products listed, in order, whether their cards exist or not. */
    const juce::StringArray& getSlugs() const noexcept              { return slugs; }
    int getNumProducts() const noexcept                             { return slugs.size(); }

    /** Where the card of the product at this place in the list lies (grid coordinates). */
    juce::Rectangle<int> boundsOfProduct (int index) const;

    /** The product's card, while it is in or near the view; otherwise nullptr. */
    ProductCard* cardFor (const juce::String& slug) const;

    /** Scrolls the enclosing scroll view just enough to show the product's card whole,
        and returns that card (nullptr for an index outside the list). */
    ProductCard* scrollToProduct (int index);

    /** How many columns the last layout gave. */
    int getNumColumns() const noexcept                              { return columns; }

    void moved() override;
    void parentSizeChanged() override;

    /** Gives the card of the product at this place in the list the keyboard focus,
        scrolling it into view first. */
    void focusCard (int index);

    /** The arrow keys move the focus between the cards, a row at a time up and down. */
    bool keyPressed (const juce::KeyPress&) override;

    /** A list for a screen reader, with the cards that exist as its items. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    static constexpr int gap = 22;
    static constexpr int columnStep = 312;

private:
    juce::Range<int> productsInView() const;
    void updateCards();

    Store& store;
    juce::OwnedArray<ProductCard> cards;    // cards[k] shows slugs[firstCard + k]
    juce::OwnedArray<ProductCard> spare;    // hidden, waiting to be taken up again
    juce::StringArray slugs;
    int firstCard = 0;
    int columns = 1, cardWidth = 0, cardHeight = 110;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductGrid)
};
