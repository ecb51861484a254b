/*
 * Draws small vector symbols in two stages: a switch turns a number into a Glyph of stroked and
 * filled paths on a fixed grid, and drawGlyph paints that through a transform to the wanted place
 * and size. Button icons use a grid from 0 to 20 with its origin at the top left, node kinds one
 * centred on the origin, so their transforms differ. Glyphs are built for whole tables on first
 * use and then shared by reference, so nothing may change them afterwards. Colour stays out of the
 * glyphs and is given for each drawing.
 */
#include "interface/look/Icons.h"
#include "map/document/Vocabulary.h"
#include <array>
#include <cmath>

namespace korvel
{
juce::Colour kindColour (int kind)
{
    // The order of the tests matters: negative kinds (the master) come out as instruments,
    // and anything above the table as an effect.
    if (isGenerator (kind))
        return juce::Colour (0xffffb664);
    if (isNoteEffect (kind))
        return juce::Colour (0xffffd09a);
    // Generators and note effects have already returned, so this range test catches what is left
    // below kindStereoDelay, negative numbers included. Moved to the top, it would also claim any
    // of those kinds numbered below that limit.
    if (kind < kindStereoDelay)
        return juce::Colour (0xff85ecf4);
    if (isModulator (kind))
        return juce::Colour (0xffff8777);
    return juce::Colour (0xff70c8e8);
}

void sparklePath (juce::Path& path, float x, float y, float r)
{
    // The control points sit close to the centre, which pulls the four sides inwards and leaves
    // sharp tips. For r = 7, d is 0.84, so the side from the top tip to the right tip bends
    // towards (x + 0.84, y - 0.84).
    const float d = 0.12f * r;
    path.startNewSubPath (x, y - r);
    path.quadraticTo (x + d, y - d, x + r, y);
    path.quadraticTo (x + d, y + d, x, y + r);
    path.quadraticTo (x - d, y + d, x - r, y);
    path.quadraticTo (x - d, y - d, x, y - r);
}

namespace
{
// One symbol: the part that is stroked and the part that is filled, in grid units.
struct Glyph
{
    juce::Path stroked, filled;
};

// Needs at least one point, as the first is read unchecked. The subpath stays open at the last
// point, so a caller can go on from there with a curve or close it.
void polyline (juce::Path& path, std::initializer_list<juce::Point<float>> points)
{
    auto p = points.begin();
    path.startNewSubPath (*p);
    for (++p; p != points.end(); ++p)
        path.lineTo (*p);
}

void circle (juce::Path& path, float cx, float cy, float r)
{
    path.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
}

Glyph iconGlyph (int icon)
{
    Glyph glyph;
    auto& s = glyph.stroked;
    switch (icon)
    {
        case 2:
            polyline (s, { { 2, 16 }, { 2, 4 }, { 8, 4 }, { 10, 6 }, { 17, 6 }, { 17, 9 } });
            polyline (s, { { 2, 16 }, { 5, 9 }, { 19, 9 }, { 16, 16 } });
            // Closes the second outline alone; the first is a separate subpath and stays open.
            s.closeSubPath();
            break;
        case 3:
            s.addRoundedRectangle (3.0f, 2.0f, 14.0f, 16.0f, 2.0f);
            s.addRectangle (6.0f, 11.0f, 8.0f, 7.0f);
            polyline (s, { { 7, 3 }, { 7, 7 }, { 13, 7 }, { 13, 3 } });
            break;
        case 4:
        case 5:
            polyline (s, { { 7, 3 }, { 2, 8 }, { 7, 13 } });
            polyline (s, { { 2, 8 }, { 11, 8 } });
            s.quadraticTo (18.0f, 8.0f, 18.0f, 16.0f);
            // Mirrors the finished arrow about the middle of the grid with x' = 20 - x, so its tip
            // moves from x = 2 to x = 18. It must come after the whole path is built.
            if (icon == 5)
                s.applyTransform (juce::AffineTransform (-1.0f, 0.0f, 20.0f, 0.0f, 1.0f, 0.0f));
            break;
        case 6:
            glyph.filled.addTriangle (5.0f, 2.0f, 18.0f, 10.0f, 5.0f, 18.0f);
            break;
        case 7:
            circle (glyph.filled, 10.0f, 10.0f, 5.0f);
            break;
        case 10:
            for (int i = 0; i < 3; ++i)
            {
                // Rows lie at y = 4, 10 and 16, with the knob at 7, 13 and 7. Each line breaks off
                // 2 units either side of the knob, which is its radius: the first row runs from 2
                // to 5 and from 9 to 18.
                const float y = 4.0f + 6.0f * (float) i, k = i == 1 ? 13.0f : 7.0f;
                polyline (s, { { 2, y }, { k - 2, y } });
                polyline (s, { { k + 2, y }, { 18, y } });
                circle (s, k, y, 2.0f);
            }
            break;
        case 11:
        case 52:
            polyline (s, { { 10, 3 }, { 10, 17 } });
            polyline (s, { { 3, 10 }, { 17, 10 } });
            break;
        case 13:
            s.addRoundedRectangle (4.0f, 8.0f, 12.0f, 10.0f, 2.0f);
            s.startNewSubPath (6.0f, 8.0f);
            // Both control points are at y = 0, but the curve peaks at y = 2, a quarter of the way
            // from them to its ends.
            s.cubicTo (6.0f, 0.0f, 14.0f, 0.0f, 14.0f, 8.0f);
            polyline (s, { { 10, 12 }, { 10, 14 } });
            break;
        case 17:
            polyline (s, { { 3, 5 }, { 17, 5 } });
            polyline (s, { { 8, 2 }, { 12, 2 } });
            polyline (s, { { 5, 6 }, { 6, 18 }, { 14, 18 }, { 15, 6 } });
            polyline (s, { { 9, 8 }, { 9, 15 } });
            polyline (s, { { 11, 8 }, { 11, 15 } });
            break;
        case 18:
            polyline (s, { { 4, 10 }, { 4, 17 }, { 17, 17 }, { 17, 10 } });
            polyline (s, { { 3, 4 }, { 9, 4 } });
            polyline (s, { { 11, 3 }, { 17, 3 }, { 17, 9 } });
            polyline (s, { { 17, 3 }, { 9, 11 } });
            break;
        case 40:
        case 74:
        case 113:
            sparklePath (s, 8.0f, 11.0f, 7.0f);
            sparklePath (s, 16.0f, 4.0f, 2.7f);
            break;
        case 44:
            for (float x : { 4.0f, 10.0f, 16.0f })
                circle (glyph.filled, x, 10.0f, 1.6f);
            break;
        case 45:
            s.addRoundedRectangle (2.0f, 2.0f, 16.0f, 16.0f, 3.0f);
            for (float at : { 6.0f, 10.0f, 14.0f })
                circle (glyph.filled, at, at, 1.3f);
            break;
        case 48:
        case 49:
            s.addEllipse (2.0f, 3.0f, 5.0f, 5.0f);
            s.addEllipse (13.0f, 5.0f, 5.0f, 5.0f);
            s.addEllipse (6.0f, 13.0f, 5.0f, 5.0f);
            polyline (s, { { 7, 6 }, { 13, 7 } });
            polyline (s, { { 5, 8 }, { 8, 13 } });
            polyline (s, { { 11, 14 }, { 15, 10 } });
            break;
        case 51:
            // The signs mirror one corner bracket into four; with both at -1 it runs (7, 2), (2,
            // 2), (2, 7).
            for (float sx : { -1.0f, 1.0f })
                for (float sy : { -1.0f, 1.0f })
                    polyline (s, { { 10 + 3 * sx, 10 + 8 * sy }, { 10 + 8 * sx, 10 + 8 * sy }, { 10 + 8 * sx, 10 + 3 * sy } });
            break;
        case 53:
            polyline (s, { { 4, 10 }, { 16, 10 } });
            break;
        case 54:
            s.addEllipse (3.0f, 3.0f, 14.0f, 14.0f);
            s.addEllipse (8.0f, 8.0f, 4.0f, 4.0f);
            break;
        case 59:
            polyline (s, { { 5, 5 }, { 15, 15 } });
            polyline (s, { { 5, 15 }, { 15, 5 } });
            break;
        default: // the down chevron (41 and every number without a symbol)
            polyline (s, { { 5, 8 }, { 10, 13 }, { 15, 8 } });
            break;
    }
    return glyph;
}

// One row of waves across the glyph: down to the centre line and up again.
void wave (juce::Path& path, float y, float amplitude)
{
    // Each half has its two control points in one place, so the curve reaches three quarters of
    // the amplitude: 10 gives a swing of 7.5 units either side of y.
    path.startNewSubPath (-10.0f, y);
    path.cubicTo (-4.0f, y - amplitude, -4.0f, y - amplitude, 0.0f, y);
    path.cubicTo (4.0f, y + amplitude, 4.0f, y + amplitude, 10.0f, y);
}

Glyph kindGlyph (int kind)
{
    Glyph glyph;
    auto& s = glyph.stroked;
    auto& f = glyph.filled;
    switch (kind)
    {
        case kindSynthPad:
        case kindEnergy:
            for (int i = 0; i < 3; ++i)
                wave (s, 5.0f * (float) i - 5.0f, 4.0f);
            break;
        case kindSubBass:
        case kindSoftBell:
        case kindSineLfo:
            wave (s, 0.0f, 10.0f);
            break;
        case kindDrumKit:
        case kindPercussion:
        case kindEuclideanRhythm:
        case kindDrumPattern:
            for (int i = 0; i < 8; ++i)
            {
                // Eight dots go round a circle of radius 8, beginning at the bottom because y
                // grows downwards. Dots 0, 3 and 6 are the large ones.
                const float a = (float) i * juce::MathConstants<float>::twoPi / 8.0f;
                circle (f, 8.0f * std::sin (a), 8.0f * std::cos (a), i % 3 == 0 ? 2.45f : 1.28f);
            }
            break;
        case kindFmPluck:
        case kindFilteredNoise:
        case kindFmPulse:
        case kindSampler:
        case kindVst3Instrument:
            for (int i = 0; i < 5; ++i)
            {
                // The kind number shifts the phase of the sine, so kinds sharing this case get
                // different bar heights. The absolute value keeps each half height between 2 and
                // 9, so no bar vanishes.
                const float h = 7.0f * std::abs (std::sin (1.1f * (float) i + (float) kind)) + 2.0f;
                const float x = 4.0f * (float) i - 8.0f;
                polyline (s, { { x, -h }, { x, h } });
            }
            break;
        case kindStereoDelay:
        case kindReverb:
        case kindVst3Effect:
            for (float r : { 9.0f, 6.0f, 3.0f })
                circle (s, 0.0f, 0.0f, r);
            break;
        case kindTapeDrive:
            s.addEllipse (-10.0f, -5.0f, 10.0f, 10.0f);
            s.addEllipse (0.0f, -5.0f, 10.0f, 10.0f);
            polyline (s, { { -5, 5 }, { 5, 5 } });
            break;
        case kindChordProgression:
        case kindBassPattern:
            for (int i = 0; i < 3; ++i)
            {
                const float x = 6.0f * (float) i - 7.0f, foot = 5.0f - 3.0f * (float) i;
                polyline (s, { { x, foot }, { x, -1.0f - 3.0f * (float) i } });
                circle (f, x, foot, 2.4f);
            }
            break;
        case kindOstinato:
        case kindRandomWalk:
        case kindCall:
        case kindResponse:
        case kindArpeggiator:
        case kindInversion:
        case kindRandomLfo:
            for (int i = 0; i < 4; ++i)
            {
                // An arpeggiator climbs evenly through 6, 2, -2 and -6. The others step by 3
                // modulo 4, which visits each of the four heights once from a start set by the
                // kind: a number divisible by 4 gives 6, -6, -2, 2. Kinds equal modulo 4 look
                // alike.
                const float y = kind == kindArpeggiator ? 6.0f - 4.0f * (float) i : 6.0f - 4.0f * (float) ((kind + 3 * i) % 4);
                polyline (s, { { 5.0f * (float) i - 10.0f, y }, { 5.0f * (float) i - 6.0f, y } });
            }
            break;
        case kindRandomRest:
            polyline (s, { { -8, 0 }, { -4, 0 } });
            polyline (s, { { 4, 0 }, { 8, 0 } });
            polyline (s, { { -2, -6 }, { -2, 6 } });
            polyline (s, { { 2, -6 }, { 2, 6 } });
            break;
        case kindNoteLength:
        case kindTranspose:
        case kindClockDivider:
            polyline (s, { { -8, 0 }, { 8, 0 } });
            polyline (s, { { -8, -5 }, { -8, 5 } });
            polyline (s, { { 8, -5 }, { 8, 5 } });
            if (kind != 24)
                polyline (s, { { 0, -8 }, { 0, 8 } });
            break;
        case kindNoteRepeat:
        case kindNoteDelay:
            polyline (s, { { -9, -4 }, { 8, -4 }, { 4, -8 } });
            polyline (s, { { 9, 4 }, { -8, 4 }, { -4, 8 } });
            break;
        case kindEnvelopeFollower:
        case kindThreshold:
            polyline (s, { { -10, 6 }, { -3, -9 }, { 1, -2 }, { 6, 6 }, { 10, 6 } });
            break;
        case kindLowPassFilter:
            polyline (s, { { -10, -5 }, { 0, -5 } });
            s.quadraticTo (4.0f, -5.0f, 5.0f, 0.0f);
            s.lineTo (9.0f, 8.0f);
            break;
        // Leaves both paths empty, which drawGlyph takes as nothing to paint.
        default:
            break;
    }
    return glyph;
}

// Symbols are built once and kept: a dense map draws some two thousand of them per paint.
const Glyph& cachedIcon (int icon)
{
    static const auto icons = []
    {
        // Holds numbers 0 to 120. A symbol given a higher number needs a larger array as well as
        // its case, or cachedIcon returns the chevron for it.
        std::array<Glyph, 121> all;
        for (int i = 0; i < (int) all.size(); ++i)
            all[(size_t) i] = iconGlyph (i);
        return all;
    }();
    // 41 has no case of its own, so this is the default glyph, kept apart for numbers outside the
    // table, negative ones included.
    static const Glyph chevron = iconGlyph (41);
    return juce::isPositiveAndBelow (icon, (int) icons.size()) ? icons[(size_t) icon] : chevron;
}

const Glyph& cachedKindGlyph (int kind)
{
    static const auto glyphs = []
    {
        std::array<Glyph, kindCount> all;
        for (int k = 0; k < kindCount; ++k)
            all[(size_t) k] = kindGlyph (k);
        return all;
    }();
    // Gives callers a valid reference for negative kinds and those past the table, without
    // indexing outside it.
    static const Glyph none;
    return juce::isPositiveAndBelow (kind, kindCount) ? glyphs[(size_t) kind] : none;
}

// The thickness is in glyph units and is scaled with the shape: an icon of size 40 has 2 pixels to
// the unit, so 1.65 is drawn 3.3 wide. The saved state restores the caller's clip, transform and
// colour on return.
void drawGlyph (juce::Graphics& g, const Glyph& glyph, const juce::AffineTransform& toScreen, juce::Colour colour,
                float thickness)
{
    juce::Graphics::ScopedSaveState saved (g);
    // The glyph's own bounds on screen: the renderer's work for each path grows with the clip's height.
    const auto reach = glyph.stroked.getBounds().expanded (thickness).getUnion (glyph.filled.getBounds())
                           .transformedBy (toScreen);
    // Narrowing has its own cost, so it is done only when the clip is over 48 taller than the
    // glyph. It must come before addTransform, because reach is already in the caller's
    // coordinates and would otherwise be transformed twice.
    if ((float) g.getClipBounds().getHeight() > reach.getHeight() + 48.0f)
        g.reduceClipRegion (reach.getSmallestIntegerContainer().expanded (1));
    g.addTransform (toScreen);
    g.setColour (colour);
    if (! glyph.stroked.isEmpty())
        g.strokePath (glyph.stroked,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    if (! glyph.filled.isEmpty())
        g.fillPath (glyph.filled);
}
}

void drawIcon (juce::Graphics& g, int icon, float cx, float cy, juce::Colour colour, float size)
{
    // Scaling comes first, then the shift by half the size, which puts grid point (10, 10) on (cx,
    // cy): at size 40 it scales to 20, and cx - 20 + 20 is cx.
    const float unit = size / 20.0f;
    drawGlyph (g, cachedIcon (icon),
               juce::AffineTransform::scale (unit).translated (cx - size / 2.0f, cy - size / 2.0f), colour, 1.65f);
}

void drawKindIcon (juce::Graphics& g, juce::Point<float> centre, float size, int kind, juce::Colour colour)
{
    // The grid is centred on the origin, so the centre is the whole translation. A glyph reaching
    // from -10 to 10 spans 20 / 12 of the size: 40 across when size is 24.
    drawGlyph (g, cachedKindGlyph (kind), juce::AffineTransform::scale (size / 12.0f).translated (centre), colour,
               1.8f);
}
}
