#include "ui/Detail.h"
#include "store/Store.h"

// Placeholder bodies until the detail page arrives.
Detail::Detail (Store& s) : store (s) {}

void Detail::show (const juce::String& productSlug)
{
    slug = productSlug;
    refresh();
    setVisible (true);
    toFront (true);
}

void Detail::refresh() {}
