/*
 * Paints the header of a View into an image and checks the texts, colours and click areas that
 * come out of it. Each test builds a view, changes its map or state, creates a TextRecorder if it
 * needs texts, and then paints. The recorder must exist before painting, as it is not passed
 * along. Painting also registers the clickable areas, so actionsOf and areasWith have something to
 * return only afterwards.
 */
#include "support/ViewTesting.h"
#include <gtest/gtest.h>

using namespace korvel;
using test::countOf;

namespace
{
juce::Image paintHeader (View& view)
{
    return test::paintPart (view, [] (View& v, juce::Graphics& g) { v.paintHeader (g); });
}

// The text drawn into the counts' box, or empty.
juce::String countsText (const TextRecorder& recorder)
{
    for (const auto& t : recorder.texts)
        if (t.area.getX() == 302.0f && t.area.getY() == 65.0f)
            return t.text;
    return {};
}

// Two clusters: one of three nodes (one asleep), one of a single node that is barely active.
void addNodes (View& view)
{
    test::placeNode (*view.map, 1, 0, 1, 0.0f, 0.0f);
    test::placeNode (*view.map, 2, 14, 1, 50.0f, 0.0f).p.sleep = activityAsleep;
    test::placeNode (*view.map, 3, 22, 1, 80.0f, 0.0f);
    // An activation of 0.1 counts as asleep only while the engine plays. That is why the same map
    // shows one sleeping node when stopped and two when playing.
    test::placeNode (*view.map, 4, 1, 2, 400.0f, 0.0f).sound->voice.activation = 0.1f;
    // One cable has 0 as an end, which is none of the placed nodes, and it is still counted.
    view.map->links = { { 3, 1, portNotes, 1.0f }, { 1, 0, portAudio, 1.0f } };
}
}

TEST (Header, CountsGrowWithTheMapWidth)
{
    // Map width R = W - inspector width: 989, 990, 1125, 1200 and 1312.
    struct Case { int width; float right; bool playing; const char* text; } cases[] = {
        { 1277, 989.0f, false, "" },
        { 1278, 990.0f, false, "2 clusters" },
        { 1437, 1125.0f, false, "2 clusters    /    4 nodes" },
        { 1533, 1200.0f, false, "2 clusters    /    4 nodes    /    2 cables" },
        { 1676, 1312.0f, false, "2 clusters    /    4 nodes    /    2 cables    /    1 nodes asleep" },
        { 1676, 1312.0f, true, "2 clusters    /    4 nodes    /    2 cables    /    2 nodes asleep" },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView (c.width, 884);
        // Checks the layout the case relies on first, so a changed inspector width is reported as
        // such and not as a wrong text.
        ASSERT_EQ (view->logicalSize.x - view->inspectorWidth, c.right) << c.width;
        addNodes (*view);
        view->engine->playing = c.playing;
        TextRecorder recorder;
        paintHeader (*view);
        EXPECT_EQ (countsText (recorder), c.text) << c.width << " " << c.playing;
    }
}

TEST (Header, OneClusterIsSingularAndNoneIsPlural)
{
    for (int clusters : { 0, 1 })
    {
        // At 1440 the map is 1128 wide: enough for clusters and nodes, which needs 1125, but short
        // of the 1200 for cables.
        auto view = test::makeView (1440, 884);
        if (clusters == 1)
            test::placeNode (*view->map, 1, 0, 5, 0.0f, 0.0f);
        TextRecorder recorder;
        paintHeader (*view);
        // Only the cluster count has a singular form; a single node still reads as 1 nodes.
        EXPECT_EQ (countsText (recorder), clusters == 1 ? "1 cluster    /    1 nodes" : "0 clusters    /    0 nodes");
    }
}

TEST (Header, SceneButtonNamesTheSceneOrTheMoodOfTheOmnisphereScene)
{
    // Mood 3 appears with three scenes but changes the label only for scene 5, where mood 0 gives
    // yet another name.
    struct Case { int scene; int mood; const char* label; } cases[] = {
        { 1, 3, "Slow Dorian" }, { 0, 3, "Ambient Dub" }, { 5, 3, "Retro 80s" }, { 5, 0, "Deep Space" },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        view->map->scene = c.scene;
        view->map->palette.mood = c.mood;
        TextRecorder recorder;
        paintHeader (*view);
        EXPECT_NE (test::findText (recorder, c.label), nullptr) << c.scene << " " << c.mood;
    }
}

