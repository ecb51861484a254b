#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
class View;

// The ridge landscape inside a box.
void drawRidges (juce::Graphics& g, juce::Rectangle<float> box, double phase, float energy, juce::Colour colour);

// How many of a master meter's 34 segments a linear peak lights (-54 dB and below: none).
int meterSegments (float peak);

// The footer's status text: the device text; else the selected node's full name while the pointer
// is on the inspector's name band; else the hint; else the studio's status line.
juce::String footerStatus (const View& view);
}
