#pragma once
#include <functional>
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// A layer that stays the same from paint to paint (a backdrop's gradient and grain), kept as an
// image at the drawing's own resolution and painted again only when its area, scale or kind changes.
struct CachedLayer
{
    juce::Image image;
    juce::Rectangle<float> area;
    float scale = 0.0f;
    int kind = -1;
};

// Draws the layer over `area` (logical units of g, which is scaled by `scale`), first painting it
// with `paint` into the cache when the cache does not match.
void drawCachedLayer (juce::Graphics& g, CachedLayer& layer, juce::Rectangle<float> area, float scale, int kind,
                      const std::function<void (juce::Graphics&)>& paint);
}
