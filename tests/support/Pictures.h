#pragma once
#include <juce_graphics/juce_graphics.h>

// Pixel comparisons for the tests of drawing code.
namespace korvel::test
{
// The number of pixels in which two images of one size differ.
inline int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y);
    return count;
}
}
