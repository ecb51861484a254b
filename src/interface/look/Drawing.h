#pragma once
#include <juce_graphics/juce_graphics.h>

// The drawing primitives every painter uses. Stateless apart from the grain texture, which is
// built once. Message thread; all measures in the logical units of the drawing component.
namespace korvel
{
// The console face of a button or box.
void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour accent,
                     bool highlighted, bool down);
// A framed section panel with the grain over it.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour border);
// The grain texture tiled over the area, anchored at the origin of the current coordinates.
void drawGrain (juce::Graphics& g, juce::Rectangle<float> area, float opacity);
void drawGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour);
void drawCornerMarks (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float length,
                      float thickness);
// The inner lines of a grid of columns x rows cells.
void drawGridLines (juce::Graphics& g, juce::Rectangle<float> area, int columns, int rows, juce::Colour colour);
void fillDot (juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour);
// Corner at most 3.5; no outline when its colour is fully transparent.
void fillBox (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, float corner, juce::Colour outline,
              float outlineThickness);
void drawStroke (juce::Graphics& g, float x1, float y1, float x2, float y2, juce::Colour colour, float thickness);
void drawCross (juce::Graphics& g, juce::Point<float> centre, float halfSize, juce::Colour colour);
// "Segoe UI" (or "Segoe UI Semibold") text at 1.075 x the nominal size, with an ellipsis when it does not fit.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
               juce::Colour colour, bool semibold, juce::Justification justification = juce::Justification::centred,
               float extraKerning = 0.0f);
// "Consolas" text at 1.12 x the nominal size.
void drawMonoText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
                   juce::Colour colour, juce::Justification justification = juce::Justification::centred,
                   float extraKerning = 0.0f);
// A Consolas caption row 18 high.
void drawCaption (juce::Graphics& g, const juce::String& text, float x, float y, float width, juce::Colour colour);
// The listener glyph: three rings and two ears, about 2s wide.
void drawListener (juce::Graphics& g, juce::Point<float> centre, float s);

// "999 Hz", "1.50 kHz".
juce::String frequencyText (float hz);
// "01:02:05"; hours are not wrapped.
juce::String clockText (double seconds);

// The 256 x 256 grain, built on first use from a fixed seed.
const juce::Image& grainTexture();
}
