/*
 * Paints the console's basic shapes and texts straight onto the Graphics it is given, each
 * function setting the colours it needs. The larger shapes are built from the smaller: button
 * faces and panels add strokes, grain or corner marks in a fixed order, later layers covering
 * earlier ones. Texts of either family pass through drawFamilyText, which reports them to the text
 * recorder before drawing. Shapes are mostly wrapped in a NarrowClip a little larger than
 * themselves, to leave room for line width and soft edges.
 */
#include "interface/look/Drawing.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Fonts.h"
#include "interface/look/ItemClip.h"
#include "interface/look/TextRecorder.h"

namespace korvel
{
namespace
{
// The rectangle inset by d on every side, its size not below 0.
juce::Rectangle<float> insetBy (juce::Rectangle<float> r, float d)
{
    return { r.getX() + d, r.getY() + d, std::max (0.0f, r.getWidth() - 2.0f * d),
             std::max (0.0f, r.getHeight() - 2.0f * d) };
}
}

const juce::Image& grainTexture()
{
    static const juce::Image grain = []
    {
        juce::Image image (juce::Image::ARGB, 256, 256, true);
        juce::Random random (38171);
        // Rows outer, columns inner: this order fixes the picture.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
            {
                // One draw from 0 to 15 decides both colour and strength: 9 to 15 give the light
                // tint at alpha 1 to 7, 0 to 8 the dark one at alpha 24 down to 0.
                const int r = random.nextInt (16);
                image.setPixelAt (x, y, r >= 9 ? juce::Colour (0xffccfbfa).withAlpha ((juce::uint8) (r - 8))
                                               : paletteBaseDeep.withAlpha ((juce::uint8) (24 - 3 * r)));
            }
        return image;
    }();
    return grain;
}

void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour accent,
                     bool highlighted, bool down)
{
    if (fill.isTransparent() && ! highlighted)
        return;
    // Judged on the fill as passed in, before it is replaced or composited, so a translucent fill
    // never counts as bright.
    const bool bright = fill.isOpaque() && fill.getBrightness() > 0.65f;
    // Only a highlighted button gets here with a transparent fill, and it needs a face to light
    // up. Other translucent fills are flattened onto the panel colour, so the shading below works
    // on an opaque colour.
    if (fill.isTransparent())
        fill = paletteSurfaceRaised;
    else if (! fill.isOpaque())
        fill = palettePanel.overlaidWith (fill);

    // The accent matters only for a dark face that is not highlighted: the two text colours tint
    // the outline by 12 percent, other accents by 42.
    juce::Colour outline;
    if (highlighted)
    {
        outline = paletteWarmHighlight;
        fill = bright ? fill.interpolatedWith (paletteTextInk, 0.19f) : fill.interpolatedWith (paletteAccentMint, 0.12f);
    }
    else if (bright)
        outline = fill.brighter (0.35f);
    else
        outline = paletteOutline.interpolatedWith (accent, accent == paletteTextInk || accent == paletteTextDim ? 0.12f
                                                                                                              : 0.42f);
    // Comes after the outline is chosen, so pressing darkens the face but leaves its outline as it
    // was.
    if (down)
        fill = fill.darker (0.23f);

    const NarrowClip clip (g, area.expanded (2.0f));
    juce::ColourGradient shade (fill.brighter (bright ? 0.16f : 0.09f), 0.0f, area.getY(), fill.darker (0.22f), 0.0f,
                                area.getBottom(), false);
    // Pins the plain fill at half height; without this stop the middle would be a blend of the
    // lighter top and the darker foot.
    shade.addColour (0.5, fill);
    g.setGradientFill (shade);
    g.fillRoundedRectangle (area, 3.0f);

    g.setColour (outline);
    // Half a unit of inset keeps the 1 wide line wholly inside the area. It fills the first unit
    // from the top, and the highlight stroke below, centred at 1.5, fills the second.
    g.drawRoundedRectangle (insetBy (area, 0.5f), 2.6f, 1.0f);
    drawStroke (g, area.getX() + 3.0f, area.getY() + 1.5f, area.getRight() - 3.0f, area.getY() + 1.5f,
                paletteTextInk.withAlpha (bright ? 0.36f : 0.068f), 1.0f);
    if (highlighted)
        drawCornerMarks (g, area, outline, 4.0f, 1.3f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour border)
{
    const NarrowClip clip (g, area.expanded (1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff13272c), 0.0f, area.getY(), juce::Colour (0xff09171c), 0.0f,
                                             area.getBottom(), false));
    g.fillRect (area);
    // Grain goes over the gradient but under the border and the highlight line, which stay clean.
    drawGrain (g, area, 0.58f);
    g.setColour (border);
    g.drawRect (area, 1.0f);
    drawStroke (g, area.getX() + 1.0f, area.getY() + 1.5f, area.getRight() - 1.0f, area.getY() + 1.5f,
                paletteTextInk.withAlpha (0.08f), 1.0f);
}

