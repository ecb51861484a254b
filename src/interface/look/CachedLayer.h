#pragma once
#include <juce_graphics/juce_graphics.h>
#include <functional>

namespace korvel
{
// A picture of what does not change from one paint to the next (a panel's gradient and grain,
// its frames and rules, a scaled thumbnail), kept as an image of the device pixels it covers.
// Message thread.
struct CachedLayer
{
    juce::Image image;
    juce::Rectangle<float> area; // logical units
    float scale = 0.0f;
    int key = 0;                 // what else the picture depends on
    int paints = 0;              // how often the picture was made; for tests
};

// Draws what `paint` draws inside `area` (logical units, drawn under a uniform scale `scale`) from the
// layer's image, making the image afresh first when the area, scale or key changed. The picture is
// the same as painting directly, the grain anchored where it would be. `opaque` says that the painter
// covers the whole area: on whole device pixels the layer is then copied rather than blended.
void drawCachedLayer (juce::Graphics& g, CachedLayer& layer, juce::Rectangle<float> area, float scale, int key,
                      bool opaque, const std::function<void (juce::Graphics&)>& paint);
}
