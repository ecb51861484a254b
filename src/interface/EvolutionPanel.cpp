// Placeholder evolution panel: the bottom bar with the status line.
#include "interface/EvolutionPanel.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
void View::paintEvolution (juce::Graphics& g)
{
    const juce::Rectangle<float> bar { 0.0f, logicalSize.y - bottomBarHeight, logicalSize.x, bottomBarHeight };
    drawPanel (g, bar, paletteOutline);
    const auto line = hoverHint.isNotEmpty() ? hoverHint : studio.status;
    drawText (g, line, bar.withTrimmedLeft (24.0f).withHeight (40.0f), 14.0f, paletteTextDim, false,
              juce::Justification::centredLeft);
    if (deviceText.isNotEmpty())
        drawText (g, deviceText, bar.withTrimmedLeft (24.0f).withTrimmedTop (40.0f).withHeight (30.0f), 13.0f,
                  paletteAlertRed, false, juce::Justification::centredLeft);
}

void View::drawKnob (juce::Graphics& g, float cx, float cy, int action, const juce::String&, float, juce::Colour colour)
{
    g.setColour (colour);
    g.drawEllipse (cx - 20.0f, cy - 20.0f, 40.0f, 40.0f, 1.5f);
    areas.push_back ({ action, { cx - 37.0f, cy - 25.0f, 74.0f, 67.0f }, 0 });
}

void drawRidges (juce::Graphics&, juce::Rectangle<float>, double, float, juce::Colour) {}
}
