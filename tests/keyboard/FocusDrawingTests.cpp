#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "store/Store.h"
#include "store/Text.h"
#include "ui/Detail.h"
#include "ui/Look.h"
#include "ui/Shell.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

// What the keyboard's focus draws and reaches, measured in a window that has the
// display's focus (these tests run one at a time).

namespace
{
    double channel (juce::uint8 value)
    {
        const auto c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    }

    double luminance (juce::Colour c)
    {
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    /** The WCAG 2 contrast ratio of two opaque colours. */
    double contrast (juce::Colour a, juce::Colour b)
    {
        auto la = luminance (a), lb = luminance (b);

        if (la < lb)
            std::swap (la, lb);

        return (la + 0.05) / (lb + 0.05);
    }

    /** The contrast of the most strongly drawn pixel in the area against the background. */
    double strongestContrast (const juce::Image& drawn, juce::Rectangle<int> area, juce::Colour background)
    {
        auto most = 1.0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = juce::jmax (most, contrast (drawn.getPixelAt (x, y), background));

        return most;
    }
}

// The sidebar's 11.5 px small print and the focused search field's ring, as the shell draws them.
TEST (FocusDrawing, SmallPrintAndTheFieldRingAsDrawn)
{
    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    const juce::ScopeGuard noLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    testing_support::ScopedTestHome home;
    Store store (testing_support::withoutSaving());
    auto reverb = testing_support::makePlugin ("a"), delay = testing_support::makePlugin ("b");
    reverb.category = "Reverb";
    delay.category = "Delay";
    store.setProducts ({ reverb, delay });

    Shell shell (store);
    shell.setSize (1360, 860);
    testing_support::OnScreen window (shell);
    ASSERT_TRUE (window.isFocused());
    shell.getSearchBox().grabKeyboardFocus();
    testing_support::settleFocus();
    ASSERT_TRUE (shell.getSearchBox().hasKeyboardFocus (true));

    const auto image = shell.createComponentSnapshot (shell.getLocalBounds(), true, 1.0f);

    // The strongest pixel of the letters: thin strokes at this size never reach the colour itself.
    EXPECT_GE (strongestContrast (image, { 0, shell.getHeight() - 26, 250, 20 }, th::bg), 4.5) << "the version";
    EXPECT_GE (strongestContrast (image, { 26, Shell::rowBounds (5).getY() - 34, 200, 24 }, th::bg), 4.5) << "the categories' heading";

    // The ring: 2 px across, each at 3:1 against the field and the header around it.
    const auto box = shell.getSearchBox().getBounds();

    for (int dx : { 0, 1 })
    {
        const auto pixel = image.getPixelAt (box.getX() + dx, box.getCentreY());
        EXPECT_GE (contrast (pixel, th::panel), 3.0) << dx;
        EXPECT_GE (contrast (pixel, th::bg), 3.0) << dx;
    }
}

// A long description takes a Tab stop where the keys scroll it, the page in a window as over the shell.
TEST (FocusDrawing, TheKeyboardScrollsALongDescription)
{
    testing_support::ScopedTestHome home;
    Store store (testing_support::withoutSaving());
    auto p = testing_support::makePlugin ("gate");
    p.description = juce::String::repeatedString (utf8 ("Detecção à frente do sinal, sem estalos. "), 60);
    store.setProducts ({ p });

    Detail detail (store);
    juce::Component host;
    host.setSize (1360, 860);
    detail.setSize (1360, 860);
    host.addAndMakeVisible (detail);
    detail.show ("gate");
    testing_support::OnScreen window (host);
    ASSERT_TRUE (window.isFocused());
    detail.grabKeyboardFocus();
    testing_support::settleFocus();
    auto& view = detail.getDescriptionView();

    for (int i = 0; i < 8 && ! view.hasKeyboardFocus (false); ++i)
        window.press (juce::KeyPress (juce::KeyPress::tabKey));

    ASSERT_TRUE (view.hasKeyboardFocus (false));
    EXPECT_EQ (view.getViewPositionY(), 0);
    window.press (juce::KeyPress (juce::KeyPress::pageDownKey));
    EXPECT_GT (view.getViewPositionY(), 0);
    window.press (juce::KeyPress (juce::KeyPress::endKey));
    EXPECT_EQ (view.getViewPositionY() + view.getViewHeight(), view.getViewedComponent()->getHeight());
    window.press (juce::KeyPress (juce::KeyPress::homeKey));
    EXPECT_EQ (view.getViewPositionY(), 0);
}
