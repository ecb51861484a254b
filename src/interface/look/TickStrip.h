#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// The ruled background of a waveform or history graph: a dark box with a faint grid, ticks along
// the bottom edge and corner marks, in `colour`.
void drawTickStrip (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);
}
