// Placeholder sample browser: an empty window of its size.
#include "interface/SampleBrowser.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
SampleBrowser::SampleBrowser (Studio& owner) : studio (owner)
{
    setSize (960, 640);
}

SampleBrowser::~SampleBrowser() = default;

void SampleBrowser::paint (juce::Graphics& g)
{
    g.fillAll (palettePanel);
    drawText (g, "Samples", getLocalBounds().toFloat(), 18.0f, paletteTextDim, true);
}
}
