// Placeholder node inspector: the column's panel with the selected node's name.
#include "interface/View.h"
#include "engine/Sound.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
void View::paintInspector (juce::Graphics& g)
{
    const juce::Rectangle<float> column { logicalSize.x - inspectorWidth, topBarHeight, inspectorWidth,
                                          logicalSize.y - topBarHeight - bottomBarHeight };
    drawPanel (g, column, paletteOutline);
    if (const Node* node = map->findNode (studio.selectedId))
        drawText (g, displayName (*node), column.withHeight (48.0f).reduced (16.0f, 0.0f), 17.0f, paletteTextInk, true,
                  juce::Justification::centredLeft);
}

void View::drawSlider (juce::Graphics&, int action, juce::Rectangle<float> bounds, float, juce::Colour, int index)
{
    areas.push_back ({ action, bounds, index });
}

void View::paintNodeTrace (juce::Graphics&, const Node&, juce::Rectangle<float>, int) {}
}
