/*
 * Checks that drawing through a CachedLayer gives the same pixels as painting directly, while the
 * painter runs again only when the area or the key has changed. Counters in the painters show when
 * they run, and images drawn both ways are compared pixel by pixel. The tests also cover the texts
 * reported to a TextRecorder and the part of a transparent layer that is blended.
 */
#include "interface/look/CachedLayer.h"
#include "interface/look/Drawing.h"
#include "interface/look/TextRecorder.h"
#include "support/Pictures.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// A gradient and the grain, as a backdrop draws them: both anchored to the drawing's coordinates.
void backdrop (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The gradient runs outwards from the centre of the area, so a layer that is painted or placed
    // with the wrong offset shows up as differing pixels.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff13313a), area.getCentre(), juce::Colour (0xff061015),
                                             area.getTopLeft(), true));
    g.fillRect (area);
    drawGrain (g, area, 0.95f);
}
}

TEST (CachedLayer, DrawsWhatPaintingDirectlyDrawsAndRepaintsOnlyWhenItsAreaChanges)
{
    // Starts away from the top so that the offset matters. The images are 340 high to leave room
    // for the later move: 109 + 200 + 20 = 329.
    const juce::Rectangle<float> area { 0.0f, 109.0f, 300.0f, 200.0f };
    juce::Image direct (juce::Image::ARGB, 320, 340, true), cached (juce::Image::ARGB, 320, 340, true);
    {
        juce::Graphics g (direct);
        g.setColour (juce::Colours::red.withAlpha (0.3f)); // the colour in force must not fade the layer
        backdrop (g, area);
    }
    CachedLayer layer;
    int painted = 0;
    auto paint = [&] (juce::Graphics& g, juce::Rectangle<float> where)
    {
        g.setColour (juce::Colours::red.withAlpha (0.3f));
        // Counts the runs of the painter, not the draws: a draw served from the kept layer leaves
        // the counter alone.
        drawCachedLayer (g, layer, where, 1.0f, 0, false, [&] (juce::Graphics& into) { ++painted; backdrop (into, where); });
    };
    {
        juce::Graphics g (cached);
        paint (g, area);
        // The second draw must reuse the layer. The backdrop is opaque, so drawing it twice still
        // matches the single direct painting.
        paint (g, area);
    }
    EXPECT_EQ (painted, 1);
    EXPECT_EQ (test::differingPixels (direct, cached), 0);

    juce::Image moved (juce::Image::ARGB, 320, 340, true);
    juce::Graphics g (moved);
    // Same size, new position: the layer must be painted again because the gradient and grain are
    // tied to the coordinates.
    paint (g, area.translated (0.0f, 20.0f));
    EXPECT_EQ (painted, 2);
    drawCachedLayer (g, layer, area.translated (0.0f, 20.0f), 1.0f, 1, false, [&] (juce::Graphics&) { ++painted; });
    EXPECT_EQ (painted, 3); // another kind of layer in the same place
}

TEST (CachedLayer, AnyChangedWordOfTheKeyRepaints)
{
    CachedLayer layer;
    int painted = 0;
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    auto draw = [&] (const LayerKey& key)
    { drawCachedLayer (g, layer, { 10.0f, 10.0f, 50.0f, 50.0f }, 1.0f, key, true, [&] (juce::Graphics&) { ++painted; }); };
    const juce::String name = "Orion";
    auto key = [&] (float x, juce::Colour colour, const juce::String& text)
    {
        LayerKey k;
        k.add (x).add (colour).add (text);
        return k;
    };
    // The numbers are running totals of paints. A step that repeats the one before keeps its
    // total, and a step that changes one input raises it by one.
    const std::pair<LayerKey, int> steps[] = {
        { key (1.0f, juce::Colours::red, name), 1 },
        { key (1.0f, juce::Colours::red, name), 1 },         // the same inputs: kept
        { key (1.0000001f, juce::Colours::red, name), 2 },   // one float bit
        { key (1.0000001f, juce::Colours::red.withAlpha (0.99f), name), 3 },
        { key (1.0000001f, juce::Colours::red.withAlpha (0.99f), "Orio"), 4 },
        { key (1.0000001f, juce::Colours::red.withAlpha (0.99f), "Orio"), 4 },
    };
    for (const auto& [k, paints] : steps)
    {
        draw (k);
        EXPECT_EQ (painted, paints);
    }
}

TEST (CachedLayer, KeptTextsAreToldTheRecorderOnEveryDraw)
{
    CachedLayer layer;
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (image);
    auto draw = [&]
    {
        drawCachedLayer (g, layer, { 0.0f, 0.0f, 200.0f, 100.0f }, 1.0f, 0, false, [] (juce::Graphics& into)
        { drawText (into, "MASTER", { 10.0f, 10.0f, 100.0f, 20.0f }, 11.0f, juce::Colours::white, true); });
    };
    for (int paint = 0; paint < 3; ++paint)
    {
        // A new recorder for each draw starts empty. In the second and third rounds the painter
        // does not run, so the text must come from what the layer kept.
        TextRecorder recorder;
        draw();
        ASSERT_EQ (recorder.texts.size(), 1u) << paint;
        EXPECT_EQ (recorder.texts[0].text, "MASTER");
        EXPECT_EQ (recorder.texts[0].area, juce::Rectangle<float> (10.0f, 10.0f, 100.0f, 20.0f));
    }
    // Without this the test would also pass if the layer were simply painted three times.
    EXPECT_EQ (layer.paints, 1);
}

TEST (CachedLayer, ATransparentLayerBlendsOnlyWhatItsPainterTouched)
{
    // A translucent square on whole pixels inside a much larger layer, over a backdrop.
    const juce::Rectangle<float> area { 20.0f, 30.0f, 120.0f, 90.0f }, square { 61.0f, 52.0f, 9.0f, 7.0f };
    auto paintSquare = [&] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::orange.withAlpha (0.6f));
        g.fillRect (square);
    };
    juce::Image direct (juce::Image::ARGB, 160, 140, true), layered (juce::Image::ARGB, 160, 140, true);
    for (auto* image : { &direct, &layered })
    {
        juce::Graphics g (*image);
        // Gives both images the same backdrop, so any difference found later comes from the
        // square.
        backdrop (g, { 0.0f, 0.0f, 160.0f, 140.0f });
    }
    {
        juce::Graphics g (direct);
        paintSquare (g);
    }
    CachedLayer layer;
    {
        juce::Graphics g (layered);
        drawCachedLayer (g, layer, area, 1.0f, 0, false, paintSquare);
    }
    // The square's position less the layer's origin: 61 - 20 = 41 and 52 - 30 = 22, with the size
    // unchanged.
    EXPECT_EQ (layer.content, juce::Rectangle<int> (41, 22, 9, 7)); // in the layer's own pixels
    EXPECT_EQ (test::differingPixels (direct, layered), 0);

    // Nothing drawn: nothing blended.
    CachedLayer empty;
    // Draws onto the image that already matches, so a blend of the untouched layer that altered a
    // pixel would break the last comparison.
    juce::Graphics g (layered);
    drawCachedLayer (g, empty, area, 1.0f, 0, false, [] (juce::Graphics&) {});
    EXPECT_TRUE (empty.content.isEmpty());
    EXPECT_EQ (test::differingPixels (direct, layered), 0);
}
