/*
 * Paints the evolution panel into an off-screen image and checks the result by its pixels, by the
 * texts a TextRecorder caught and by the click areas found in the view afterwards. A test first
 * sets values on the map, the studio and the engine, then creates the recorder, then paints,
 * because the recorder has to exist while the texts are drawn. The meter scale and the ridges are
 * also tested by direct calls, without a view.
 */
#include "interface/EvolutionPanel.h"
#include "interface/Live.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/TextRecorder.h"
#include "support/PanelTesting.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
struct EvolutionView : test::LaidOut<>
{
    juce::Image paint()
    {
        return test::paintWith (view, [this] (juce::Graphics& g) { view.paintEvolution (g); });
    }
    // Paints with a recorder in place and picks the text drawn 32 from the left and 28 above the
    // bottom edge. The coordinates are compared exactly, so moving the status text in the panel
    // makes this return "(none)".
    juce::String footer()
    {
        TextRecorder texts;
        paint();
        for (const auto& t : texts.texts)
            if (t.area.getX() == 32.0f && t.area.getY() == view.logicalSize.y - 28.0f)
                return t.text;
        return "(none)";
    }
};
}

TEST (EvolutionPanel, MeterSegments)
{
    struct Case { float peak; int lit; };
    // A zero or negative peak has no usable logarithm and must light nothing. The scale starts at
    // -54 dB: there no segment is lit, at -53 dB the first one is. A peak of 0.5 is about -6 dB
    // and lights 31, and a peak above 1 stays at 34.
    for (const auto& c : { Case { 0.0f, 0 }, Case { -1.0f, 0 }, Case { 0.5f, 31 }, Case { 1.0f, 34 }, Case { 2.0f, 34 },
                           Case { std::pow (10.0f, -54.0f / 20.0f), 0 }, Case { std::pow (10.0f, -53.0f / 20.0f), 1 },
                           Case { std::pow (10.0f, -70.0f / 20.0f), 0 } })
        EXPECT_EQ (meterSegments (c.peak), c.lit) << c.peak;

    // Painted: the first segments lit in mint, the top ones red.
    EvolutionView f;
    f.view.engine->peaks[0] = 1.0f;
    f.view.engine->peaks[1] = 0.0f;
    const auto image = f.paint();
    const float mx = f.view.logicalSize.x - f.view.inspectorWidth - 169.0f, y0 = f.view.logicalSize.y - 120.0f;
    // Segments lie 4 apart and rows 11 apart, so segment 33 of row 0 is read 146 to the right of
    // mx and 38 below y0.
    auto segment = [&] (int j, int row) { return image.getPixelAt ((int) (mx + 14.0f + 4.0f * (float) j), (int) (y0 + 38.0f + 11.0f * (float) row)); };
    EXPECT_EQ (segment (0, 0), paletteAccentMint);
    EXPECT_EQ (segment (30, 0), paletteAccentAmber);
    EXPECT_EQ (segment (33, 0), paletteAlertRed);
    EXPECT_EQ (segment (0, 1), paletteOutline);
}

TEST (EvolutionPanel, KnobsAndButtons)
{
    EvolutionView f;
    // With an empty map the panel would report "No active clusters" in place of "Manual changes".
    test::addNode (f.view, 0);
    auto& m = *f.view.map;
    m.stereoWidth = 0.5f;
    m.density = 0.59f;
    m.globalOctave = 1;
    m.binaural = true;
    m.autonomy = 0;
    m.palette.scope = 2;
    m.palette.amount = 25;
    TextRecorder texts;
    f.paint();
    // The Width knob reads its stored 0.5 as 100%, beside the "100%" button.
    EXPECT_EQ (std::count_if (texts.texts.begin(), texts.texts.end(), [] (const DrawnText& t) { return t.text == "100%"; }), 2);
    for (const char* text : { "59%", "Octave  +1", "Binaural", "Manual", "Notes + rhythm  25%", "Manual changes",
                              "48.0 kHz    /    Binaural", "EVOLUTION", "Intro" })
        EXPECT_TRUE (texts.contains (text)) << text;
    EXPECT_EQ (texts.startingWith ("Manual")->colour, paletteTextDim);
    EXPECT_EQ (texts.startingWith ("Octave")->colour, paletteAccentMint);
    for (int action : { actionDensity, actionMotion, actionSpace, actionMasterTone, actionMasterWidth })
    {
        const auto knob = test::areasOf (f.view, action);
        // Stops here when the area is missing, since knob[0] would then read past the end.
        ASSERT_EQ (knob.size(), 1u) << action;
        EXPECT_EQ (knob[0].bounds.getWidth(), 74.0f);
        EXPECT_EQ (knob[0].bounds.getHeight(), 67.0f);
    }
    for (int action : { actionGlobalOctave, actionOutputMode, actionVolume, actionAutonomy, actionSurprise,
                        actionRebuildAll, actionSurpriseSettings })
        EXPECT_EQ (test::areasOf (f.view, action).size(), 1u) << action;

    m.globalOctave = -2;
    m.palette.scope = 0;
    m.autonomy = 1;
    // The recorder keeps adding to its list, so texts of the first paint could satisfy the checks
    // below. The amount is still 25, which is why scope 0 reads "Surprise me  25%".
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("Octave  -2"));
    EXPECT_TRUE (texts.contains ("Surprise me  25%"));
    EXPECT_TRUE (texts.contains ("Variations only"));
}

