/*
 * Checks the theme's fonts, upper-casing, icons, cover pictures, pills and desktop scale. Pure
 * calculations are compared with tables of worked values, while drawing is checked by painting
 * into a transparent image and reading pixels back through the two helpers below. The last test
 * also works on the process environment: it changes GDK_SCALE, reads the hint after each change
 * and puts the old state back at its end.
 */
#include "ui/Theme.h"
#include "store/Text.h"
#include "platform/Platform.h"
#if ! JUCE_WINDOWS
 #include "platform/linux/XResources.h"
#endif

#include <cstdlib>

#include <gtest/gtest.h>

namespace
{
    // The final true clears the image. The helpers read any alpha above zero as paint, so leftover
    // memory would count as drawing.
    juce::Image transparentImage (int w, int h)
    {
        return juce::Image (juce::Image::ARGB, w, h, true);
    }

    /** The columns that hold any painted pixel. */
    juce::Range<int> paintedColumns (const juce::Image& image)
    {
        // -1 means no painted column yet. Columns are visited left to right, so the first hit
        // fixes the start and each later hit moves the end.
        int first = -1, last = -1;

        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    if (first < 0)
                        first = x;

                    last = x;
                }

        // The end is exclusive, hence last + 1: paint in columns 11 to 28 gives the range 11 to
        // 29. An untouched image gives an empty range.
        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }

    /** Coverage summed across one row between two columns, in pixels. */
    float rowCoverage (const juce::Image& image, int y, int fromX, int toX)
    {
        // Partly covered pixels count by their alpha, so a line's width can be measured in
        // fractions: alphas 128, 255 and 128 add up to about 2 pixels.
        float sum = 0.0f;

        for (int x = fromX; x < toX; ++x)
            sum += (float) image.getPixelAt (x, y).getAlpha() / 255.0f;

        return sum;
    }
}

//==============================================================================
TEST (Theme, FontKindsPickTheEmbeddedFaces)
{
    auto& faces = th::typefaces();

    for (auto& face : faces)
        ASSERT_NE (face, nullptr);

    // Distinct names: JUCE's glyph cache tells faces apart by name.
    juce::StringArray names;

    for (auto& face : faces)
        names.addIfNotAlreadyThere (face->getName());

    EXPECT_EQ (names.size(), 4);
    EXPECT_TRUE (faces[th::display]->getName().containsIgnoreCase ("Michroma"));

    // Kinds 0 to 3 each have their face. Values on either side of that range, such as -1 and 4,
    // must fall back to regular instead of being used as an index.
    const std::pair<int, int> kinds[] = { { 0, th::regular }, { 1, th::semibold }, { 2, th::bold }, { 3, th::display },
                                          { 7, th::regular }, { -1, th::regular }, { 4, th::regular } };

    for (auto [kind, face] : kinds)
    {
        auto f = th::font (14.0f, kind);
        // Typeface pointers are compared, so the font must hold the very object in the table, not
        // a face that merely looks alike.
        EXPECT_EQ (f.getTypefacePtr(), faces[(size_t) face]) << kind;
        EXPECT_FLOAT_EQ (f.getHeight(), 14.0f) << kind;
        // The style flags stay off even for the bold kind, because the weight comes from the
        // chosen face itself.
        EXPECT_FALSE (f.isBold() || f.isItalic() || f.isUnderlined()) << kind;
    }

    // Changing the height of a finished font must keep its face.
    EXPECT_EQ (th::font (28.0f, th::bold).withHeight (12.0f).getTypefacePtr(), faces[th::bold]);
}

TEST (Theme, SetKindReplacesTheProperty)
{
    juce::TextButton button;
    th::setKind (button, "ghost");
    th::setKind (button, "primary");

    EXPECT_EQ (button.getProperties()["kind"].toString(), "primary");
    // One property after two calls: the second kind overwrites the first under the same key.
    EXPECT_EQ (button.getProperties().size(), 1);
}

