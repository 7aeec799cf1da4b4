#include "ui/SettingsPanel.h"
#include "store/Store.h"

// Placeholder bodies until the settings panel arrives.
SettingsPanel::SettingsPanel (Store& s) : store (s) {}

void SettingsPanel::open()
{
    setVisible (true);
    toFront (true);
}

void SettingsPanel::save()
{
    setVisible (false);
}
