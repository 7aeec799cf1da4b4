#include "ui/Theme.h"
#include "VessaAssets.h"

// Placeholder bodies; the real drawing arrives with the look.
namespace th
{
    const std::array<juce::Typeface::Ptr, 4>& typefaces()
    {
        static const std::array<juce::Typeface::Ptr, 4> table {
            juce::Typeface::createSystemTypefaceFor (VessaAssets::montserrat460_ttf, (size_t) VessaAssets::montserrat460_ttfSize),
            juce::Typeface::createSystemTypefaceFor (VessaAssets::montserrat600_ttf, (size_t) VessaAssets::montserrat600_ttfSize),
            juce::Typeface::createSystemTypefaceFor (VessaAssets::montserrat700_ttf, (size_t) VessaAssets::montserrat700_ttfSize),
            juce::Typeface::createSystemTypefaceFor (VessaAssets::michroma_ttf, (size_t) VessaAssets::michroma_ttfSize)
        };
        return table;
    }

    juce::Font font (float height, int kind)
    {
        auto index = (kind == semibold || kind == bold || kind == display) ? kind : regular;
        return juce::Font (typefaces()[(size_t) index]).withHeight (height);
    }

    void setKind (juce::Button& button, const juce::String& kind)
    {
        button.getProperties().set ("kind", kind);
    }

    juce::String upper (const juce::String& t)                                                   { return t.toUpperCase(); }
    void drawIcon (juce::Graphics&, int, juce::Rectangle<float>, juce::Colour)                   {}
    void drawPill (juce::Graphics&, juce::Rectangle<float>, juce::Colour, const juce::String&)   {}
    void drawCover (juce::Graphics&, const juce::Image&, juce::Rectangle<float>)                 {}

    juce::Image appIcon()       { return juce::ImageCache::getFromMemory (VessaAssets::appicon_png, VessaAssets::appicon_pngSize); }
    juce::Image brandLogo()     { return juce::ImageCache::getFromMemory (VessaAssets::logo_png, VessaAssets::logo_pngSize); }
    juce::Image heroPicture()   { return juce::ImageCache::getFromMemory (VessaAssets::hero_jpg, VessaAssets::hero_jpgSize); }
    juce::Image brandEmblem()   { return juce::ImageCache::getFromMemory (VessaAssets::emblem_png, VessaAssets::emblem_pngSize); }
}
