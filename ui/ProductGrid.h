#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Store;

/** One product as a card: banner, texts, state badge, progress line and one action button. */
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

    void paint (juce::Graphics&) override;
    void resized() override;

private:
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

private:
    Store& store;
    juce::OwnedArray<ProductCard> cards;
    juce::StringArray slugs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductGrid)
};
