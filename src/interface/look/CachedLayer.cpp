#include "interface/look/CachedLayer.h"

namespace korvel
{
void drawCachedLayer (juce::Graphics& g, CachedLayer& layer, juce::Rectangle<float> area, float scale, int key,
                      bool opaque, const std::function<void (juce::Graphics&)>& paint)
{
    if (area.isEmpty() || scale <= 0.0f)
        return;
    const auto device = area * scale;
    const auto pixels = device.getSmallestIntegerContainer();
    if (layer.image.isNull() || layer.area != area || layer.scale != scale || layer.key != key)
    {
        // Edges that cut through pixels leave them partly covered: those need an alpha channel.
        const bool whole = opaque && pixels.toFloat() == device;
        layer.image = juce::Image (whole ? juce::Image::RGB : juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(),
                                   true);
        layer.area = area;
        layer.scale = scale;
        layer.key = key;
        ++layer.paints;
        juce::Graphics picture (layer.image);
        picture.addTransform (juce::AffineTransform::scale (scale).translated ((float) -pixels.getX(),
                                                                               (float) -pixels.getY()));
        paint (picture);
    }
    // Back to device pixels: one whole-pixel blit, at full opacity whatever colour was set last.
    g.setOpacity (1.0f);
    g.drawImageTransformed (layer.image, juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                             .scaled (1.0f / scale));
}
}
