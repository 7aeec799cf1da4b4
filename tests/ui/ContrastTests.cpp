/*
 * Measures with the WCAG 2 formula whether the theme's text can be read on what lies behind it.
 * channel feeds luminance and luminance feeds contrast, all of them pure functions on colours. The
 * first test applies contrast to a table of colour pairs taken from the theme and the button
 * styles. The second renders status pills over generated banners and applies it pixel by pixel,
 * which needs a build that defines VESSA_DEMO_GENERATOR and a Python to run that script; without
 * the definition it is skipped.
 */
#include "common/TestSupport.h"
#include "ui/Look.h"
#include "ui/ProductGrid.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Turns one 8-bit sRGB channel into linear light from 0 to 1. The curve has a straight part
    // near black: 10 / 255 = 0.0392 still falls in it, 11 / 255 = 0.0431 goes through the power.
    double channel (juce::uint8 value)
    {
        const auto c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    }

    // The three weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored, which
    // is why contrast makes both colours opaque first.
    double luminance (juce::Colour c)
    {
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    /** The WCAG 2 contrast ratio of a text colour (drawn over the background, so
        its alpha counts) against that background, itself laid over black. */
    double contrast (juce::Colour textColour, juce::Colour background)
    {
        const auto under = juce::Colours::black.overlaidWith (background);
        const auto over = under.overlaidWith (textColour);
        auto a = luminance (over), b = luminance (under);

        // The lighter colour goes on top, so the order of the arguments' brightness does not
        // matter. The result runs from 1 for equal colours to 1.05 / 0.05 = 21 for white on black.
        if (a < b)
            std::swap (a, b);

        return (a + 0.05) / (b + 0.05);
    }

    // Gives the colour halfway along a gradient fill, for text that sits in the middle of the
    // button.
    juce::Colour midway (juce::Colour a, juce::Colour b)
    {
        return a.interpolatedWith (b, 0.5f);
    }
}

TEST (Contrast, EveryTextReadsOnItsBackground)
{
    // The second flag is what sets the hovered style apart from the plain one; the ghost button is
    // measured hovered too.
    const auto hovered = th::Look::buttonStyle ("primary", true, true, false, false);
    const auto primary = th::Look::buttonStyle ("primary", true, false, false, false);
    const auto danger = th::Look::buttonStyle ("danger", true, false, false, false);
    const auto ghost = th::Look::buttonStyle ("ghost", true, true, false, false);

    // Small text needs 4.5:1, large text (24 px, or 18.7 px bold) 3:1.
    struct Case { const char* what; juce::Colour text, background; double minimum; };
    // A translucent fill is laid over th::bg here, before it reaches contrast, which would
    // otherwise lay it over black and measure a darker background than the page shows. The
    // translucent text colours need no such step, as contrast draws them over the background
    // itself.
    const Case cases[] = {
        { "text on the sidebar and cards",          th::text,                                   th::bg,            4.5 },
        { "text on a hovered card",                 th::text,                                   th::panel,         4.5 },
        { "muted on the background",                th::muted,                                  th::bg,            4.5 },
        { "muted on a field or hovered card",       th::muted,                                  th::panel,         4.5 },
        { "card version, sidebar small print",      th::faint,                                  th::bg,            4.5 },
        { "card version on a hovered card",         th::faint,                                  th::panel,         4.5 },
        { "login footer",                           th::faint,                                  th::loginCard,     4.5 },
        { "sidebar rows",                           th::text.withAlpha (0.8f),                  th::bg,            4.5 },
        { "card category",                          th::accentHi.withAlpha ((juce::uint8) 230), th::bg,            4.5 },
        { "card category, hovered",                 th::accentHi.withAlpha ((juce::uint8) 230), th::panel,         4.5 },
        { "detail kind line",                       th::accentHi,                               th::bg,            4.5 },
        { "primary button, middle of its fill",     primary.text,                               midway (primary.fill, primary.fillTo), 4.5 },
        { "hovered primary, light end",             hovered.text,                               hovered.fill,      4.5 },
        { "hovered primary, dark end",              hovered.text,                               hovered.fillTo,    4.5 },
        { "danger button",                          danger.text,                                th::bg.overlaidWith (danger.fill), 4.5 },
        { "hovered ghost button",                   ghost.text,                                 th::bg.overlaidWith (ghost.fill),  4.5 },
        { "offline banner",                         th::text,                                   th::bg.overlaidWith (th::danger.withAlpha (0.12f)), 4.5 },
        { "banner placeholder name (20 px display)", th::text.withAlpha ((juce::uint8) 0x80),   th::panel,         3.0 },
    };

    // The check does not stop at a failure, so one run lists each pair that falls short, with the
    // ratio it reached.
    for (auto& c : cases)
        EXPECT_GE (contrast (c.text, c.background), c.minimum) << c.what << ": " << contrast (c.text, c.background);
}