TEST (Theme, UpperCasesPortugueseLetters)
{
    const std::pair<const char*, const char*> cases[] = {
        { "ação",                                   "AÇÃO" },
        { "Pré-amp",                                "PRÉ-AMP" },
        { "áàâãäéèêëíìîïóòôõöúùûüç",                "ÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇ" },
        { "ÁUDIO já instalado",                     "ÁUDIO JÁ INSTALADO" },
        { "v1.0.1 • 12 MB",                         "V1.0.1 • 12 MB" },
        { "",                                       "" },
    };

    for (auto& [in, out] : cases)
        EXPECT_EQ (th::upper (utf8 (in)), utf8 (out)) << in;

    // Letters outside the table go through the framework's upper-casing only.
    for (auto* other : { "ñ", "ø", "ß", "ÿ" })
        EXPECT_EQ (th::upper (utf8 (other)), utf8 (other).toUpperCase()) << other;
}

//==============================================================================
TEST (Theme, IconSquareAndStroke)
{
    struct Case { juce::Rectangle<float> area, square; };
    // The side is the shorter edge and the rest is split evenly. For 40 × 18 the side is 18 and x
    // is (40 − 18) / 2 = 11; for 10 × 30 at y 7, y becomes 7 + (30 − 10) / 2 = 17.
    const Case cases[] = {
        { { 0.0f, 0.0f, 40.0f, 18.0f },  { 11.0f, 0.0f, 18.0f, 18.0f } },
        { { 5.0f, 7.0f, 10.0f, 30.0f },  { 5.0f, 17.0f, 10.0f, 10.0f } },
        { { 2.5f, 3.5f, 16.0f, 16.0f },  { 2.5f, 3.5f, 16.0f, 16.0f } },
    };

    for (auto& c : cases)
        EXPECT_EQ (th::iconSquare (c.area), c.square) << c.area.toString();

    // The stroke is 0.09 of the side with a floor of 1.4: 18 gives 1.62, while 10 would give 0.9
    // and is raised to 1.4.
    EXPECT_FLOAT_EQ (th::iconStroke (18.0f), 1.62f);
    EXPECT_FLOAT_EQ (th::iconStroke (10.0f), 1.4f);
    EXPECT_FLOAT_EQ (th::iconStroke (100.0f), 9.0f);
}

TEST (Theme, EveryIconDrawsInsideItsCentredSquare)
{
    for (int icon = 0; icon <= 14; ++icon)
    {
        auto image = transparentImage (40, 18);
        {
            // The inner scope ends the Graphics before the image is read, so the drawing is
            // complete by then.
            juce::Graphics g (image);
            th::drawIcon (g, icon, { 0.0f, 0.0f, 40.0f, 18.0f }, juce::Colours::white);
        }

        // The square is x 11 to 29; antialiasing may touch one column more on each side.
        auto columns = paintedColumns (image);
        EXPECT_FALSE (columns.isEmpty()) << icon;
        EXPECT_GE (columns.getStart(), 10) << icon;
        EXPECT_LE (columns.getEnd(), 30) << icon;
    }
}

TEST (Theme, UnknownIconsOnlySetTheColour)
{
    // -1 and 15 lie just outside the icon range 0 to 14 drawn in the test above.
    for (int icon : { -1, 15, 100 })
    {
        auto image = transparentImage (20, 20);
        juce::Graphics g (image);
        th::drawIcon (g, icon, { 0.0f, 0.0f, 20.0f, 20.0f }, juce::Colours::red);

        EXPECT_TRUE (paintedColumns (image).isEmpty()) << icon;

        // fillAll without an argument uses the context's current colour, so a red pixel shows that
        // drawIcon set the colour even though it painted no shape.
        g.fillAll();
        EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), juce::Colours::red.getARGB()) << icon;
    }
}

