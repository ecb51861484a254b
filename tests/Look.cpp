/*
 * Checks the drawing helpers by painting into small images in memory and reading the pixels back,
 * along with the number texts, fonts and style built on them. Expected colours are worked out from
 * the palette with the same blends the drawing should use, and compared within a small tolerance.
 * Where a rule says that two drawings are equal, or that nothing is drawn, whole images are
 * compared pixel by pixel. The last test goes through a View, whose pressed area and hover point
 * decide how a button looks.
 */
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Fonts.h"
#include "interface/look/TextRecorder.h"
#include "interface/look/TickStrip.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
const juce::Colour background { 0xff20c040 }; // no palette colour is near it

juce::Image canvas (int w, int h, juce::Colour fill = background)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (fill);
    return image;
}

// Takes the largest difference among red, green and blue and ignores alpha, so one limit bounds
// every channel at once.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// Exact comparison, alpha included. It walks the size of the first image, so both must have the
// same dimensions.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Counts pixels clearly different from the paper. The limit of 60 leaves out the faintest edges of
// anti-aliased glyphs, so the count reflects solid strokes.
int inkPixels (const juce::Image& image, juce::Colour paper)
{
    int ink = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += channelDistance (image.getPixelAt (x, y), paper) > 60 ? 1 : 0;
    return ink;
}
}

TEST (Look, NumberTexts)
{
    struct Case { float hz; const char* text; };
    // The unit is chosen before rounding: 999.6 is below 1000, so it stays in hertz and reads
    // "1000 Hz", while 1000.0 switches to kilohertz. Halves go to the even neighbour, so 500.5
    // gives 500 and 501.5 gives 502.
    for (const Case& c : { Case { 440.0f, "440 Hz" }, Case { 999.6f, "1000 Hz" }, Case { 1000.0f, "1.00 kHz" },
                           Case { 1500.0f, "1.50 kHz" }, Case { 500.5f, "500 Hz" }, Case { 501.5f, "502 Hz" },
                           Case { 12345.0f, "12.35 kHz" }, Case { 0.0f, "0 Hz" } })
        EXPECT_EQ (frequencyText (c.hz), juce::String (c.text)) << c.hz;

    struct Clock { double seconds; const char* text; };
    // Seconds are cut off, not rounded, so 59.9 does not show a minute too early. Hours do not
    // wrap at a day and may grow past two digits: 360000 / 3600 = 100.
    for (const Clock& c : { Clock { 0.0, "00:00:00" }, Clock { 59.9, "00:00:59" }, Clock { 3725.0, "01:02:05" },
                            Clock { 360000.0, "100:00:00" }, Clock { 86399.99, "23:59:59" } })
        EXPECT_EQ (clockText (c.seconds), juce::String (c.text)) << c.seconds;
}

