/*
 * Draws the shared visual pieces (icons, field frames, pills, panels and cover pictures) and
 * supplies upper-case text and the embedded images. Icons are described in fractions of a unit
 * square and scaled to the area given, so one description serves all sizes. Small geometry
 * functions work out squares, strokes and corners for the painters. A field's frame is split in
 * two: the editor keeps its own outline transparent and asks its parent to repaint, and the parent
 * draws the frame with drawFieldBox. Painters change the colour or font of the Graphics they are
 * given and do not restore it.
 */
#include "ui/Theme.h"
#include "store/Text.h"
#include "VessaAssets.h"

namespace th
{
    //==============================================================================
    void setKind (juce::Button& button, const juce::String& kind)
    {
        // Only stores the property. Setting it does not repaint the button, so a change on a
        // visible button needs its own repaint.
        button.getProperties().set ("kind", kind);
    }

    // Runs the library's conversion first and then replaces any accented letter it left in lower
    // case. If "Ação" comes back as "AçãO", the table turns it into "AÇÃO"; letters already
    // converted are not in the table and pass through.
    juce::String upper (const juce::String& original)
    {
        // The C runtime's towupper may leave accented letters alone, whatever the locale.
        static const juce::String lower = utf8 ("áàâãäéèêëíìîïóòôõöúùûüç");
        // Letters are matched by position, so both strings must keep the same length and order.
        static const juce::String upperCase = utf8 ("ÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇ");

        auto u = original.toUpperCase();
        juce::String result;
        // Each letter in the table takes as many UTF-8 bytes as its capital, so this size is
        // enough for the whole result.
        result.preallocateBytes (u.getNumBytesAsUTF8());

        // Walks with a character pointer because UTF-8 characters vary in length and indexing
        // would rescan the string at each step.
        for (auto p = u.getCharPointer(); ! p.isEmpty();)
        {
            auto c = p.getAndAdvance();
            auto i = lower.indexOfChar (c);
            result += i >= 0 ? upperCase[i] : c;
        }

        return result;
    }

    //==============================================================================
    juce::Rectangle<float> iconSquare (juce::Rectangle<float> area)
    {
        // The largest square that fits, centred: an area of 30 by 44 gives a side of 30, placed 7
        // px down.
        auto s = juce::jmin (area.getWidth(), area.getHeight());
        return { area.getX() + (area.getWidth() - s) / 2.0f, area.getY() + (area.getHeight() - s) / 2.0f, s, s };
    }

    // Strokes grow with the icon but not below 1.4 px, a floor that holds up to a side of about
    // 15.5. A side of 18 gives 1.62, and 30 gives 2.7.
    float iconStroke (float side)
    {
        return juce::jmax (1.4f, 0.09f * side);
    }