namespace
{
    /** The contrast of a text colour against each rendered pixel behind it: the least. */
    [[maybe_unused]] double leastContrast (juce::Colour textColour, const juce::Image& behind, juce::Rectangle<int> area)
    {
        // Starts above 21, the highest ratio there is, so the first pixel always replaces it.
        auto least = 100.0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                least = juce::jmin (least, contrast (textColour, behind.getPixelAt (x, y)));

        return least;
    }

    /** The contrast of the most strongly drawn pixel in the area against the background. */
    [[maybe_unused]] double strongestContrast (const juce::Image& drawn, juce::Rectangle<int> area, juce::Colour background)
    {
        // Starts at 1, the lowest ratio there is, so an area with nothing drawn in it stays there.
        auto most = 1.0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = juce::jmax (most, contrast (drawn.getPixelAt (x, y), background));

        return most;
    }
}

// Each status pill over each of the demo store's plug-in banners, drawn as a card
// draws them: the label's colour against every pixel rendered behind its text.
TEST (Contrast, PillLabelsReadOverEveryDemoBanner)
{
#ifndef VESSA_DEMO_GENERATOR
    GTEST_SKIP() << "no demo store generator in this build";
#else
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // The default look is a global pointer to the local object above. The guard is declared after
    // look and so runs before look is destroyed, which keeps the pointer from outliving it, also
    // when an ASSERT leaves the test early.
    const juce::ScopeGuard noLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    // Supplies a unique path, which the generator gets as its output folder.
    const juce::TemporaryFile folder;
    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { "/usr/bin/python3", VESSA_DEMO_GENERATOR, folder.getFile().getFullPathName() }));
    // Reading to the end of the output waits for the script and keeps its pipe from filling up, so
    // the exit code and the pictures are looked at after it has finished.
    generator.readAllProcessOutput();
    ASSERT_EQ (generator.getExitCode(), 0u);

    // A card of the catalogue's usual width.
    const auto c = 338.0f, b = c * 9.0f / 16.0f;
    // At 16:9 a width of 338 gives a height of 190.125. The banner starts at 1, 1 inside an image
    // of 340 by 192, which leaves a narrow margin around it.
    const juce::Rectangle<float> bannerArea (1.0f, 1.0f, c, b);
    int banners = 0;

    for (auto slug : { "zelvor-gate", "zelvor-comp", "halo-verb", "abside", "prisma", "orbita" })
    {
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getFile().getChildFile ("banners").getChildFile (juce::String (slug) + ".jpg"));
        ASSERT_TRUE (picture.isValid()) << slug;
        ++banners;

        for (auto state : { ProductState::installed, ProductState::update, ProductState::queued })
        {
            // An empty job stands for no work under way. The badge brings its text, its colour and
            // the width limit from which the pill's area follows.
            const auto badge = ProductCard::badgeFor (state, Job());
            const auto pill = ProductCard::badgeArea (c, b, badge.maxWidth);

            // Draws the same banner and pill with or without the label. Both pictures share every
            // other step, so the one without a label holds just what lies behind the letters, the
            // pill's own fill included.
            auto render = [&] (const juce::String& label) {
                juce::Image image (juce::Image::RGB, (int) c + 2, (int) b + 2, true);
                juce::Graphics g (image);
                th::drawCover (g, picture, bannerArea);
                th::drawPill (g, pill, badge.colour, label);
                return image;
            };

            const auto withLabel = render (badge.text), behind = render ({});
            // The box leaves out the pill's rounded edge, where the banner shows through and no
            // letter is drawn, and is rounded to whole pixels for the loops.
            const auto textBox = pill.reduced (8.0f, 4.0f).toNearestInt();

            // The label is there, and every pixel behind it gives its colour 4.5:1.
            EXPECT_GT (strongestContrast (withLabel, textBox, behind.getPixelAt (textBox.getX(), textBox.getY())), 3.0) << slug;
            // This check reads the picture without the label, so it would pass even if the label
            // were not drawn at all; the check before it rules that out.
            EXPECT_GE (leastContrast (th::pillTextColour (badge.colour), behind, textBox), 4.5) << slug << " " << badge.text;
        }
    }

    EXPECT_EQ (banners, 6);
#endif
}