// Faces probed at the centre (the gradient's middle stop is the face colour itself) and on the
// highlight line, away from the rounded edges.
TEST (Look, ButtonFacesFollowFillBrightnessHoverAndPress)
{
    const juce::Rectangle<float> face { 10.0f, 10.0f, 40.0f, 21.0f }; // centre row at y 20.5
    auto centreOf = [&] (juce::Colour fill, juce::Colour accent, bool highlighted, bool down, juce::Colour under)
    {
        auto image = canvas (60, 42, under);
        juce::Graphics g (image);
        drawButtonFace (g, face, fill, accent, highlighted, down);
        // Pixel row 20 spans y 20 to 21, so its middle is the face's centre line at 20.5.
        return image.getPixelAt (30, 20);
    };
    const auto redHalf = juce::Colour (0x80ff0000);
    struct Case { const char* name; juce::Colour fill; bool highlighted, down; juce::Colour expected; };
    // The order of the steps matters for the combined case: the hover tint comes first, 12% mint
    // on a dark face or 19% ink on a bright one, and the press then darkens the result. A
    // transparent face has no colour of its own to tint, so hovering starts from the raised
    // surface.
    const Case cases[] = {
        { "plain", paletteSurfaceRaised, false, false, paletteSurfaceRaised },
        { "pressed", paletteSurfaceRaised, false, true, paletteSurfaceRaised.darker (0.23f) },
        { "hovered dark face tints to mint", paletteSurfaceRaised, true, false,
          paletteSurfaceRaised.interpolatedWith (paletteAccentMint, 0.12f) },
        { "hovered bright face tints to ink", paletteAccentAmber, true, false,
          paletteAccentAmber.interpolatedWith (paletteTextInk, 0.19f) },
        { "hovered and pressed", paletteAccentMint, true, true,
          paletteAccentMint.interpolatedWith (paletteTextInk, 0.19f).darker (0.23f) },
        { "transparent but hovered sits on the raised surface", juce::Colours::transparentBlack, true, false,
          paletteSurfaceRaised.interpolatedWith (paletteAccentMint, 0.12f) },
        { "translucent is laid over the panel colour", redHalf, false, false, palettePanel.overlaidWith (redHalf) },
    };
    for (const auto& c : cases)
    {
        const auto overGreen = centreOf (c.fill, paletteTextInk, c.highlighted, c.down, background);
        EXPECT_LE (channelDistance (overGreen, c.expected), 6) << c.name << ": " << overGreen.toDisplayString (true);
        // Nothing beneath shows through a face.
        const auto overWhite = centreOf (c.fill, paletteTextInk, c.highlighted, c.down, juce::Colours::white);
        // The same face over green and over white must match exactly, without the tolerance used
        // above, since even a slight translucency would let the two backgrounds differ.
        EXPECT_EQ (overGreen, overWhite) << c.name;
    }

    // A transparent face that is not hovered draws nothing at all.
    auto untouched = canvas (60, 42);
    {
        juce::Graphics g (untouched);
        drawButtonFace (g, face, juce::Colours::transparentBlack, paletteTextInk, false, false);
    }
    EXPECT_TRUE (sameImage (untouched, canvas (60, 42)));

    // Bright faces carry the strong highlight line.
    auto lineOf = [&] (juce::Colour fill)
    {
        auto image = canvas (60, 42);
        juce::Graphics g (image);
        drawButtonFace (g, face, fill, paletteTextInk, false, false);
        // The ink line lifts the blue channel most on an amber face.
        return image.getPixelAt (30, 11).getBlue() - image.getPixelAt (30, 13).getBlue();
    };
    EXPECT_GT (lineOf (paletteAccentAmber), 35);
    EXPECT_LT (lineOf (paletteSurfaceRaised), 20);
}

TEST (Look, GrainIsTheSameFixedPatternEverywhere)
{
    const auto& grain = grainTexture();
    ASSERT_EQ (grain.getWidth(), 256);
    ASSERT_EQ (grain.getHeight(), 256);
    // The same object comes back on each call, so the texture is built once and callers may keep
    // the reference.
    EXPECT_EQ (&grain, &grainTexture());
    juce::uint64 digest = 1469598103934665603ull;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const auto c = grain.getPixelAt (x, y);
            EXPECT_LE (c.getAlpha(), 24);
            // Folds each pixel into one number by xor and multiplication. The result depends on
            // the order of the pixels as well as their values, so a transposed pattern is noticed
            // too. The unsigned overflow is intended and well defined.
            digest = (digest ^ c.getARGB()) * 1099511628211ull;
        }
    // Seed 38171, rows outer and columns inner: a change of either changes the picture.
    EXPECT_EQ (digest, 9160891985770619057ull) << "pattern digest";

    // Tiled from the origin: the same pattern wherever an area lies.
    auto a = canvas (300, 300, paletteBaseDeep), b = canvas (300, 300, paletteBaseDeep);
    {
        juce::Graphics ga (a), gb (b);
        // One image is filled in a single call, the other in two halves meeting at x = 150. That
        // is no multiple of 256, so a pattern starting afresh at each area's corner would show
        // column 0 there instead of column 150.
        drawGrain (ga, { 0.0f, 0.0f, 300.0f, 300.0f }, 1.0f);
        drawGrain (gb, { 0.0f, 0.0f, 150.0f, 300.0f }, 1.0f);
        drawGrain (gb, { 150.0f, 0.0f, 150.0f, 300.0f }, 1.0f);
    }
    EXPECT_TRUE (sameImage (a, b));
}

