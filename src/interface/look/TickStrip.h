#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// The ruled background of a waveform or level strip: a dark box with a 12 x 6 grid, 47 ticks
// rising from the bottom edge (longer every fourth) and corner marks, all in the colour.
void drawTickStrip (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);
}
