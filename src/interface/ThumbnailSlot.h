#pragma once
#include <juce_graphics/juce_graphics.h>

namespace korvel
{
// A rendered thumbnail and the hash it was made from; remade when the hash changes.
struct ThumbnailSlot
{
    juce::Image image;
    int hash = 0;
};
}