TEST (Look, EveryFamilyDrawsInk)
{
    // The last name matches no face, and text in it must still appear instead of staying blank.
    for (const char* family : { "Segoe UI", "Segoe UI Semibold", "Consolas", "No Such Family" })
    {
        auto image = canvas (200, 40, paletteBaseDeep);
        juce::Graphics g (image);
        g.setFont (consoleFont (family, 24.0f));
        g.setColour (paletteTextInk);
        g.drawText ("Korvel 0.11", 0, 0, 200, 40, juce::Justification::centredLeft);
        EXPECT_GT (inkPixels (image, paletteBaseDeep), 150) << family;
    }
    // Three faces, not one: the monospaced "i" is as wide as its "W", the bold is heavier.
    const auto mono = consoleFont ("Consolas", 20.0f), sans = consoleFont ("Segoe UI", 20.0f);
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("iiii"), mono.getStringWidthFloat ("WWWW"));
    EXPECT_LT (sans.getStringWidthFloat ("iiii"), sans.getStringWidthFloat ("WWWW"));
    EXPECT_GT (consoleFont ("Segoe UI Semibold", 20.0f).getStringWidthFloat ("Korvel"), sans.getStringWidthFloat ("Korvel"));

    // The text primitives scale the nominal size and say what they drew.
    TextRecorder recorder;
    auto image = canvas (300, 60, paletteBaseDeep);
    juce::Graphics g (image);
    drawText (g, "Fit graph", { 0.0f, 0.0f, 300.0f, 30.0f }, 14.0f, paletteTextInk, true);
    drawCaption (g, "TIMBRE", 0.0f, 30.0f, 300.0f, paletteTextDim);
    ASSERT_EQ (recorder.texts.size(), 2u);
    EXPECT_EQ (recorder.texts[0].family, "Segoe UI Semibold");
    EXPECT_EQ (recorder.texts[1].family, "Consolas");
    EXPECT_FLOAT_EQ (recorder.texts[1].size, 12.4f);
    EXPECT_GT (inkPixels (image, paletteBaseDeep), 100);
}

TEST (Look, PrimitivesThatDrawNothing)
{
    // Tells whether a drawing call changed anything, by comparing its canvas with an untouched
    // one.
    auto drawn = [] (auto&& draw)
    {
        auto image = canvas (80, 80);
        juce::Graphics g (image);
        draw (g);
        return ! sameImage (image, canvas (80, 80));
    };
    // The lines separate cells, so a 1 x 1 grid has none, while two columns need one.
    EXPECT_FALSE (drawn ([] (juce::Graphics& g) { drawGridLines (g, { 0, 0, 80, 80 }, 1, 1, paletteTextInk); }));
    EXPECT_TRUE (drawn ([] (juce::Graphics& g) { drawGridLines (g, { 0, 0, 80, 80 }, 2, 1, paletteTextInk); }));
    // A box with no width or a negative height must be skipped entirely. Its outline counts as
    // well, as it would otherwise leave a stray line.
    EXPECT_FALSE (drawn ([] (juce::Graphics& g)
                         { fillBox (g, { 10, 10, 0, 30 }, paletteTextInk, 2.0f, paletteOutline, 1.0f); }));
    EXPECT_FALSE (drawn ([] (juce::Graphics& g)
                         { fillBox (g, { 10, 10, 30, -1 }, paletteTextInk, 2.0f, paletteOutline, 1.0f); }));

    // Corners stop at 3.5; a transparent outline is no outline.
    auto box = [] (float corner, juce::Colour outline)
    {
        auto image = canvas (80, 80);
        juce::Graphics g (image);
        fillBox (g, { 10, 10, 50, 40 }, paletteSurfaceRaised, corner, outline, 2.0f);
        return image;
    };
    // A radius of 10 looks the same as 3.5, and the next line shows that 2 does not, so this is an
    // upper limit and not a fixed radius.
    EXPECT_TRUE (sameImage (box (10.0f, paletteOutline), box (3.5f, paletteOutline)));
    EXPECT_FALSE (sameImage (box (2.0f, paletteOutline), box (3.5f, paletteOutline)));
    EXPECT_TRUE (sameImage (box (3.0f, juce::Colours::transparentBlack), [&]
                            {
                                auto image = canvas (80, 80);
                                juce::Graphics g (image);
                                g.setColour (paletteSurfaceRaised);
                                g.fillRoundedRectangle ({ 10, 10, 50, 40 }, 3.0f);
                                return image;
                            }()));
}

