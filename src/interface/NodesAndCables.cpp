// Placeholder node and cable painters: a dot per node with its Area, a line per cable.
#include "interface/NodesAndCables.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"

namespace korvel
{
void drawNodeDot (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool selected,
                  bool dimmed, float)
{
    fillDot (g, centre.x, centre.y, radius, dimmed ? colour.withAlpha (0.45f) : colour);
    if (selected)
    {
        g.setColour (paletteAccentAmber);
        g.drawEllipse (centre.x - radius - 3.0f, centre.y - radius - 3.0f, 2.0f * radius + 6.0f, 2.0f * radius + 6.0f,
                       1.6f);
    }
}

void View::paintNode (juce::Graphics& g, const Node& node, int)
{
    const auto found = nodeRects.find (node.p.id);
    if (found == nodeRects.end())
        return;
    const auto q = found->second;
    drawNodeDot (g, q.getCentre(), q.getWidth() / 2.0f, kindColour (node.p.kind), node.p.id == studio.selectedId,
                 node.p.mute, 0.0f);
    areas.push_back ({ actionNode, q.expanded (3.0f), node.p.id });
}

void View::paintCable (juce::Graphics& g, const Link& link, int, int)
{
    const auto from = nodeRects.find (link.from), to = nodeRects.find (link.to);
    if (from == nodeRects.end() || to == nodeRects.end())
        return;
    const auto a = from->second.getCentre(), b = to->second.getCentre();
    drawStroke (g, a.x, a.y, b.x, b.y, (link.port == 1 ? paletteAccentMint : paletteTextMuted).withAlpha (0.5f), 1.0f);
}
}
