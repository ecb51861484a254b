#pragma once
#include "interface/look/CachedLayer.h"
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// A rendered thumbnail and the hash it was made from; its owner remakes it when the hash changes.
struct ThumbnailSlot
{
    juce::Image image;
    int hash = 0;
    CachedLayer drawn; // the image as last drawn, stretched to its place

    // Draws the image stretched over `area`, from the stretched copy while it still fits.
    void draw (juce::Graphics& g, juce::Rectangle<float> area, float scale);
};

// Renders the procedural picture of `seed` (a cluster's or node's hash) into the slot, width x
// height pixels, in `colour` over the deep base. The same seed always gives the same picture.
void makeClusterThumbnail (ThumbnailSlot& slot, int seed, int width, int height, juce::Colour colour);
}
