#include "interface/look/Icons.h"
#include "support/Pictures.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;

namespace
{
constexpr int side = 40; // icons drawn at 40 across: two pixels per grid unit

juce::Image iconImage (int icon)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    drawIcon (g, icon, side / 2.0f, side / 2.0f, juce::Colours::white, (float) side);
    return image;
}

juce::Image kindImage (int kind)
{
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    drawKindIcon (g, { 24.0f, 24.0f }, 24.0f, kind, juce::Colours::white); // two pixels per grid unit
    return image;
}

int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

// How much of a's ink differs from b mirrored left to right, as a share of a's ink.
float mirrorDifference (const juce::Image& a, const juce::Image& b)
{
    double differing = 0.0, ink = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            differing += std::abs (alphaAt (a, x, y) - alphaAt (b, a.getWidth() - 1 - x, y));
            ink += alphaAt (a, x, y);
        }
    return (float) (differing / ink);
}

int inkCount (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += alphaAt (image, x, y) > 0;
    return count;
}

// The mean row of the ink in one half of the image, weighted by alpha.
float inkRow (const juce::Image& image, bool leftHalf)
{
    double sum = 0.0, weight = 0.0;
    const int half = image.getWidth() / 2;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = leftHalf ? 0 : half; x < (leftHalf ? half : image.getWidth()); ++x)
        {
            const int a = alphaAt (image, x, y);
            sum += (double) a * y;
            weight += a;
        }
    return (float) (sum / weight);
}
}

TEST (Icons, KindColourFollowsTheCategoriesAtTheirEdges)
{
    const juce::uint32 instrument = 0xff85ecf4, effect = 0xff70c8e8, generator = 0xffffb664, noteEffect = 0xffffd09a,
                       modulator = 0xffff8777;
    const std::pair<int, juce::uint32> cases[] = {
        { -1, instrument }, { 0, instrument }, { 9, instrument }, { 10, effect }, { 13, effect },
        { 14, generator }, { 21, generator }, { 22, noteEffect }, { 29, noteEffect }, { 30, modulator },
        { 34, modulator }, { 35, effect }, { 36, effect },
    };
    for (const auto& [kind, argb] : cases)
        EXPECT_EQ (kindColour (kind).getARGB(), argb) << kind;
}

TEST (Icons, RedoIsTheUndoIconMirrored)
{
    const auto undo = iconImage (4), redo = iconImage (5);
    EXPECT_GT (test::differingPixels (undo, redo), 0);
    EXPECT_LT (mirrorDifference (undo, redo), 0.03f); // equal up to the rasteriser's edge rounding
    EXPECT_GT (mirrorDifference (undo, undo), 0.5f);  // the icon itself is far from symmetric
}

TEST (Icons, NumbersWithoutASymbolDrawTheChevron)
{
    const auto chevron = iconImage (41);
    for (int icon : { 8, 120, 1, 999, -3 })
        EXPECT_EQ (test::differingPixels (iconImage (icon), chevron), 0) << icon;
    // The chevron points down: ink at its wings' tips (5, 8), none under its point above (10, 9).
    EXPECT_GT (alphaAt (chevron, 10, 16), 100);
    EXPECT_EQ (alphaAt (chevron, 20, 18), 0);
    EXPECT_GT (alphaAt (chevron, 20, 26), 100);
}

TEST (Icons, FilledIconsHaveNoOutlineAndTheDieHasFilledPips)
{
    // A stroke of 1.65 units would reach 0.8 units outside each shape; probe half a unit out.
    struct Case { int icon; int insideX, insideY, outsideX, outsideY; } cases[] = {
        { 6, 16, 20, 9, 20 },   // play: inside the triangle, and left of its left edge at x 5
        { 7, 20, 20, 9, 20 },   // record: the dot's centre, and left of its edge at x 5
        { 44, 8, 20, 8, 15 },   // three dots: one centre, and just above its edge
    };
    for (const auto& c : cases)
    {
        const auto image = iconImage (c.icon);
        EXPECT_EQ (alphaAt (image, c.insideX, c.insideY), 255) << c.icon;
        EXPECT_EQ (alphaAt (image, c.outsideX, c.outsideY), 0) << c.icon;
    }
    const auto die = iconImage (45);
    for (int pip : { 12, 20, 28 })
        EXPECT_EQ (alphaAt (die, pip, pip), 255) << pip;
    EXPECT_EQ (alphaAt (die, 12, 28), 0);   // no pip in the empty corner
    EXPECT_GT (alphaAt (die, 4, 20), 100);  // the stroked face
}

TEST (Icons, IconsScaleWithTheirSize)
{
    // At size 20 the grid is drawn 1:1; at size 10 everything halves, the stroke too.
    juce::Image big (juce::Image::ARGB, 20, 20, true), small (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (big);
        drawIcon (g, 53, 10.0f, 10.0f, juce::Colours::white, 20.0f); // minus: (4,10) to (16,10)
    }
    {
        juce::Graphics g (small);
        drawIcon (g, 53, 10.0f, 10.0f, juce::Colours::white, 10.0f);
    }
    EXPECT_GT (alphaAt (big, 4, 9), 100);
    EXPECT_GT (alphaAt (big, 15, 10), 100);
    EXPECT_EQ (alphaAt (big, 2, 10), 0);
    EXPECT_EQ (alphaAt (small, 5, 10), 0);   // the line starts at 7 px with a cap of 0.4 px
    EXPECT_GT (alphaAt (small, 8, 10), 100);
    EXPECT_EQ (alphaAt (small, 10, 8), 0);   // half the stroke: 0.4 px either side of the line
}

TEST (Icons, EveryKindHasAGlyphAndOthersDrawNothing)
{
    for (int kind = 0; kind < 36; ++kind)
        EXPECT_GT (inkCount (kindImage (kind)), 20) << kind;
    EXPECT_EQ (inkCount (kindImage (-1)), 0);
    EXPECT_EQ (inkCount (kindImage (36)), 0);
}

TEST (Icons, ArpeggiatorStepsRiseAndOstinatoStepsFall)
{
    const auto arpeggiator = kindImage (22), ostinato = kindImage (15);
    EXPECT_GT (inkRow (arpeggiator, true), inkRow (arpeggiator, false) + 4.0f); // lower on the left
    EXPECT_LT (inkRow (ostinato, true), inkRow (ostinato, false) - 4.0f);       // higher on the left
}

TEST (Icons, SparkleReachesItsRadiusOnFourSides)
{
    juce::Path path;
    sparklePath (path, 8.0f, 11.0f, 7.0f);
    const auto bounds = path.getBounds();
    EXPECT_FLOAT_EQ (bounds.getX(), 1.0f);
    EXPECT_FLOAT_EQ (bounds.getRight(), 15.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), 4.0f);
    EXPECT_FLOAT_EQ (bounds.getBottom(), 18.0f);
    EXPECT_TRUE (path.contains (8.0f, 11.0f));
    EXPECT_FALSE (path.contains (12.0f, 7.0f)); // the waist between two points is narrow
}
