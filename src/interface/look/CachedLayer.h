#pragma once
#include "interface/look/TextRecorder.h"
#include <juce_graphics/juce_graphics.h>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvel
{
// Everything a cached picture was made from, word by word: the painter's inputs in the order it
// reads them. Two keys are equal only when every value is; floats compare by their bits.
struct LayerKey
{
    std::vector<uint32_t> words;

    void clear() { words.clear(); }
    LayerKey& add (int value);
    LayerKey& add (bool value) { return add ((int) value); }
    LayerKey& add (float value);
    LayerKey& add (juce::Colour colour);
    LayerKey& add (juce::Point<float> point);
    LayerKey& add (juce::Rectangle<float> area);
    LayerKey& add (const juce::String& text);
    bool operator== (const LayerKey& other) const { return words == other.words; }
    bool operator!= (const LayerKey& other) const { return words != other.words; }
};

// A picture of what does not change from one paint to the next (a panel's gradient and grain,
// its frames and rules, a scaled thumbnail, a map's backdrop and cables), kept as an image of the
// device pixels it covers. Message thread.
struct CachedLayer
{
    juce::Image image;
    juce::Rectangle<int> content; // the part of the image the painter drew on (all of an opaque one)
    juce::Image shown;            // that part, the one blitted
    juce::Rectangle<float> area;  // logical units
    float scale = 0.0f;
    LayerKey key;                // what else the picture depends on
    std::vector<DrawnText> texts; // what the painter wrote, told the text recorder on every draw
    int paints = 0;              // how often the picture was made; for tests
};

// Draws what `paint` draws inside `area` (logical units, drawn under a uniform scale `scale`) from the
// layer's image, making the image afresh first when the area, scale or key changed. The picture is
// the same as painting directly, the grain anchored where it would be. `opaque` says that the painter
// covers the whole area: on whole device pixels the layer is then copied rather than blended. Of a
// layer that is not opaque only the pixels the painter touched are blended.
void drawCachedLayer (juce::Graphics& g, CachedLayer& layer, juce::Rectangle<float> area, float scale,
                      const LayerKey& key, bool opaque, const std::function<void (juce::Graphics&)>& paint);
void drawCachedLayer (juce::Graphics& g, CachedLayer& layer, juce::Rectangle<float> area, float scale, int key,
                      bool opaque, const std::function<void (juce::Graphics&)>& paint);
}
