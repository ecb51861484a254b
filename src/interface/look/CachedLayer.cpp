#include "interface/look/CachedLayer.h"

namespace korvel
{
void drawCachedLayer (juce::Graphics& g, CachedLayer& layer, juce::Rectangle<float> area, float scale, int kind,
                      const std::function<void (juce::Graphics&)>& paint)
{
    if (area.isEmpty() || scale <= 0.0f)
        return;
    if (! layer.image.isValid() || layer.area != area || layer.scale != scale || layer.kind != kind)
    {
        const int width = juce::roundToInt (std::ceil (area.getWidth() * scale));
        const int height = juce::roundToInt (std::ceil (area.getHeight() * scale));
        layer.image = juce::Image (juce::Image::RGB, width, height, true);
        juce::Graphics cache (layer.image);
        // The same coordinates as the drawing: textures and gradients anchor where they would.
        cache.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (scale));
        paint (cache);
        layer.area = area;
        layer.scale = scale;
        layer.kind = kind;
    }
    g.setColour (juce::Colours::black); // an image is drawn at the opacity of the current colour
    g.drawImageTransformed (layer.image,
                            juce::AffineTransform::scale (1.0f / scale).translated (area.getX(), area.getY()));
}
}
