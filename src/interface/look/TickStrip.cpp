/*
 * Paints the strip from back to front, box, grid, ticks and corner marks, so later parts lie over
 * earlier ones.
 */
#include "interface/look/TickStrip.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
void drawTickStrip (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    fillBox (g, area, paletteBaseDeep, 2.0f, paletteOutline, 1.0f);
    drawGridLines (g, area, 12, 6, colour.withAlpha (0.09f));
    const float bottom = area.getBottom();
    // Divisions 0 and 48 are the box's own edges and get no tick.
    for (int i = 1; i <= 47; ++i)
    {
        const float x = area.getX() + (float) i * area.getWidth() / 48.0f;
        drawStroke (g, x, bottom, x, bottom - (i % 4 == 0 ? 5.0f : 2.0f), colour.withAlpha (0.45f), 1.0f);
    }
    drawCornerMarks (g, area, colour.withAlpha (0.74f), 6.0f, 1.3f);
}
}
