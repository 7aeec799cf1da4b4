#include "ui/Theme.h"
#include "platform/Desktop.h"
#include "store/FontFiles.h"
#include "VessaAssets.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>

// The embedded typefaces, and the system fonts behind them for the characters
// they lack (Greek, Cyrillic, symbols a user may type into a name), so no text
// is drawn as missing-glyph boxes.

namespace
{
    //==============================================================================
    /** Which characters a font file has a glyph for, read from its cmap. */
    class Coverage
    {
    public:
        Coverage (const void* data, size_t size)
        {
            if (FT_Init_FreeType (&library) == 0)
                if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) != 0)
                    face = nullptr;
        }

        ~Coverage()
        {
            if (face != nullptr)
                FT_Done_Face (face);

            if (library != nullptr)
                FT_Done_FreeType (library);
        }

        bool has (juce::juce_wchar c) const
        {
            // FreeType faces are not safe across threads; a lookup is short.
            const juce::ScopedLock hold (lock);
            return face != nullptr && FT_Get_Char_Index (face, (FT_ULong) c) != 0;
        }

    private:
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        juce::CriticalSection lock;

        JUCE_DECLARE_NON_COPYABLE (Coverage)
    };

    //==============================================================================
    /** The system fonts found through fontconfig, one per character asked for.
        Nothing is looked up, and fontconfig not even started, until a character
        that no embedded font has is drawn. */
    class SystemFallback : private juce::DeletedAtShutdown
    {
    public:
        ~SystemFallback() override
        {
            clearSingletonInstance();
        }

        /** A typeface that draws the character, or null when no font has it; for
            bold, a bold face where the system has one. */
        juce::Typeface::Ptr faceFor (juce::juce_wchar c, bool bold)
        {
            const juce::ScopedLock hold (lock);
            const auto key = std::make_pair (c, bold);
            auto found = byCharacter.find (key);

            if (found != byCharacter.end())
                return found->second;

            juce::Typeface::Ptr face;

            for (auto& file : platform::fontFilesFor (c, bold))
            {
                face = faceFromFile (file);

                if (face != nullptr)
                    break;
            }

            byCharacter[key] = face;
            return face;
        }

        JUCE_DECLARE_SINGLETON (SystemFallback, false)

    private:
        juce::Typeface::Ptr faceFromFile (const juce::File& file)
        {
            auto known = byFile.find (file.getFullPathName());

            if (known != byFile.end())
                return known->second;

            const auto data = fontfiles::read (file);
            juce::Typeface::Ptr face;

            if (data.getSize() > 0)
                face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

            byFile[file.getFullPathName()] = face;
            return face;
        }

        juce::CriticalSection lock;
        std::map<std::pair<juce::juce_wchar, bool>, juce::Typeface::Ptr> byCharacter;
        std::map<juce::String, juce::Typeface::Ptr> byFile;
    };

    JUCE_IMPLEMENT_SINGLETON (SystemFallback)

    //==============================================================================
    /** One embedded font: its own glyphs where it has them, a system font's for
        the rest. A glyph number carries the font that draws it in its top byte (0:
        the embedded font itself), and that font's own glyph number below: JUCE's
        FreeType typefaces number glyphs by character, Windows' by glyph index.
        A heavy font asks for bold system faces; where the system has only a
        regular one for a character (most CJK fonts come in one weight), that
        face's outlines are thickened by the given part of the font's height. */
    class EmbeddedTypeface : public juce::Typeface
    {
    public:
        EmbeddedTypeface (juce::Typeface::Ptr ownFace, const void* data, size_t size, float emboldening)
            : juce::Typeface (ownFace->getName(), ownFace->getStyle()),
              own (ownFace),
              coverage (data, size),
              extraWeight (emboldening)
        {
        }

        float getAscent() const override                { return own->getAscent(); }
        float getDescent() const override               { return own->getDescent(); }
        float getHeightToPointsFactor() const override  { return own->getHeightToPointsFactor(); }
        bool isHinted() const override                  { return own->isHinted(); }

        float getStringWidth (const juce::String& text) override
        {
            float width = 0.0f;
            forEachRun (text, [&] (juce::Typeface* face, const juce::String& run)
            {
                if (face != nullptr)
                    width += face->getStringWidth (run);
            });
            return width;
        }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
        {
            xOffsets.add (0.0f);
            float x = 0.0f;

            forEachRun (text, [&] (juce::Typeface* face, const juce::String& run)
            {
                if (face == nullptr)
                {
                    // No font has it: nothing is drawn, rather than a box.
                    for (auto p = run.getCharPointer(); ! p.isEmpty(); p.getAndAdvance())
                    {
                        glyphs.add (noFontGlyph);
                        xOffsets.add (x);
                    }

                    return;
                }

                const auto tag = tagOf (face);
                juce::Array<int> runGlyphs;
                juce::Array<float> runOffsets;
                face->getGlyphPositions (run, runGlyphs, runOffsets);

                for (int i = 0; i < runGlyphs.size(); ++i)
                {
                    glyphs.add (tag | (runGlyphs[i] & glyphMask));
                    xOffsets.add (x + runOffsets[i + 1]);
                }

                x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
            });
        }

        bool getOutlineForGlyph (int glyph, juce::Path& path) override
        {
            if (auto face = faceForGlyph (glyph))
            {
                if (! face->getOutlineForGlyph (glyph & glyphMask, path))
                    return false;

                if (thickens (*face))
                    embolden (path);

                return true;
            }

            path.clear();
            return false;
        }

        juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
        {
            auto face = faceForGlyph (glyph);

            if (face == nullptr)
                return nullptr;

            if (! thickens (*face))
                return face->getEdgeTableForGlyph (glyph & glyphMask, transform, fontHeight);

            // As Typeface's own, with the thickened outline and the face's own hinting.
            juce::Path path;

            if (! face->getOutlineForGlyph (glyph & glyphMask, path) || path.isEmpty())
                return nullptr;

            embolden (path);
            face->applyVerticalHintingTransform (fontHeight, path);
            return new juce::EdgeTable (path.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0),
                                        path, transform);
        }

    private:
        static constexpr int tagShift = 24;
        static constexpr int glyphMask = (1 << tagShift) - 1;
        static constexpr int noFontGlyph = 0x7f << tagShift;

        /** A system face that stands in for this heavy font without a weight of its own. */
        bool thickens (juce::Typeface& face) const
        {
            return extraWeight > 0.0f && &face != own.get() && ! face.getStyle().containsIgnoreCase ("bold");
        }

        /** The outline and copies of it moved right and up by the extra weight: with
            glyph outlines wound one way, the non-zero fill of them all is their union,
            every stroke that much wider and taller, the counters that much smaller. */
        void embolden (juce::Path& path) const
        {
            const auto original = path;
            path.setUsingNonZeroWinding (true);

            for (auto [dx, dy] : { std::pair<float, float> { extraWeight, 0.0f }, { 0.0f, -extraWeight }, { extraWeight, -extraWeight } })
                path.addPath (original, juce::AffineTransform::translation (dx, dy));
        }

        /** The top byte that names the face in a glyph number; fallback faces are
            numbered in the order this font first used them. */
        int tagOf (juce::Typeface* face)
        {
            if (face == own.get())
                return 0;

            const juce::ScopedLock hold (fallbackLock);

            for (int i = 0; i < fallbacks.size(); ++i)
                if (fallbacks.getObjectPointerUnchecked (i) == face)
                    return (i + 1) << tagShift;

            // Past the last tag the glyph is drawn as nothing, rather than by the wrong font.
            if (fallbacks.size() + 1 >= (noFontGlyph >> tagShift))
                return noFontGlyph;

            fallbacks.add (face);
            return fallbacks.size() << tagShift;
        }

        juce::Typeface::Ptr faceForGlyph (int glyph)
        {
            const auto tag = (glyph >> tagShift) & 0x7f;

            if (tag == 0)
                return own;

            const juce::ScopedLock hold (fallbackLock);
            return tag <= fallbacks.size() ? juce::Typeface::Ptr (fallbacks[tag - 1]) : juce::Typeface::Ptr();
        }

        /** Calls back with each stretch of the text that one font draws (null: none). */
        template <typename Callback>
        void forEachRun (const juce::String& text, Callback&& callback)
        {
            juce::String run;
            // Fallback faces stay alive in the fallback's table.
            juce::Typeface* runFace = nullptr;

            for (auto p = text.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();
                juce::Typeface::Ptr faceHere = coverage.has (c) ? own : SystemFallback::getInstance()->faceFor (c, extraWeight > 0.0f);

                if (run.isNotEmpty() && faceHere.get() != runFace)
                {
                    callback (runFace, run);
                    run.clear();
                }

                runFace = faceHere.get();
                run += juce::String::charToString (c);
            }

            if (run.isNotEmpty())
                callback (runFace, run);
        }

        juce::Typeface::Ptr own;
        Coverage coverage;
        const float extraWeight;
        juce::CriticalSection fallbackLock;
        juce::ReferenceCountedArray<juce::Typeface> fallbacks;

        JUCE_DECLARE_NON_COPYABLE (EmbeddedTypeface)
    };

    //==============================================================================
    /** Owns the embedded typefaces. It goes with the framework's other shut-down
        objects, before the leak detectors count the typefaces' glyph caches. */
    class EmbeddedFaces : private juce::DeletedAtShutdown
    {
    public:
        EmbeddedFaces()
        {
            const std::pair<const char*, int> fonts[] = {
                { VessaAssets::montserrat460_ttf, VessaAssets::montserrat460_ttfSize },
                { VessaAssets::montserrat600_ttf, VessaAssets::montserrat600_ttfSize },
                { VessaAssets::montserrat700_ttf, VessaAssets::montserrat700_ttfSize },
                { VessaAssets::michroma_ttf,      VessaAssets::michroma_ttfSize } };

            // Montserrat 600 and 700 against its 460, in its stems: what a regular system
            // face gains in each, as a part of the font's height.
            const float emboldening[] = { 0.0f, 0.018f, 0.032f, 0.0f };

            for (size_t i = 0; i < table.size(); ++i)
            {
                auto own = juce::Typeface::createSystemTypefaceFor (fonts[i].first, (size_t) fonts[i].second);
                table[i] = new EmbeddedTypeface (own, fonts[i].first, (size_t) fonts[i].second, emboldening[i]);
            }
        }

        ~EmbeddedFaces() override
        {
            clearSingletonInstance();
        }

        std::array<juce::Typeface::Ptr, 4> table;

        // Built under the singleton's lock, so concurrent first callers wait.
        JUCE_DECLARE_SINGLETON (EmbeddedFaces, false)
    };

    JUCE_IMPLEMENT_SINGLETON (EmbeddedFaces)
}

namespace th
{
    const std::array<juce::Typeface::Ptr, 4>& typefaces()
    {
        return EmbeddedFaces::getInstance()->table;
    }

    juce::Font font (float height, int kind)
    {
        auto index = (kind == semibold || kind == bold || kind == display) ? kind : regular;
        return juce::Font (typefaces()[(size_t) index]).withHeight (height);
    }
}