TEST (Theme, IconStrokesHaveTheStrokeWidth)
{
    // The knob's pointer is a vertical line of width t from the centre upwards.
    struct Case { float side; int row, fromX, toX; float width; };
    // Each row lies above the centre, where the pointer runs, and the columns bracket the middle.
    // At side 100 the 9 px line spans about 45.5 to 54.5, well inside 30 to 70.
    const Case cases[] = {
        { 100.0f, 35, 30, 70, 9.0f },   // t = 0.09 × 100
        { 10.0f,  3,  3,  7,  1.4f },   // t never below 1.4
    };

    for (auto& c : cases)
    {
        auto image = transparentImage ((int) c.side, (int) c.side);
        {
            juce::Graphics g (image);
            th::drawIcon (g, th::knob, { 0.0f, 0.0f, c.side, c.side }, juce::Colours::white);
        }

        EXPECT_NEAR (rowCoverage (image, c.row, c.fromX, c.toX), c.width, 0.15f) << c.side;
    }

    // The cross's strokes are 1.2 t wide: across the centre row both lines meet in one band.
    auto image = transparentImage (100, 100);
    {
        juce::Graphics g (image);
        // At side 100, t is 9 and the stroke 1.2 × 9 = 10.8. The check below reads row 30 over the
        // left half alone, so it meets one diagonal and expects about 15.27 px.
        th::drawIcon (g, th::cross, { 0.0f, 0.0f, 100.0f, 100.0f }, juce::Colours::white);
    }

    // A diagonal line of width w covers w × √2 of a row.
    EXPECT_NEAR (rowCoverage (image, 30, 0, 50), 10.8f * std::sqrt (2.0f), 0.3f);
}

//==============================================================================
TEST (Theme, CoverAreaScalesToCoverAndCentres)
{
    struct Case { int w, h; juce::Rectangle<float> area, expected; };
    // The larger of the two ratios is the scale, so no part of the area stays bare. For 1600 × 900
    // into 300 × 100 that is 300 / 1600 = 0.1875, not 100 / 900; the height becomes 168.75 and y
    // (100 − 168.75) / 2 = −34.375.
    const Case cases[] = {
        { 1600, 900, { 0.0f, 0.0f, 300.0f, 100.0f },    { 0.0f, -34.375f, 300.0f, 168.75f } },
        { 1600, 900, { 10.0f, 20.0f, 300.0f, 100.0f },  { 10.0f, -14.375f, 300.0f, 168.75f } },
        { 1600, 900, { 0.0f, 0.0f, 1360.0f, 860.0f },   { -84.444443f, 0.0f, 1528.8889f, 860.0f } },
        { 100, 400,  { 0.0f, 0.0f, 200.0f, 200.0f },    { 0.0f, -300.0f, 200.0f, 800.0f } },
    };

    for (auto& c : cases)
    {
        auto r = th::coverArea (c.w, c.h, c.area);
        EXPECT_NEAR (r.getX(), c.expected.getX(), 1e-3) << c.area.toString();
        EXPECT_NEAR (r.getY(), c.expected.getY(), 1e-3) << c.area.toString();
        EXPECT_NEAR (r.getWidth(), c.expected.getWidth(), 1e-3) << c.area.toString();
        EXPECT_NEAR (r.getHeight(), c.expected.getHeight(), 1e-3) << c.area.toString();
    }
}

TEST (Theme, DrawCoverShowsTheMiddleOfThePicture)
{
    // Red top half, blue bottom half: covered into a wide strip, the top rows
    // show red, the bottom rows blue, and the picture's edges are cut off.
    juce::Image picture (juce::Image::RGB, 1600, 900, false);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::red);
        g.setColour (juce::Colours::blue);
        g.fillRect (0, 450, 1600, 450);
    }

    auto image = transparentImage (300, 100);
    {
        juce::Graphics g (image);
        th::drawCover (g, picture, { 0.0f, 0.0f, 300.0f, 100.0f });
        th::drawCover (g, juce::Image(), { 0.0f, 0.0f, 300.0f, 100.0f });   // nothing
    }

    EXPECT_EQ (image.getPixelAt (150, 5).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (image.getPixelAt (150, 95).getARGB(), juce::Colours::blue.getARGB());

    // The red/blue edge sits at the picture's middle, 50 px down the strip (168.75 / 2 − 34.375).
    EXPECT_EQ (image.getPixelAt (150, 48).getARGB(), juce::Colours::red.getARGB());
    // Rows 48 and 51 keep a little away from the edge at 50, where scaling can blend the two
    // colours.
    EXPECT_EQ (image.getPixelAt (150, 51).getARGB(), juce::Colours::blue.getARGB());
}