void drawGrain (juce::Graphics& g, juce::Rectangle<float> area, float opacity)
{
    // The tile origin is fixed at 0, 0 rather than at the area's corner, so the grain runs on
    // without a seam between neighbouring areas.
    g.setTiledImageFill (grainTexture(), 0, 0, opacity);
    g.fillRect (area);
}

void drawGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    if (radius <= 0.0f)
        return;
    const NarrowClip clip (g, juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre).expanded (1.0f));
    // Fades to the same colour at alpha 0, so the hue holds out to the rim, where the gradient
    // ends exactly at the ellipse's edge.
    g.setGradientFill (juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f),
                                             true));
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

void drawCornerMarks (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float length,
                      float thickness)
{
    const NarrowClip clip (g, area.expanded (thickness + 1.0f));
    const float l = area.getX(), t = area.getY(), r = area.getRight(), b = area.getBottom();
    g.setColour (colour);
    // Each row holds a corner and the directions that lead inwards from it: at the right edge -1
    // makes a mark of length 4 run from x 100 to 96.
    const float corners[4][4] = { { l, t, 1, 1 }, { r, t, -1, 1 }, { l, b, 1, -1 }, { r, b, -1, -1 } };
    for (const auto& c : corners)
    {
        g.drawLine (c[0], c[1], c[0] + c[2] * length, c[1], thickness);
        g.drawLine (c[0], c[1], c[0], c[1] + c[3] * length, thickness);
    }
}

void drawGridLines (juce::Graphics& g, juce::Rectangle<float> area, int columns, int rows, juce::Colour colour)
{
    const NarrowClip clip (g, area.expanded (1.0f));
    g.setColour (colour);
    // Starts at 1 and stops before the count, so the outer edges stay undrawn: 3 columns over a
    // width of 90 give lines at 30 and 60. With a count of 1 or less the loop never runs, so 0 is
    // never divided by.
    for (int i = 1; i < columns; ++i)
    {
        const float x = area.getX() + (float) i * area.getWidth() / (float) columns;
        g.drawLine (x, area.getY(), x, area.getBottom(), 1.0f);
    }
    for (int i = 1; i < rows; ++i)
    {
        const float y = area.getY() + (float) i * area.getHeight() / (float) rows;
        g.drawLine (area.getX(), y, area.getRight(), y, 1.0f);
    }
}

void fillDot (juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour)
{
    const NarrowClip clip (g, { cx - radius - 1.0f, cy - radius - 1.0f, 2.0f * radius + 2.0f, 2.0f * radius + 2.0f });
    g.setColour (colour);
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

void fillBox (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, float corner, juce::Colour outline,
              float outlineThickness)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    // Limited once for both fill and outline, so their corners match.
    corner = std::min (corner, 3.5f);
    const NarrowClip clip (g, area.expanded (outlineThickness + 1.0f));
    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);
    if (! outline.isTransparent())
    {
        g.setColour (outline);
        g.drawRoundedRectangle (area, corner, outlineThickness);
    }
}

