#include "ui/Look.h"
#include "ui/Theme.h"
#include "VessaAssets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
    /** The outline of each glyph the font lays out for the text, keyed by character. */
    std::vector<std::pair<juce::juce_wchar, juce::Path>> glyphOutlines (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);

        std::vector<std::pair<juce::juce_wchar, juce::Path>> outlines;

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            juce::Path path;
            glyphs.getGlyph (i).createPath (path);
            outlines.emplace_back (glyphs.getGlyph (i).getCharacter(), path);
        }

        return outlines;
    }

    /** A big-endian number at the offset of a font table, or 0 past its end. */
    int fontNumber (const char* font, int size, const char* tag, int offset, bool isSigned)
    {
        auto byteAt = [font] (int i) { return (int) (unsigned char) font[i]; };
        auto u16 = [&] (int i) { return (byteAt (i) << 8) | byteAt (i + 1); };
        auto u32 = [&] (int i) { return (u16 (i) << 16) | u16 (i + 2); };

        for (int i = 0, tables = u16 (4); i < tables; ++i)
        {
            const auto entry = 12 + 16 * i;

            if (std::memcmp (font + entry, tag, 4) == 0 && u32 (entry + 8) + offset + 2 <= size)
            {
                const auto value = u16 (u32 (entry + 8) + offset);
                return isSigned && value >= 0x8000 ? value - 0x10000 : value;
            }
        }

        return 0;
    }

    /** The missing-glyph box of the embedded Montserrat as JUCE draws it on its own,
        at the same place and size as glyphOutlines() draws. */
    juce::Path missingGlyphBox (float height)
    {
        auto bare = juce::Typeface::createSystemTypefaceFor (VessaAssets::montserrat460_ttf,
                                                             (size_t) VessaAssets::montserrat460_ttfSize);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (bare).withHeight (height), juce::String::charToString (0xe000), 0.0f, 0.0f);

        juce::Path box;
        glyphs.getGlyph (0).createPath (box);
        return box;
    }
}

//==============================================================================
TEST (Fonts, LettersBeyondLatin1AreDrawnNotBoxed)
{
    // Central European letters are in the embedded fonts; Cyrillic and Greek come
    // from a system font: through fontconfig (DejaVu, a test dependency), or from the
    // Windows Fonts folder (which tools/test.sh gives the Wine prefix).
    const auto text = juce::String::fromUTF8 ("Dvořák Łukasz źşğőč ЖΩ");
    // JUCE draws a character the face lacks as the face's box on Linux, as nothing on Windows.
    const auto box = missingGlyphBox (20.0f);
#if ! JUCE_WINDOWS
    ASSERT_FALSE (box.isEmpty());
#endif

    for (int kind : { th::regular, th::semibold, th::bold, th::display })
    {
        for (auto& [character, outline] : glyphOutlines (th::font (20.0f, kind), text))
        {
            if (character == ' ')
                continue;

            SCOPED_TRACE (juce::String ("kind ") + juce::String (kind) + ", U+"
                          + juce::String::toHexString ((int) character).paddedLeft ('0', 4));
            EXPECT_FALSE (outline.isEmpty());
            EXPECT_NE (outline.toString(), box.toString());
        }
    }
}

TEST (Fonts, TheLookKeepsJuceFromListingTheSystemFonts)
{
    // Nothing in this process made a typeface before: the look is the first, as in the program.
    const auto* before = std::getenv ("JUCE_FONT_PATH");
    const std::string previous = before != nullptr ? before : "";

    th::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

#if ! JUCE_WINDOWS
    // (JUCE on Windows lists nothing up front: it asks DirectWrite for a name when needed.)
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().isEmpty());
#endif

    // The setting that kept the list empty is gone again, so child processes never see it.
    const auto* after = std::getenv ("JUCE_FONT_PATH");
    EXPECT_EQ (after != nullptr, before != nullptr);
    EXPECT_EQ (after != nullptr ? std::string (after) : std::string(), previous);

    // The framework's own text still gets the embedded faces, and a glyph they lack a system font.
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr(), th::typefaces()[th::regular]);
    EXPECT_EQ (juce::Font ("DejaVu Serif", 14.0f, juce::Font::plain).getTypefacePtr(), th::typefaces()[th::regular]);

    for (auto& [character, outline] : glyphOutlines (juce::Font (14.0f), juce::String::fromUTF8 ("Жук")))
        EXPECT_FALSE (outline.isEmpty()) << (int) character;

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

