// Placeholder icons until the icon set is drawn: a colour per kind class and plain marks.
#include "interface/look/Icons.h"
#include "interface/look/ConsoleStyle.h"
#include "map/document/Vocabulary.h"

namespace korvel
{
juce::Colour kindColour (int kind)
{
    if (isGenerator (kind))
        return paletteAccentAmber;
    if (isInstrument (kind))
        return paletteAccentMint;
    if (isModulator (kind))
        return paletteAlertRed;
    if (isNoteEffect (kind))
        return paletteWarmHighlight;
    return paletteTextDim;
}

void drawIcon (juce::Graphics& g, int, float cx, float cy, juce::Colour colour, float size)
{
    const float r = 0.3f * size;
    g.setColour (colour);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.3f);
}

void drawKindIcon (juce::Graphics& g, juce::Point<float> centre, float size, int, juce::Colour colour)
{
    drawIcon (g, 0, centre.x, centre.y, colour, size);
}

void sparklePath (juce::Path& path, float cx, float cy, float radius)
{
    path.addStar ({ cx, cy }, 4, 0.35f * radius, radius);
}
}
