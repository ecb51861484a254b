// Placeholder sound and space panel and modulation history.
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
void View::paintSoundPanel (juce::Graphics& g)
{
    drawPanel (g, mapRect, paletteOutline);
    drawText (g, "SOUND & SPACE", mapRect, 18.0f, paletteTextDim, true);
}

void View::sampleModulationHistory (const LiveMap&, double) {}

int View::dropStaleHistory (const std::map<int, const Node*>&)
{
    return 0;
}

const HistoryTrace* View::findHistory (int source, int port, int node) const
{
    const auto found = nodeHistory.find ({ source, port, node });
    return found != nodeHistory.end() ? &found->second : nullptr;
}
}
