#include "ui/Shell.h"
#include "store/Store.h"

Shell::Shell (Store& s) : store (s) {}

void Shell::refresh()                           { applyFilter(); repaint(); }
void Shell::applyFilter()                       {}
void Shell::showDetail (const juce::String&)    {}
void Shell::openSettings()                      {}

void Shell::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colour (0xffededf0));
    g.drawText ("Todos os produtos", getLocalBounds(), juce::Justification::centred);
}
