#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// The ridge landscape inside a box.
void drawRidges (juce::Graphics& g, juce::Rectangle<float> box, double phase, float energy, juce::Colour colour);
}
