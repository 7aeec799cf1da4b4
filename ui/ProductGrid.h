#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "store/Job.h"

class Store;
struct Product;

/** One product as a card: banner, texts, state badge, progress line and one action button.
    It holds only the slug and looks the product up in the Store on every paint and refresh. */
class ProductCard : public juce::Component
{
public:
    ProductCard (Store& store, const juce::String& slug, std::function<void (const juce::String&)> onOpen);

    const juce::String& getSlug() const noexcept { return slug; }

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

    /** The running job's percentage as the badge shows it (halves to even). */
    static juce::String percentText (float progress);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    static constexpr int buttonWidth = 104;

private:
    void paintBanner (juce::Graphics&, const Product&, float c, float b) const;
    void paintTexts (juce::Graphics&, const Product&, float c, float a, float b) const;
    void paintProgressLine (juce::Graphics&, float c, float b, float progress) const;
    Badge badgeFor (const Product&, bool queued, const Job& running) const;

    const juce::String slug;
    Store& store;
    std::function<void (const juce::String&)> onOpen;
    juce::TextButton actionButton;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductCard)
};

//==============================================================================
/** The cards of the listed products, in as many columns as fit. */
class ProductGrid : public juce::Component
{
public:
    explicit ProductGrid (Store& store);

    /** Called with a product's slug when its card asks for the detail page. */
    std::function<void (const juce::String&)> onOpen;

    /** Shows these products; an unchanged list keeps its cards. */
    void setProducts (const juce::StringArray& slugs);

    /** Lays the cards out for the width; returns the grid's new height. */
    int layout (int width);

    const juce::OwnedArray<ProductCard>& getCards() const noexcept { return cards; }

    static constexpr int gap = 22;
    static constexpr int columnStep = 312;

private:
    Store& store;
    juce::OwnedArray<ProductCard> cards;
    juce::StringArray slugs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductGrid)
};
