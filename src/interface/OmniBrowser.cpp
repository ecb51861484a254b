// Placeholder Omnisphere browser: an empty window of its size.
#include "interface/OmniBrowser.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
OmniBrowser::OmniBrowser (Studio& owner, std::optional<juce::Point<float>> position, int sourceId)
    : studio (owner), addPosition (position), sourceNodeId (sourceId)
{
    setSize (954, 612);
}

OmniBrowser::~OmniBrowser() = default;

void OmniBrowser::paint (juce::Graphics& g)
{
    g.fillAll (palettePanel);
    drawText (g, "Omnisphere", getLocalBounds().toFloat(), 18.0f, paletteTextDim, true);
}
}
