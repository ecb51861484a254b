#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// The colour of a node kind.
juce::Colour kindColour (int kind);
// The icon of an Action code (or another icon number) centred at (cx, cy), `size` across.
void drawIcon (juce::Graphics& g, int icon, float cx, float cy, juce::Colour colour, float size);
// The glyph of a node kind.
void drawKindIcon (juce::Graphics& g, juce::Point<float> centre, float size, int kind, juce::Colour colour);
// Adds a star about (cx, cy) to the path.
void sparklePath (juce::Path& path, float cx, float cy, float radius);
}
