/*
 * Enlarges the whole interface by the platform's hint when JUCE found no display scale.
 */
#include "ui/Theme.h"
#include "platform/Desktop.h"

namespace th
{
    float desktopScaleFor (double displayScale, double hint)
    {
        // JUCE reads the scale from XSETTINGS; where that (or dconf) gave one, it stands.
        if (std::abs (displayScale - 1.0) > 0.01 || hint <= 1.0)
            return 1.0f;

        return (float) hint;
    }

    void followDesktopScale()
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto* main = desktop.getDisplays().getPrimaryDisplay();

        if (main == nullptr)
            return;

        // Dividing the global factor out keeps a second call from counting it: 1.5 with a factor
        // of 1.5 is read as 1.0.
        const auto scale = desktopScaleFor (main->scale / (double) desktop.getGlobalScaleFactor(),
                                            platform::desktopScaleHint());

        if (scale > 1.0f)
            desktop.setGlobalScaleFactor (scale);
    }
}
