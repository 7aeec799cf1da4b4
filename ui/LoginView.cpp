#include "ui/LoginView.h"
#include "store/Store.h"

LoginView::LoginView (Store& s) : store (s) {}

void LoginView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0b));
    g.setColour (juce::Colour (0xffededf0));
    g.drawText ("Entrar", getLocalBounds(), juce::Justification::centred);
}
