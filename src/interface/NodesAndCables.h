#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// The dot glyph that nodes and the master share; level 0..1.
void drawNodeDot (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool selected,
                  bool dimmed, float level);
}