void drawStroke (juce::Graphics& g, float x1, float y1, float x2, float y2, juce::Colour colour, float thickness)
{
    // The rectangle is built from two corner points in either order, so a stroke may run in any
    // direction. A level line has no height of its own; the expansion gives it one, 4 units at
    // thickness 1.
    const NarrowClip clip (g, juce::Rectangle<float> ({ x1, y1 }, { x2, y2 }).expanded (thickness + 1.0f));
    g.setColour (colour);
    g.drawLine (x1, y1, x2, y2, thickness);
}

void drawCross (juce::Graphics& g, juce::Point<float> centre, float halfSize, juce::Colour colour)
{
    drawStroke (g, centre.x - halfSize, centre.y, centre.x + halfSize, centre.y, colour, 1.0f);
    drawStroke (g, centre.x, centre.y - halfSize, centre.x, centre.y + halfSize, colour, 1.0f);
}

namespace
{
void drawFamilyText (juce::Graphics& g, const juce::String& family, float scale, const juce::String& text,
                     juce::Rectangle<float> area, float size, juce::Colour colour, juce::Justification justification,
                     float extraKerning)
{
    // Records the nominal size and the full text, not the enlarged font size or a text shortened
    // by an ellipsis.
    recordText (text, area, size, colour, family);
    // The family's factor applies here alone: nominal size 12 becomes 12.9 for the sans at 1.075.
    auto font = consoleFont (family, scale * size);
    font.setExtraKerningFactor (extraKerning);
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, area, justification, true);
}
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
               juce::Colour colour, bool semibold, juce::Justification justification, float extraKerning)
{
    drawFamilyText (g, semibold ? "Segoe UI Semibold" : "Segoe UI", 1.075f, text, area, size, colour, justification,
                    extraKerning);
}

void drawMonoText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
                   juce::Colour colour, juce::Justification justification, float extraKerning)
{
    drawFamilyText (g, "Consolas", 1.12f, text, area, size, colour, justification, extraKerning);
}

void drawCaption (juce::Graphics& g, const juce::String& text, float x, float y, float width, juce::Colour colour)
{
    drawMonoText (g, text, { x, y, width, 18.0f }, 12.4f, colour, juce::Justification::centredLeft, 0.105f);
}

void drawListener (juce::Graphics& g, juce::Point<float> centre, float s)
{
    // The outer rings lie 0.265 s off centre and are 0.4 s high on either side, so they reach
    // 0.665 s up and down, 1.33 s in all. The extra 6 leaves 3 on each side for line width and the
    // ear dots.
    const NarrowClip clip (g, juce::Rectangle<float> (2.0f * s + 6.0f, 1.33f * s + 6.0f).withCentre (centre));
    const float offsets[3] = { -0.265f * s, 0.0f, 0.265f * s };
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (i == 1 ? paletteWarmHighlight : paletteWarmHighlight.withAlpha (0.82f));
        g.drawEllipse (centre.x - s, centre.y + offsets[i] - 0.4f * s, 2.0f * s, 0.8f * s, 1.15f);
    }
    // The dots come last, so they cover the points where the rings pass through the ears' places.
    fillDot (g, centre.x - s, centre.y, 1.55f, paletteAccentAmber);
    fillDot (g, centre.x + s, centre.y, 1.55f, paletteAccentMint);
}

juce::String frequencyText (float hz)
{
    // The threshold is tested before rounding: 999.6 Hz reads "1000 Hz".
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    return juce::String (hz / 1000.0f, 2) + " kHz";
}

juce::String clockText (double seconds)
{
    const auto s = (juce::int64) seconds;
    // Fractions of a second were cut off, not rounded: 3725.9 becomes 3725, giving 1 hour, 62 - 60
    // = 2 minutes and 5 seconds, "01:02:05".
    const auto hours = s / 3600, minutes = s / 60 - 60 * hours, rest = s % 60;
    // Pads to two digits but never shortens, so 100 hours keep their three.
    auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return two (hours) + ":" + two (minutes) + ":" + two (rest);
}
}