TEST (Look, TickStripRulesTheBottomEdgeLongerEveryFourthTick)
{
    // 480 wide: ticks every 10 units, the grid's columns every 40 (on the long ticks).
    auto image = canvas (480, 60);
    {
        juce::Graphics g (image);
        drawTickStrip (g, { 0, 0, 480, 60 }, paletteWarmHighlight);
    }
    // The limit of 40 lies above the faint grid lines, so only ticks count as lit.
    auto lit = [&] (int x, int y) { return channelDistance (image.getPixelAt (x, y), paletteBaseDeep) > 40; };
    EXPECT_FALSE (lit (15, 58)) << "between ticks";
    EXPECT_TRUE (lit (10, 58)) << "a short tick";
    EXPECT_FALSE (lit (10, 56)) << "2 high";
    // x = 40 is the fourth tick. It is 5 high and reaches row 56, where the 2 high tick at x = 10
    // has already ended.
    EXPECT_TRUE (lit (40, 56)) << "every fourth tick is long";
    EXPECT_FALSE (lit (40, 52)) << "5 high: above it only the faint grid line";
    EXPECT_FALSE (lit (480 - 10, 30)) << "no tick 48";
    // Along the edges the outline, at the corners the marks in the strip's colour.
    EXPECT_GT (image.getPixelAt (3, 0).getRed(), 110);
    EXPECT_GT (image.getPixelAt (476, 59).getRed(), 110);
    EXPECT_LT (image.getPixelAt (240, 0).getRed(), 100);
    EXPECT_FALSE (lit (240, 30)) << "the middle is dark";
}

TEST (Look, StyleFonts)
{
    ConsoleStyle style;
    juce::TextButton button;
    // The text is 55% of the button height, up to 15: 27 * 0.55 = 14.85, while 40 would give 22
    // and is held at 15.
    for (auto [height, expected] : { std::pair { 20, 11.0f }, std::pair { 27, 14.85f }, std::pair { 40, 15.0f } })
        EXPECT_FLOAT_EQ (style.getTextButtonFont (button, height).getHeight(), expected) << height;
    EXPECT_FLOAT_EQ (style.getPopupMenuFont().getHeight(), 15.0f);
    // Compares pointers, so the menu must use the very typeface object the console fonts share,
    // not a second copy of the same family.
    EXPECT_EQ (style.getPopupMenuFont().getTypefacePtr(), consoleTypeface ("Segoe UI"));
}

// The console button: its Area always registers, it is pressed only at exactly the pressed
// bounds, and hover leaves out the right and bottom edges.
TEST (Look, ViewButtonRegistersAndPressesOnlyInPlace)
{
    View view;
    const juce::Rectangle<float> area { 10.0f, 10.0f, 60.0f, 21.0f };
    auto centre = [&] (const Area& pressed, juce::Point<float> hover)
    {
        // Emptied before each draw, so exactly one entry afterwards means that this button
        // registered itself once, whatever its state.
        view.areas.clear();
        view.pressedArea = pressed;
        view.hoverPoint = hover;
        auto image = canvas (100, 50);
        juce::Graphics g (image);
        view.drawButton (g, area, 40, {}, paletteSurfaceRaised, paletteTextInk, false, false, 3);
        EXPECT_EQ (view.areas.size(), 1u);
        EXPECT_EQ (view.areas.back().action, 40);
        EXPECT_EQ (view.areas.back().index, 3);
        EXPECT_EQ (view.areas.back().bounds, area);
        // Probed near the left end of the face; the label is empty, so no glyph can cover the
        // pixel.
        return image.getPixelAt (16, 20);
    };
    const juce::Point<float> away { -1.0f, -1.0f };
    const auto plain = centre ({}, away);
    EXPECT_LE (channelDistance (plain, paletteSurfaceRaised), 6);
    EXPECT_LE (channelDistance (centre ({ 40, area, 3 }, away), paletteSurfaceRaised.darker (0.23f)), 6);
    // A press shows only if action, bounds and index all match. Bounds shifted by one unit, or
    // index 4 instead of 3 in the next line, leave the face plain, so a button that moved during a
    // press does not look pressed.
    EXPECT_EQ (centre ({ 40, area.translated (1.0f, 0.0f), 3 }, away), plain);
    EXPECT_EQ (centre ({ 40, area, 4 }, away), plain);
    // The face covers x from 10 up to but not including 70, and y from 10 up to but not including
    // 31. The top left corner therefore hovers, while x = 70 and y = 31 do not.
    EXPECT_NE (centre ({}, { 10.0f, 10.0f }), plain);
    EXPECT_EQ (centre ({}, { 70.0f, 20.0f }), plain); // right edge
    EXPECT_EQ (centre ({}, { 30.0f, 31.0f }), plain); // bottom edge
}