TEST (Header, TransportTempoKeyAndRecordTexts)
{
    // 3725.4 seconds are 1 hour, 2 minutes and 5 seconds, with the fraction dropped. From 360000
    // seconds on the hours take three digits, and the clock is drawn smaller.
    struct Case { double seconds; bool recording; const char* clock; float clockSize; const char* record; } cases[] = {
        { 0.0, false, "00:00:00", 16.1f, "REC" },
        { 3725.4, true, "01:02:05", 16.1f, "STOP" },
        { 359999.0, false, "99:59:59", 16.1f, "REC" },
        { 360000.0, false, "100:00:00", 13.5f, "REC" },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        view->engineTime = c.seconds;
        view->recording = c.recording;
        view->map->bpm = 72;
        view->map->root = 4;
        view->map->mode = 1;
        TextRecorder recorder;
        paintHeader (*view);
        const DrawnText* clock = test::findText (recorder, c.clock);
        ASSERT_NE (clock, nullptr) << c.clock;
        EXPECT_EQ (clock->size, c.clockSize);
        EXPECT_EQ (clock->family, "Consolas");
        EXPECT_TRUE (recorder.contains (c.record));
        EXPECT_TRUE (recorder.contains ("72 BPM"));
        EXPECT_TRUE (recorder.contains ("E Dorian"));
    }
}

TEST (Header, EveryControlRegistersItsAreaInOrder)
{
    auto view = test::makeView (1440, 884);
    paintHeader (*view);
    // Undo and redo stay clickable with empty stacks.
    const std::vector<int> expected { 74, 4, 5, 6, 7, 8, 9, 47, 47, 47, 47, 2, 3, 10, 98, 99, 90, 105, 75, 72, 11, 48, 74 };
    EXPECT_EQ (test::actionsOf (*view), expected);
    const auto slots = test::areasWith (*view, actionSnapshot);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (slots[(size_t) k].index, k);
        // Slots are 28 wide with a gap of 5 and keep their distance from the right edge of the
        // window: the first starts at 1440 - 283 = 1157, the last at 1256.
        EXPECT_EQ (slots[(size_t) k].bounds, juce::Rectangle<float> (1440.0f - 283.0f + 33.0f * (float) k, 15.0f, 28.0f, 28.0f));
    }
    const float m = 0.48f * 1440.0f - 110.0f;
    EXPECT_EQ (test::areasWith (*view, actionPlay)[0].bounds, juce::Rectangle<float> (m, 12.0f, 34.0f, 34.0f));
    // Index 1 is the second generate button, placed from the right edge of the map at 1128 rather
    // than from the window's.
    EXPECT_EQ (test::areasWith (*view, actionGenerateDialog)[1].bounds,
               juce::Rectangle<float> (1128.0f - 151.0f, 68.0f, 132.0f, 30.0f));
}

TEST (Header, SlotsShowWhetherTheyHoldAMap)
{
    auto view = test::makeView();
    // One node is enough for the slot to count as filled. Index 2 belongs to the label 3.
    test::placeNode (view->studio.storedMaps[2], 1, 0, 1, 0.0f, 0.0f);
    TextRecorder recorder;
    paintHeader (*view);
    for (int k = 0; k < 4; ++k)
    {
        const DrawnText* label = test::findText (recorder, juce::String (k + 1));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->colour, k == 2 ? paletteAccentMint : paletteTextDim) << k;
    }
}

TEST (Header, ASlotIsDrawnPressedOnlyForItsExactRectangle)
{
    auto view = test::makeView();
    const juce::Rectangle<float> slot { 1440.0f - 283.0f + 99.0f, 15.0f, 28.0f, 28.0f };
    // Repaints the whole header for each pressed area, so the samples do not depend on each other.
    auto faceAt = [&] (const Area& pressed)
    {
        view->pressedArea = pressed;
        return paintHeader (*view).getPixelAt (1440 - 283 + 99 + 6, 38); // inside the face, below the label
    };
    const auto released = faceAt ({});
    EXPECT_NE (faceAt ({ actionSnapshot, slot, 3 }), released);
    // Neither the right action and index in a rectangle shifted by one pixel nor the right
    // rectangle with another index counts as pressed.
    EXPECT_EQ (faceAt ({ actionSnapshot, slot.translated (1.0f, 0.0f), 3 }), released);
    EXPECT_EQ (faceAt ({ actionSnapshot, slot, 2 }), released);
}

TEST (Header, ViewSwitchesAreActiveByTheShownCanvas)
{
    // An open sound panel wins over the 3D setting, so the last two cases expect the same switch.
    struct Case { bool soundPanel, view3d; const char* active; } cases[] = {
        { false, false, "2D" }, { false, true, "3D" }, { true, true, "Live tools" }, { true, false, "Live tools" },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        view->soundPanelOpen = c.soundPanel;
        view->view3d = c.view3d;
        TextRecorder recorder;
        paintHeader (*view);
        for (const char* label : { "2D", "3D", "Live tools" })
        {
            const DrawnText* text = test::findText (recorder, label);
            ASSERT_NE (text, nullptr);
            // All three labels are checked in each case, so exactly one of them may have the
            // active colour.
            EXPECT_EQ (text->colour, juce::String (label) == c.active ? paletteBaseDeep : paletteTextInk)
                << label << " " << c.active;
        }
    }
}