// The status text: the device text first, then the selected node's full name over the inspector's
// name band, then the hint, then the status line; the next automatic change on the right.
TEST (EvolutionPanel, FooterPriorityAndNextChange)
{
    EvolutionView f;
    auto& v = f.view;
    const int id = test::addNode (v, 0);
    v.studio.selectedId = id;
    v.studio.status = "Playing";
    EXPECT_EQ (f.footer(), "Playing");
    v.hoverHint = "Fit graph   /   F";
    EXPECT_EQ (f.footer(), "Fit graph   /   F");
    // A point in the inspector's name band. The hint is still set, so the name has to win over it.
    v.hoverPoint = { v.logicalSize.x - 100.0f, 130.0f };
    EXPECT_EQ (f.footer(), "Synth Pad");
    v.hoverPoint.y = 162.0f; // the band ends above 162
    EXPECT_EQ (f.footer(), "Fit graph   /   F");
    // Back in the name band, so that the device text has to win over the name, the hint and the
    // status at once.
    v.hoverPoint.y = 130.0f;
    v.deviceText = "Choose an output in Audio Settings";
    TextRecorder texts;
    f.paint();
    EXPECT_EQ (texts.startingWith ("Choose an output")->colour, paletteAlertRed);

    // The wait is next minus now in whole seconds, rounded down: 50.9 - 38.0 = 12.9 gives 12. A
    // time already past, 10.0 - 38.0 = -28, gives 0. Autonomy 0 replaces the wait, and an empty
    // map outranks autonomy 0.
    struct Case { double next, now; int autonomy; bool empty; const char* text; };
    for (const auto& c : { Case { 50.9, 38.0, 2, false, "Next change in 12 s" }, Case { 10.0, 38.0, 2, false, "Next change in 0 s" },
                           Case { 50.0, 38.0, 0, false, "Manual changes" }, Case { 50.0, 38.0, 0, true, "No active clusters" } })
    {
        EvolutionView e;
        if (! c.empty)
            test::addNode (e.view, 1);
        e.view.map->autonomy = c.autonomy;
        e.view.studio.nextAutonomy = c.next;
        e.view.engine->publishedSeconds = c.now;
        TextRecorder t;
        e.paint();
        EXPECT_TRUE (t.contains (c.text)) << c.text;
    }
}

// The ridges stand still while the engine time stands still, and move with it.
TEST (EvolutionPanel, RidgesFollowTheEngineTime)
{
    auto ridges = [] (double phase, float energy)
    {
        // The image starts cleared to black, so any other colour comes from drawRidges. The box
        // ends at y = 51, which leaves row 55 outside it for the last check.
        juce::Image image (juce::Image::RGB, 200, 60, true);
        juce::Graphics g (image);
        drawRidges (g, { 5.0f, 5.0f, 190.0f, 46.0f }, phase, energy, paletteAccentAmber);
        return image;
    };
    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto a = ridges (3.3, 0.5f);
    EXPECT_TRUE (same (a, ridges (3.3, 0.5f)));
    // Phase and energy are changed one at a time, to show that either one alters the picture by
    // itself.
    EXPECT_FALSE (same (a, ridges (3.6, 0.5f)));
    EXPECT_FALSE (same (a, ridges (3.3, 0.9f)));
    // Nothing outside the box.
    for (int x = 0; x < 200; ++x)
        EXPECT_EQ (a.getPixelAt (x, 55), juce::Colours::black) << x;
}

TEST (EvolutionPanel, BackgroundIsMadeOnceForALayout)
{
    EvolutionView f;
    const auto first = f.paint();
    const auto second = f.paint();
    EXPECT_EQ (f.view.evolutionBackdrop.paints, 1);
    f.view.setSize (1400, 900);
    f.paint();
    EXPECT_EQ (f.view.evolutionBackdrop.paints, 2);

    // The cached picture is the panel as drawn directly.
    juce::Image direct (juce::Image::RGB, 1600, 900, true);
    {
        // The block ends the Graphics before the pixels are read. The panel is the lowest 120 of a
        // view 900 high, so it begins at 780.
        juce::Graphics g (direct);
        drawPanel (g, { 0.0f, 780.0f, 1600.0f, 120.0f }, paletteOutline);
    }
    // These points must stay clear of knobs and texts, because the direct picture holds the bare
    // panel.
    for (const auto& [x, y] : { std::pair { 5, 790 }, std::pair { 5, 850 }, std::pair { 1000, 781 }, std::pair { 0, 780 } })
        EXPECT_EQ (first.getPixelAt (x, y), direct.getPixelAt (x, y)) << x << "," << y;
    EXPECT_EQ (first.getPixelAt (700, 860), second.getPixelAt (700, 860));
}
