#pragma once
#include <juce_graphics/juce_graphics.h>

// The interface's symbols, all vector paths: button icons chosen by Action code, a glyph per
// node kind, and a colour per node category. Message thread.
namespace korvel
{
// The colour of a node kind's category; negative kinds (the master) read as instruments,
// kinds above the table as effects.
juce::Colour kindColour (int kind);
// The icon of an Action code (or another icon number) centred at (cx, cy), `size` across, on a
// 20 x 20 grid; numbers without a symbol of their own draw the down chevron.
void drawIcon (juce::Graphics& g, int icon, float cx, float cy, juce::Colour colour, float size);
// The glyph of a node kind on a grid of size / 12 per unit; unknown kinds draw nothing.
void drawKindIcon (juce::Graphics& g, juce::Point<float> centre, float size, int kind, juce::Colour colour);
// Adds a four-pointed star about (x, y) of radius r to the path (not closed).
void sparklePath (juce::Path& path, float x, float y, float r);
}