    // The colour is set once for all the strokes and fills below. The area need not be square,
    // since the icon is fitted to a centred square inside it.
    void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> area, juce::Colour colour)
    {
        g.setColour (colour);

        const auto square = iconSquare (area);
        const auto s = square.getWidth();
        const auto t = iconStroke (s);
        const auto x0 = square.getX();
        const auto y0 = square.getY();
        const auto cx = x0 + 0.5f * s;
        const auto cy = y0 + 0.5f * s;

        // These helpers turn fractions of the icon's square into pixels. inset (0.14) leaves a 14%
        // margin on every side, and so a box 72% wide.
        auto at = [=] (float fx, float fy)                     { return juce::Point<float> (x0 + fx * s, y0 + fy * s); };
        auto box = [=] (float fx, float fy, float fw, float fh) { return juce::Rectangle<float> (x0 + fx * s, y0 + fy * s, fw * s, fh * s); };
        auto inset = [=] (float k)                              { return box (k, k, 1.0f - 2.0f * k, 1.0f - 2.0f * k); };

        auto segment = [&] (float ax, float ay, float bx, float by, float width)
        {
            g.drawLine ({ at (ax, ay), at (bx, by) }, width);
        };

        // Converts the points itself, so they are passed as plain fractions and not through at(),
        // which would scale them twice.
        auto polyline = [&] (std::initializer_list<juce::Point<float>> points, bool closed)
        {
            juce::Path p;
            bool first = true;

            for (auto& point : points)
            {
                if (first)
                    p.startNewSubPath (at (point.x, point.y));
                else
                    p.lineTo (at (point.x, point.y));

                first = false;
            }

            if (closed)
                p.closeSubPath();

            return p;
        };

        auto stroke = [&] (const juce::Path& p, float width, juce::PathStrokeType::JointStyle joint,
                           juce::PathStrokeType::EndCapStyle cap)
        {
            g.strokePath (p, juce::PathStrokeType (width, joint, cap));
        };

        switch (icon)
        {
            case grid:
                // Tiles run from 0.12 to 0.46 and from 0.54 to 0.88, which keeps the outer margins
                // equal and a gap of 0.08 between them.
                for (auto corner : { at (0.12f, 0.12f), at (0.54f, 0.12f), at (0.12f, 0.54f), at (0.54f, 0.54f) })
                    g.drawRoundedRectangle (corner.x, corner.y, 0.34f * s, 0.34f * s, 0.06f * s, t);
                break;

            case knob:
                g.drawEllipse (inset (0.14f), t);
                segment (0.5f, 0.5f, 0.5f, 0.2f, t);
                break;

            case window:
                g.drawRoundedRectangle (box (0.12f, 0.18f, 0.76f, 0.64f), 0.06f * s, t);
                segment (0.12f, 0.36f, 0.88f, 0.36f, t);
                break;

            case tick:
                stroke (polyline ({ { 0.2f, 0.52f }, { 0.42f, 0.74f }, { 0.8f, 0.28f } }, false),
                        1.3f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
                break;

            case refresh:
            case 12:
            {
                juce::Path arc;
                // Angles are radians clockwise from the top, so the arc leaves an opening of about
                // 1.2 radians around twelve o'clock for the arrowhead.
                arc.addCentredArc (cx, cy, 0.32f * s, 0.32f * s, 0.0f, 0.6f, 5.7f, true);
                stroke (arc, t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

                juce::Path head;
                // The head is built at the top of the circle and then turned by 0.6 about the
                // centre, the angle where the arc starts. Change one and the other must follow.
                head.addTriangle (at (0.5f, 0.06f), at (0.5f, 0.34f), at (0.7f, 0.2f));
                g.fillPath (head, juce::AffineTransform::rotation (0.6f, cx, cy));
                break;
            }

            case gear:
                // Eight teeth 45 degrees apart run from radius 0.28 to 0.42, starting just outside
                // the ring, whose radius is 0.26.
                for (int i = 0; i < 8; ++i)
                {
                    auto angle = (float) i * juce::MathConstants<float>::pi / 4.0f;
                    juce::Point<float> centre (cx, cy);
                    g.drawLine ({ centre.getPointOnCircumference (0.28f * s, angle),
                                  centre.getPointOnCircumference (0.42f * s, angle) }, 1.6f * t);
                }

                g.drawEllipse (inset (0.24f), t);
                g.drawEllipse (inset (0.4f), t);
                break;

            case user:
            {
                g.drawEllipse (box (0.34f, 0.12f, 0.32f, 0.32f), t);

                juce::Path shoulders;
                auto centre = at (0.5f, 0.92f);
                // Roughly minus to plus 90 degrees, so only the upper half of the ellipse is
                // drawn. It peaks at 0.92 - 0.36 = 0.56, below the head, which ends at 0.44.
                shoulders.addCentredArc (centre.x, centre.y, 0.34f * s, 0.36f * s, 0.0f, -1.57f, 1.57f, true);
                stroke (shoulders, t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
                break;
            }

            case search:
                g.drawEllipse (box (0.14f, 0.14f, 0.5f, 0.5f), t);
                // The lens has its centre at 0.39 and a radius of 0.25, so its edge on the
                // diagonal is near 0.567 and the handle starts just outside it.
                segment (0.58f, 0.58f, 0.86f, 0.86f, 1.3f * t);
                break;

            case download:
                segment (0.5f, 0.12f, 0.5f, 0.62f, t);
                stroke (polyline ({ { 0.3f, 0.44f }, { 0.5f, 0.64f }, { 0.7f, 0.44f } }, false),
                        t, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded);
                segment (0.16f, 0.84f, 0.84f, 0.84f, t);
                break;

            case trash:
                segment (0.18f, 0.26f, 0.82f, 0.26f, t);
                g.drawRoundedRectangle (box (0.28f, 0.3f, 0.44f, 0.56f), 0.05f * s, t);
                segment (0.4f, 0.14f, 0.6f, 0.14f, t);
                break;

            case folder:
                stroke (polyline ({ { 0.1f, 0.28f }, { 0.4f, 0.28f }, { 0.48f, 0.38f },
                                    { 0.9f, 0.38f }, { 0.9f, 0.8f }, { 0.1f, 0.8f } }, true),
                        t, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded);
                break;

            case signOut:
                stroke (polyline ({ { 0.5f, 0.16f }, { 0.18f, 0.16f }, { 0.18f, 0.84f }, { 0.5f, 0.84f } }, false),
                        t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
                segment (0.4f, 0.5f, 0.86f, 0.5f, t);
                segment (0.7f, 0.34f, 0.86f, 0.5f, t);
                segment (0.7f, 0.66f, 0.86f, 0.5f, t);
                break;

            case cross:
                segment (0.25f, 0.25f, 0.75f, 0.75f, 1.2f * t);
                segment (0.75f, 0.25f, 0.25f, 0.75f, 1.2f * t);
                break;

            case info:
                g.drawEllipse (inset (0.1f), t);
                segment (0.5f, 0.45f, 0.5f, 0.72f, 1.2f * t);
                g.fillEllipse (box (0.45f, 0.26f, 0.1f, 0.1f));
                break;

            // An unknown icon number draws nothing, though the colour has already been set.
            default:
                break;
        }
    }

    //==============================================================================
    float pillCorner (juce::Rectangle<float> area)
    {
        // Half the height makes the ends full semicircles when the area is wider than it is high.
        return area.getHeight() / 2.0f;
    }

    // The editor's own background and outlines are made invisible so they do not paint over the
    // frame that drawFieldBox puts beneath it.
    FieldEditor::FieldEditor()
    {
        setColour (backgroundColourId, juce::Colours::transparentBlack);
        setColour (outlineColourId, juce::Colours::transparentBlack);
        setColour (focusedOutlineColourId, juce::Colours::transparentBlack);
    }

    void FieldEditor::focusGained (FocusChangeType cause)
    {
        juce::TextEditor::focusGained (cause);

        // The frame is in the parent's drawing, so the parent must repaint it, with a 2 px margin
        // around the field. An editor without a parent has no frame to refresh.
        if (auto* parent = getParentComponent())
            parent->repaint (getBounds().expanded (2));
    }

    void FieldEditor::focusLost (FocusChangeType cause)
    {
        juce::TextEditor::focusLost (cause);

        // The same repaint on leaving brings back the thin unfocused line.
        if (auto* parent = getParentComponent())
            parent->repaint (getBounds().expanded (2));
    }

    // A negative icon clears the tooltip; otherwise the button's text moves into it, as the icon
    // takes the label's place.
    void CompactButton::setCompactIcon (int icon)
    {
        // The tooltip follows the text, which may have changed since the last call.
        setTooltip (icon >= 0 ? getButtonText() : juce::String());

        // Calls that repeat the same icon cause no repaint.
        if (icon != compactIcon)
        {
            compactIcon = icon;
            repaint();
        }
    }

    void CompactButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        if (! isCompact())
        {
            juce::TextButton::paintButton (g, highlighted, down);
            return;
        }

        // The background comes from the look-and-feel, as for a text button, so both forms keep
        // one style; only the label is replaced by the icon.
        getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

        const auto colour = isEnabled() ? th::text : th::text.withMultipliedAlpha (0.45f);
        drawIcon (g, compactIcon, getLocalBounds().toFloat().withSizeKeepingCentre (18.0f, 18.0f), colour);
    }

    // JUCE's editor shows its placeholder only while it lacks focus. This adds it for the focused,
    // empty state, so the two never draw it on top of each other.
    void FieldEditor::paintOverChildren (juce::Graphics& g)
    {
        juce::TextEditor::paintOverChildren (g);

        if (hasKeyboardFocus (false) && isEmpty() && getTextToShowWhenEmpty().isNotEmpty())
        {
            g.setColour (muted);
            g.setFont (getFont());
            // Starts at the editor's own indents; the limits keep the size from going negative in
            // a very small field.
            const juce::Rectangle<int> area (getLeftIndent(), getTopIndent(), juce::jmax (0, getWidth() - getLeftIndent()),
                                             juce::jmax (0, getHeight() - getTopIndent()));
            g.drawText (getTextToShowWhenEmpty(), area, getJustificationType(), true);
        }
    }

    juce::Colour editorOutlineColour (bool focused)
    {
        return focused ? accentHi : line;
    }

    // The editor's bounds are in its parent's coordinates, so g must be the parent's.
    void drawFieldBox (juce::Graphics& g, const juce::TextEditor& editor)
    {
        const auto box = editor.getBounds().toFloat();
        g.setColour (panel);
        g.fillRoundedRectangle (box, 9.0f);
        // Focused, a 2 px line inside the box, drawn where its parent's clip keeps it whole.
        const bool focused = editor.hasKeyboardFocus (true);
        g.setColour (editorOutlineColour (focused));
        // Each inset is half the line's width, which keeps the outer edge of both the 1 px and the
        // 2 px line on the box.
        g.drawRoundedRectangle (box.reduced (focused ? 1.0f : 0.5f), focused ? 8.5f : 9.0f, focused ? 2.0f : 1.0f);
    }

    void drawOverlayPanel (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.setColour (bg);
        g.fillRoundedRectangle (area, 18.0f);
        g.setColour (line);
        g.drawRoundedRectangle (area.reduced (0.5f), 18.0f, 1.0f);
    }

    juce::Colour pillTextColour (juce::Colour colour)
    {
        // Lightened so the label stands out from the tint and outline, which use the same base
        // colour.
        return colour.brighter (0.3f);
    }

    void drawPill (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, const juce::String& label)
    {
        const auto corner = pillCorner (area);

        // Over a picture: a near-opaque dark backing, so the label reads on any banner,
        // then the status colour's tint.
        g.setColour (pillBacking);
        g.fillRoundedRectangle (area, corner);
        g.setColour (colour.withAlpha (0.16f));
        g.fillRoundedRectangle (area, corner);

        g.setColour (colour.withAlpha (0.8f));
        g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);

        g.setColour (pillTextColour (colour));
        g.setFont (font (12.0f, semibold));
        // Limited to one line: a label too long for the pill is squeezed or shortened, not
        // wrapped.
        g.drawFittedText (label, area.toNearestInt(), juce::Justification::centred, 1);
    }

    //==============================================================================
    juce::Rectangle<float> coverArea (int imageWidth, int imageHeight, juce::Rectangle<float> area)
    {
        // Guards the divisions below; an image without a size gives an empty rectangle.
        if (imageWidth <= 0 || imageHeight <= 0)
            return {};

        // The larger scale fills both directions. A 1600 by 900 image in a 300 by 300 area takes
        // 0.333 rather than 0.1875, becoming about 533 by 300 and overhanging some 117 px on each
        // side.
        auto scale = juce::jmax (area.getHeight() / (float) imageHeight, area.getWidth() / (float) imageWidth);
        return juce::Rectangle<float> ((float) imageWidth * scale, (float) imageHeight * scale).withCentre (area.getCentre());
    }

    void drawCover (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
    {
        if (! image.isValid())
            return;

        // The target already has the image's proportions, so stretching does not distort it. It
        // can reach past area and nothing here clips it, so the caller sets the clip.
        g.drawImage (image, coverArea (image.getWidth(), image.getHeight(), area), juce::RectanglePlacement::stretchToFit);
    }

    //==============================================================================
    juce::Image appIcon()       { return juce::ImageCache::getFromMemory (VessaAssets::appicon_png, VessaAssets::appicon_pngSize); }
    // Pictures come through JUCE's image cache, so repeated calls reuse the decoded copy while it
    // is held there. The returned image shares its pixels with that copy, so drawing into it would
    // change later results.
    juce::Image brandLogo()     { return juce::ImageCache::getFromMemory (VessaAssets::logo_png, VessaAssets::logo_pngSize); }
    juce::Image heroPicture()   { return juce::ImageCache::getFromMemory (VessaAssets::hero_jpg, VessaAssets::hero_jpgSize); }
    juce::Image brandEmblem()   { return juce::ImageCache::getFromMemory (VessaAssets::emblem_png, VessaAssets::emblem_pngSize); }
}
