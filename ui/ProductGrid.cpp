#include "ui/ProductGrid.h"
#include "store/Store.h"

// Placeholder bodies until the cards arrive.
ProductCard::ProductCard (Store& s, const juce::String& productSlug, std::function<void (const juce::String&)> open)
    : slug (productSlug), store (s), onOpen (std::move (open))
{
    addAndMakeVisible (actionButton);
}

void ProductCard::refreshState() {}
void ProductCard::act() {}
void ProductCard::paint (juce::Graphics&) {}
void ProductCard::resized() {}

ProductGrid::ProductGrid (Store& s) : store (s) {}

void ProductGrid::setProducts (const juce::StringArray& list)
{
    slugs = list;
}

int ProductGrid::layout (int width)
{
    setSize (width, 1);
    return 1;
}
