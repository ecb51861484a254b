// Placeholder 3-D view: a plain panel until the constellation is drawn in perspective.
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
void View::paint3d (juce::Graphics& g)
{
    drawPanel (g, mapRect, paletteOutline);
    drawText (g, "3-D view", mapRect, 18.0f, paletteTextDim, true);
}

void View::frame3d (int) {}

void View::drawLine3d (juce::Graphics&, Point3d, Point3d, juce::Colour, float) {}
}
