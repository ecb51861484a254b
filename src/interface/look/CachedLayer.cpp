/*
 * Keeps a painter's output as an image and paints it again only when its inputs change. A caller
 * gathers those inputs into a LayerKey; drawCachedLayer compares key, area and scale with the
 * values stored in the layer and, on a difference, runs the painter into the layer's image. Both a
 * fresh and a kept picture then take the same path: the recorded texts are told again and the
 * drawn part is blitted.
 */
#include "interface/look/CachedLayer.h"
#include <cstring>

namespace korvel
{
namespace
{
// The smallest rectangle holding every pixel of the image that is not fully transparent.
juce::Rectangle<int> drawnPart (const juce::Image& image)
{
    // Rows are read as PixelARGB, so the image must be ARGB. The caller ensures this: it asks only
    // for layers that are not opaque, and those get that format.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        int first = 0, last = image.getWidth() - 1;
        while (first <= last && row[first].getAlpha() == 0)
            ++first;
        if (first > last)
            continue;
        // Needs no bounds test: row[first] is known to be drawn, so the scan stops there at the
        // latest.
        while (row[last].getAlpha() == 0)
            --last;
        left = std::min (left, first);
        right = std::max (right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    // Both ends are inclusive, hence the + 1: columns 3 to 7 are 5 wide.
    return top < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}
}

LayerKey& LayerKey::add (int value)
{
    words.push_back ((uint32_t) value);
    return *this;
}

LayerKey& LayerKey::add (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    words.push_back (bits);
    return *this;
}

LayerKey& LayerKey::add (juce::Colour colour)
{
    words.push_back (colour.getARGB());
    return *this;
}

LayerKey& LayerKey::add (juce::Point<float> point)
{
    return add (point.x).add (point.y);
}

LayerKey& LayerKey::add (juce::Rectangle<float> area)
{
    return add (area.getPosition()).add (area.getWidth()).add (area.getHeight());
}

LayerKey& LayerKey::add (const juce::String& text)
{
    // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a",
    // "bc" would otherwise give the same words.
    add (text.length());
    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
        words.push_back ((uint32_t) *c);
    return *this;
}

void drawCachedLayer (juce::Graphics& g, CachedLayer& layer, juce::Rectangle<float> area, float scale,
                      const LayerKey& key, bool opaque, const std::function<void (juce::Graphics&)>& paint)
{
    if (area.isEmpty() || scale <= 0.0f)
        return;
    const auto device = area * scale;
    // Rounds outwards to whole pixels: x 10.5 and width 20 at scale 1.5 span 15.75 to 45.75 on the
    // device, so the image covers 15 to 46.
    const auto pixels = device.getSmallestIntegerContainer();
    if (layer.image.isNull() || layer.area != area || layer.scale != scale || layer.key != key)
    {
        // Edges that cut through pixels leave them partly covered: those need an alpha channel.
        const bool whole = opaque && pixels.toFloat() == device;
        const auto format = whole ? juce::Image::RGB : juce::Image::ARGB;
        if (layer.image.isNull() || layer.image.getFormat() != format || layer.image.getBounds() != pixels.withZeroOrigin())
            layer.image = juce::Image (format, pixels.getWidth(), pixels.getHeight(), true);
        else
            layer.image.clear (layer.image.getBounds());
        layer.area = area;
        layer.scale = scale;
        layer.key = key;
        ++layer.paints;
        TextRecorder written;
        {
            juce::Graphics picture (layer.image);
            // Scales first, then moves the image's corner to 0: with the numbers above, logical x
            // 10.5 lands at 15.75 - 15 = 0.75, keeping its subpixel position.
            picture.addTransform (juce::AffineTransform::scale (scale).translated ((float) -pixels.getX(),
                                                                                   (float) -pixels.getY()));
            paint (picture);
        }
        layer.texts = std::move (written.texts);
        layer.content = opaque ? layer.image.getBounds() : drawnPart (layer.image);
        layer.shown = layer.content == layer.image.getBounds() ? layer.image : layer.image.getClippedImage (layer.content);
    }
    // Comes before the test for empty content, so texts are reported even when no pixel was drawn.
    for (const auto& t : layer.texts)
        recordText (t.text, t.area, t.size, t.colour, t.family);
    if (layer.content.isEmpty())
        return;
    // Back to device pixels: one whole-pixel blit, at full opacity whatever colour was set last.
    g.setOpacity (1.0f);
    const auto at = pixels.getPosition() + layer.content.getPosition();
    // Dividing by the scale cancels the one already set on g: pixel 15 becomes logical 10, which g
    // draws at pixel 15 again.
    g.drawImageTransformed (layer.shown, juce::AffineTransform::translation ((float) at.x, (float) at.y).scaled (1.0f / scale));
}

void drawCachedLayer (juce::Graphics& g, CachedLayer& layer, juce::Rectangle<float> area, float scale, int key,
                      bool opaque, const std::function<void (juce::Graphics&)>& paint)
{
    LayerKey words;
    words.add (key);
    drawCachedLayer (g, layer, area, scale, words, opaque, paint);
}
}
