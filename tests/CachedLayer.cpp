#include "interface/look/CachedLayer.h"
#include "interface/look/Drawing.h"
#include "support/Pictures.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// A gradient and the grain, as a backdrop draws them: both anchored to the drawing's coordinates.
void backdrop (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff13313a), area.getCentre(), juce::Colour (0xff061015),
                                             area.getTopLeft(), true));
    g.fillRect (area);
    drawGrain (g, area, 0.95f);
}
}

TEST (CachedLayer, DrawsWhatPaintingDirectlyDrawsAndRepaintsOnlyWhenItsAreaChanges)
{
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
        drawCachedLayer (g, layer, where, 1.0f, 0, false, [&] (juce::Graphics& into) { ++painted; backdrop (into, where); });
    };
    {
        juce::Graphics g (cached);
        paint (g, area);
        paint (g, area);
    }
    EXPECT_EQ (painted, 1);
    EXPECT_EQ (test::differingPixels (direct, cached), 0);

    juce::Image moved (juce::Image::ARGB, 320, 340, true);
    juce::Graphics g (moved);
    paint (g, area.translated (0.0f, 20.0f));
    EXPECT_EQ (painted, 2);
    drawCachedLayer (g, layer, area.translated (0.0f, 20.0f), 1.0f, 1, false, [&] (juce::Graphics&) { ++painted; });
    EXPECT_EQ (painted, 3); // another kind of layer in the same place
}