TEST (Theme, PillIsRoundedByHalfItsHeight)
{
    // Only the height counts: 20 gives 10 and 26 gives 13, whatever the width or position.
    EXPECT_FLOAT_EQ (th::pillCorner ({ 0.0f, 0.0f, 60.0f, 20.0f }), 10.0f);
    EXPECT_FLOAT_EQ (th::pillCorner ({ 3.0f, 4.0f, 90.0f, 26.0f }), 13.0f);

    auto image = transparentImage (60, 20);
    {
        juce::Graphics g (image);
        th::drawPill (g, { 0.0f, 0.0f, 60.0f, 20.0f }, th::ok, {});
    }

    // Nearly opaque inside the round end, so a picture under it barely shows; the corners stay empty.
    EXPECT_GE (image.getPixelAt (8, 10).getAlpha(), 0xe6);
    // The centre of pixel (1, 1) is about 12 px from the round end's centre at (10, 10), beyond
    // the radius of 10. Pixel (58, 18) mirrors it at the other end.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (58, 18).getAlpha(), 0);
}

//==============================================================================
TEST (Theme, DesktopScaleFallsBackToGdkScaleAndXftDpi)
{
    // The display's own scale (from XSETTINGS) stands; only a plain 1 takes the hint.
    EXPECT_EQ (th::desktopScaleFor (2.0, 1.5), 1.0f);
    EXPECT_EQ (th::desktopScaleFor (1.0, 2.0), 2.0f);
    EXPECT_EQ (th::desktopScaleFor (1.0, 1.25), 1.25f);
    // A hint of 0 stands for no hint, and the factor stays 1.
    EXPECT_EQ (th::desktopScaleFor (1.0, 0.0), 1.0f);

   #if ! JUCE_WINDOWS
    struct Case { const char* resources; double scale; };
    // The scale is the Xft.dpi value over 96: 192 gives 2 and 144 gives 1.5. A missing, unreadable
    // or too small value gives 0, meaning no hint; 72 would be 0.75.
    const Case cases[] = {
        { "Xft.dpi:\t192\nXft.antialias:\t1\n", 2.0 },
        { "Xcursor.size: 24\nXft.dpi: 144\n",   1.5 },
        { "Xft.dpi:\t96\n",                     1.0 },
        { "Xft.dpi: 72\n",                      0.0 },     // below 1: ignored
        { "Xft.dpi: lots\n",                    0.0 },
        { "Xft.hinting: 1\n",                   0.0 },
        { "",                                   0.0 },
    };

    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (platform::scaleFromXResources (c.resources), c.scale) << c.resources;
   #endif

   #if JUCE_WINDOWS
    // Windows gives JUCE each monitor's scale itself; there is no hint to add.
    EXPECT_DOUBLE_EQ (platform::desktopScaleHint(), 0.0);
   #else
    // GDK_SCALE wins when it is a whole number; otherwise the X resources decide.
    const auto* old = std::getenv ("GDK_SCALE");
    // The text is copied because later setenv calls may invalidate the pointer from getenv.
    // Afterwards the pointer is only tested for null, which tells an unset variable from an empty
    // one.
    const std::string previous = old != nullptr ? old : "";

    const std::pair<const char*, double> gdk[] = { { "2", 2.0 }, { "3", 3.0 } };

    for (auto& [value, scale] : gdk)
    {
        ::setenv ("GDK_SCALE", value, 1);
        EXPECT_DOUBLE_EQ (platform::desktopScaleHint(), scale) << value;
    }

    ::unsetenv ("GDK_SCALE");
    // With the variable unset, this is what the machine's X resources give. It differs between
    // machines, so the refused values are compared with it and not with a constant.
    const auto fromX = platform::desktopScaleHint();

    // Being a whole number is not enough: 0 and 9 are passed over as well.
    for (auto* ignored : { "1.5", "0", "9", "x2", "" })
    {
        ::setenv ("GDK_SCALE", ignored, 1);
        EXPECT_DOUBLE_EQ (platform::desktopScaleHint(), fromX) << ignored;
    }

    // The environment belongs to the whole process, so later tests would otherwise see the last
    // value set here.
    if (old != nullptr)
        ::setenv ("GDK_SCALE", previous.c_str(), 1);
    else
        ::unsetenv ("GDK_SCALE");
   #endif
}
