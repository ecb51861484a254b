#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// Narrows the clip to one small item while it is drawn. The software renderer's work for every
// shape grows with the height of the clip, so a map of a thousand dots and cables paints several
// times faster when each is drawn within its own bounds. The bounds must hold all the item draws.
struct ItemClip
{
    juce::Graphics::ScopedSaveState saved;

    ItemClip (juce::Graphics& g, juce::Rectangle<float> bounds) : saved (g)
    {
        g.reduceClipRegion (bounds.getSmallestIntegerContainer());
    }
};
}
