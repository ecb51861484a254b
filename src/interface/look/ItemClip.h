#pragma once
#include <juce_graphics/juce_graphics.h>
#include <optional>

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

// The same for the drawing primitives, which are called under clips of every size: the clip is
// narrowed only when the one in force is much taller than the item, as below that narrowing
// costs more than it saves. The bounds must hold all the item draws.
struct NarrowClip
{
    std::optional<juce::Graphics::ScopedSaveState> saved;

    NarrowClip (juce::Graphics& g, juce::Rectangle<float> bounds)
    {
        if ((float) g.getClipBounds().getHeight() > bounds.getHeight() + 48.0f)
        {
            saved.emplace (g);
            g.reduceClipRegion (bounds.getSmallestIntegerContainer());
        }
    }
};
}