TEST (Fonts, ASizeMeansTheSameOnEverySystem)
{
    // A font of height h spans the hhea line (ascender to descender) in h pixels on
    // Linux; Windows' GDI spans usWinAscent + usWinDescent instead. A capital H is
    // cap-height tall, so its outline shows which line the system used.
    const std::pair<const char*, int> fonts[] = {
        { VessaAssets::montserrat460_ttf, VessaAssets::montserrat460_ttfSize },
        { VessaAssets::montserrat700_ttf, VessaAssets::montserrat700_ttfSize },
        { VessaAssets::michroma_ttf, VessaAssets::michroma_ttfSize }
    };

    for (auto [data, size] : fonts)
    {
        const auto ascender = fontNumber (data, size, "hhea", 4, true);
        const auto descender = fontNumber (data, size, "hhea", 6, true);
        const auto capHeight = fontNumber (data, size, "OS/2", 88, true);
        ASSERT_GT (capHeight, 0);
        ASSERT_GT (ascender - descender, capHeight);

        // Both systems read the same line from the file.
        EXPECT_EQ (fontNumber (data, size, "OS/2", 74, false), ascender);
        EXPECT_EQ (fontNumber (data, size, "OS/2", 76, false), -descender);

        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (face).withHeight (100.0f), "H", 0.0f, 0.0f);
        ASSERT_EQ (glyphs.getNumGlyphs(), 1);

        juce::Path outline;
        glyphs.getGlyph (0).createPath (outline);
        EXPECT_NEAR (outline.getBounds().getHeight(), 100.0f * (float) capHeight / (float) (ascender - descender), 0.6f)
            << face->getName();
    }
}

TEST (Fonts, HeavyKindsDrawEveryScriptHeavier)
{
    // The ink of a line drawn white on black, summed: a heavier weight covers more.
    // Latin is the embedded Montserrat; Cyrillic comes from a system font with a bold
    // face (DejaVu Sans Bold); CJK from one with a single weight (WenQuanYi Micro Hei,
    // a test dependency), which is thickened.
    auto ink = [] (const juce::String& text, int kind)
    {
        juce::Image image (juce::Image::SingleChannel, 400, 80, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (th::font (40.0f, kind));
            g.drawSingleLineText (text, 10, 55);
        }

        double sum = 0.0;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += pixels.getPixelColour (x, y).getFloatAlpha();

        return sum;
    };

    struct Case
    {
        const char* script;
        const char* text;
    };

    const Case cases[] = { { "Latin", "Halo Verb" }, { "Cyrillic", "Жук Эхо" }, { "CJK", "中文標題音" } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        const auto text = juce::String::fromUTF8 (c.text);
        const auto regular = ink (text, th::regular);
        const auto semibold = ink (text, th::semibold);
        const auto bold = ink (text, th::bold);

#if JUCE_WINDOWS
        // Wine's prefix holds no CJK font.
        if (regular == 0.0)
            continue;
#endif
        ASSERT_GT (regular, 0.0);
        // A system font with two weights draws semibold with its bold face.
        EXPECT_GT (semibold, regular * 1.08) << "semibold " << semibold << ", regular " << regular;
        EXPECT_GT (bold, regular * 1.2) << "bold " << bold << ", regular " << regular;
        EXPECT_GE (bold, semibold) << "bold " << bold << ", semibold " << semibold;

        // Heavier, not wider: the line keeps its advance.
        EXPECT_NEAR (th::font (40.0f, th::bold).getStringWidthFloat (text) / th::font (40.0f, th::regular).getStringWidthFloat (text),
                     1.0f, 0.15f);
    }
}
