// Placeholder header bar: the product caption and the play button, until the full bar is drawn.
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"

namespace korvel
{
void View::paintHeader (juce::Graphics& g)
{
    const juce::Rectangle<float> bar { 0.0f, 0.0f, logicalSize.x, topBarHeight };
    drawPanel (g, bar, paletteOutline);
    drawText (g, "KORVEL", { 24.0f, 12.0f, 160.0f, 34.0f }, 22.0f, paletteTextInk, true,
              juce::Justification::centredLeft, 0.12f);
    const float m = 200.0f;
    const bool playing = engine->playing.load();
    drawGlow (g, { m + 17.0f, 29.0f }, 37.0f, paletteAccentMint.withAlpha (playing ? 0.22f : 0.12f));
    fillDot (g, m + 17.0f, 29.0f, 17.0f, paletteAccentMint);
    if (playing)
    {
        fillBox (g, { m + 11.0f, 22.0f, 4.0f, 14.0f }, paletteBaseDeep, 1.0f, juce::Colours::transparentBlack, 0.0f);
        fillBox (g, { m + 19.0f, 22.0f, 4.0f, 14.0f }, paletteBaseDeep, 1.0f, juce::Colours::transparentBlack, 0.0f);
    }
    else
        drawIcon (g, actionPlay, m + 18.0f, 29.0f, paletteBaseDeep, 18.0f);
    areas.push_back ({ actionPlay, { m, 12.0f, 34.0f, 34.0f }, 0 });
    drawMonoText (g, clockText (engineTime), { m + 48.0f, 12.0f, 100.0f, 34.0f }, 16.0f, paletteTextInk,
                  juce::Justification::centredLeft);
}

void View::drawHeaderButton (juce::Graphics& g, float x, float width, int action, const juce::String& label,
                             bool active)
{
    drawButton (g, { x, 68.0f, width, 30.0f }, action, label, active ? paletteAccentAmber : paletteSurfaceRaised,
                active ? paletteBaseDeep : paletteTextInk, false, false, 0);
}
}
