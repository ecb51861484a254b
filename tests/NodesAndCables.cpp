/*
 * Checks how the node map draws and reacts: how strong, which colour and what shape a cable is,
 * which badge and label a node carries, and where its output port can be grabbed. The cable tests
 * call plain functions and compare numbers. The node tests build a view, set its state, paint the
 * map and then read what the paint left behind: the texts held by a TextRecorder, the node
 * rectangles and the clickable areas. That order matters, because positions are looked up in
 * nodeRects and so need a paint first.
 */
#include "interface/NodesAndCables.h"
#include "interface/look/Icons.h"
#include "support/ViewTesting.h"
#include <gtest/gtest.h>
#include <functional>

using namespace korvel;

namespace
{
// Paints only the map. Lookups in nodeRects, areas and a recorder's texts read the result of this
// call, so a test has to repeat it after changing the view's state.
void paintMap (View& view)
{
    test::paintPart (view, [] (View& v, juce::Graphics& g) { v.paintMap (g); });
}

// The node under test (id 1) at the map origin and a second node (id 2) far to its right,
// drawn at the zoom with the view centred between them.
View& nodeFixture (View& view, int kind, float zoom)
{
    // Id 1 goes in first, because the badge test hands nodes[0] to its set-up functions as the
    // node under test.
    test::placeNode (*view.map, 1, kind, 1, 0.0f, 0.0f);
    test::placeNode (*view.map, 2, 0, 2, 400.0f, 0.0f);
    view.map->mx = 200.0f;
    view.map->my = 300.0f;
    // Node 2 takes the selection so that node 1 is judged unselected; a test that wants node 1
    // selected changes this after the call.
    view.studio.selectedId = 2;
    view.fitPending = false;
    view.zoom = zoom;
    view.viewCentre = { 200.0f, 0.0f };
    return view;
}

juce::Point<float> centreOf (const View& view, int id)
{
    return view.nodeRects.at (id).getCentre();
}

// The node's label, centred 4 below its dot, and its badge at the dot's top right; null when not drawn.
const DrawnText* labelOf (const TextRecorder& recorder, const View& view, int id)
{
    const auto dot = view.nodeRects.at (id);
    // The tolerance of 0.01 absorbs float rounding. For a dot whose bottom is at 310 the text area
    // has to start at 314. The result points into recorder.texts, so it must not outlive the
    // recorder.
    for (const auto& t : recorder.texts)
        if (std::abs (t.area.getCentreX() - dot.getCentreX()) < 0.01f && std::abs (t.area.getY() - (dot.getBottom() + 4.0f)) < 0.01f)
            return &t;
    return nullptr;
}

const DrawnText* badgeOf (const TextRecorder& recorder, const View& view, int id)
{
    // Here the whole rectangle must match exactly: a dot with its right edge at 220 and its top at
    // 290 needs a badge area at (218, 282). Moving or resizing the badge makes this return null,
    // which looks the same as a missing badge.
    const auto dot = view.nodeRects.at (id);
    for (const auto& t : recorder.texts)
        if (t.area == juce::Rectangle<float> (dot.getRight() - 2.0f, dot.getY() - 8.0f, 16.0f, 14.0f))
            return &t;
    return nullptr;
}
}

// The expected values are a base strength times factors. Focus gives 0.96, the filter 0.72,
// nothing hovered 0.48 and another node hovered 0.19. Zoom 0.2 multiplies by 0.23 and 0.54, so
// 0.19 becomes about 0.0236, while a cable into the master skips the 0.23 and a focused one skips
// both. Ports 5 and 7 cost a factor of 0.84, and an amount of 0 gives 0.07 whatever the rest says.
TEST (NodesAndCables, CableAlphaByFocusFilterHoverZoomPortAndAmount)
{
    // The values of a CableEmphasis stand in this order: focused, filtered, nothing hovered, zoom,
    // into the master, port, amount. They are filled by position, so two swapped bools would still
    // compile and test something else. Zooms 0.2, 0.25 and 0.35 bracket the two steps: at 0.25 the
    // 0.23 factor is gone, at 0.35 the 0.54 as well.
    struct Case { const char* name; CableEmphasis cable; float alpha; } cases[] = {
        { "focused", { true, false, false, 1.0f, false, 0, 1.0f }, 0.96f },
        { "filtered", { false, true, false, 1.0f, false, 1, 1.0f }, 0.72f },
        { "nothing hovered", { false, false, true, 1.0f, false, 0, 1.0f }, 0.48f },
        { "another node hovered", { false, false, false, 1.0f, false, 0, 1.0f }, 0.19f },
        { "zoom 0.2 between two nodes", { false, false, false, 0.2f, false, 0, 1.0f }, 0.19f * 0.23f * 0.54f },
        { "zoom 0.2 into the master", { false, false, false, 0.2f, true, 1, 1.0f }, 0.19f * 0.54f },
        { "zoom 0.25", { false, false, false, 0.25f, false, 0, 1.0f }, 0.19f * 0.54f },
        { "zoom 0.35", { false, false, false, 0.35f, false, 0, 1.0f }, 0.19f },
        { "focused at zoom 0.2", { true, false, false, 0.2f, false, 0, 1.0f }, 0.96f },
        { "wake, filtered", { false, true, false, 1.0f, false, 5, 1.0f }, 0.72f * 0.84f },
        { "modulation, focused", { true, false, false, 1.0f, false, 7, -0.5f }, 0.96f * 0.84f },
        { "audio is not modulation", { true, false, false, 1.0f, false, 1, 1.0f }, 0.96f },
        { "amount 0 whatever else", { true, true, true, 1.0f, false, 5, 0.0f }, 0.07f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (cableAlpha (c.cable), c.alpha) << c.name;
}

TEST (NodesAndCables, CableClassesAndColours)
{
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 4, 2 }, { 5, 3 }, { 6, 2 }, { 16, 2 } };
    for (const auto& [port, type] : cases)
        EXPECT_EQ (cableClass (port), type) << port;
    // The colour is asked for by port number, not by class: 5 and 11 both lie beyond the classes 0
    // to 3 expected above.
    EXPECT_EQ (cableColour (0), paletteAccentAmber);
    EXPECT_EQ (cableColour (1), paletteAccentMint);
    EXPECT_EQ (cableColour (11), paletteAlertRed);
    EXPECT_EQ (cableColour (5), paletteWarmHighlight);
}

// cableShape builds the drawn path, while cablePoint computes a position from the two ends, the
// offset and t. Both must describe the same curve, or a pulse would drift off its cable.
TEST (NodesAndCables, ThePulseRunsOnTheDrawnCurve)
{
    struct Case { juce::Point<float> a, b; bool feedback; float bend; } cases[] = {
        { { 10, 20 }, { 400, 90 }, false, 0.145f },  // longer than 190
        { { 10, 20 }, { 100, 60 }, false, 0.105f },
        { { 10, 20 }, { 100, 60 }, true, 0.33f },
        { { 400, 90 }, { 10, 300 }, true, 0.33f },  // bends beyond both ends on one axis
    };
    for (const auto& c : cases)
    {
        const auto shape = cableShape (c.a, c.b, c.feedback);
        const auto d = c.b - c.a;
        // The offset is the vector between the ends turned a quarter and scaled by the bend. In
        // the first case d is (390, 70), so the offset is (-70 x 0.145, 390 x 0.145) = (-10.15,
        // 56.55). Length matters only without feedback: the short and the long feedback case both
        // expect 0.33.
        EXPECT_NEAR (shape.offset.x, -d.y * c.bend, 1e-4f);
        EXPECT_NEAR (shape.offset.y, d.x * c.bend, 1e-4f);
        for (float t : { 0.0f, 0.13f, 0.5f, 0.8f, 1.0f })
        {
            const auto pulse = cablePoint (c.a, c.b, shape.offset, t);
            juce::Point<float> onPath;
            // getNearestPoint returns a distance along the path and writes the point itself into
            // onPath. The fine tolerance keeps the flattening error well below the 0.01 allowed.
            shape.path.getNearestPoint (pulse, onPath, {}, 0.0005f);
            EXPECT_LT (onPath.getDistanceFrom (pulse), 0.01f) << t;
        }
        // In the first case the midpoint (205, 55) plus half of (-10.15, 56.55) gives (199.925,
        // 83.275).
        EXPECT_EQ (shape.labelPoint, (c.a + c.b) * 0.5f + shape.offset * 0.5f);

        // The extent is the curve's own: it holds every point of it and no more.
        juce::Point<float> low = c.a, high = c.a;
        // The steps include both ends, and a turning point between two samples is missed by very
        // little because the curve is flat there.
        for (int i = 0; i <= 1000; ++i)
        {
            const auto at = cablePoint (c.a, c.b, shape.offset, (float) i / 1000.0f);
            low = { std::min (low.x, at.x), std::min (low.y, at.y) };
            high = { std::max (high.x, at.x), std::max (high.y, at.y) };
        }
        const juce::Rectangle<float> swept (low, high);
        // A box round the two ends alone would cut off the bulge of the fourth case, and one round
        // the control points would be too large; comparing all four sides catches both.
        EXPECT_NEAR (shape.extent.getX(), swept.getX(), 0.01f);
        EXPECT_NEAR (shape.extent.getY(), swept.getY(), 0.01f);
        EXPECT_NEAR (shape.extent.getRight(), swept.getRight(), 0.01f);
        EXPECT_NEAR (shape.extent.getBottom(), swept.getBottom(), 0.01f);
    }
}

// With equal ends the vector between them is zero, so an offset scaled from it would leave no
// curve; the loop needs a size of its own. The label sits 49 above the node and the top of the
// curve 49.5 above.
TEST (NodesAndCables, ANodeCabledToItselfLoopsAboveIt)
{
    const juce::Point<float> a { 200.0f, 300.0f };
    const auto shape = cableShape (a, a, false);
    EXPECT_EQ (shape.labelPoint, juce::Point<float> (200.0f, 251.0f));
    // The curve's own extent (a path's bounds hold its control points).
    juce::Rectangle<float> bounds (a, a);
    // Flattening yields short lines that follow the curve itself to within 0.001, so their union
    // measures the visible loop.
    for (juce::PathFlatteningIterator i (shape.path, {}, 0.001f); i.next();)
        bounds = bounds.getUnion ({ juce::Point<float> (i.x1, i.y1), juce::Point<float> (i.x2, i.y2) });
    EXPECT_NEAR (bounds.getY(), 300.0f - 49.5f, 0.01f);
    EXPECT_NEAR (bounds.getBottom(), 300.0f, 0.01f);
    EXPECT_NEAR (bounds.getCentreX(), 200.0f, 0.01f);
}

// Each case starts from the same two-node view, changes it and checks one paint. Some rows pin
// zoom limits: the z badge of a muted generator is there at 0.3 but not at 0.25, and at 0.3 an
// instrument has a label where that generator has none.
TEST (NodesAndCables, BadgesAndLabelsByStateKindAndZoom)
{
    struct Case
    {
        const char* name;
        int kind;
        float zoom;
        // Runs after nodeFixture, so it may override what that has set, as the last case does with
        // the selection.
        std::function<void (View&, Node&)> setUp;
        const char* label; // nullptr: no label
        const char* badge; // nullptr: no badge
        juce::Colour labelColour;
    };
    const auto instrument = kindColour (0);
    const Case cases[] = {
        { "a muted generator above zoom 0.25", 14, 0.3f, [] (View&, Node& n) { n.p.mute = true; }, nullptr, "z", {} },
        { "a muted generator at zoom 0.25", 14, 0.25f, [] (View&, Node& n) { n.p.mute = true; }, nullptr, nullptr, {} },
        { "a soloed instrument even far out", 0, 0.1f, [] (View&, Node& n) { n.p.solo = true; }, nullptr, "S", {} },
        { "asleep and labelled in muted text", 14, 0.8f, [] (View&, Node& n) { n.p.sleep = activityAsleep; }, "Chords",
          "z", paletteTextMuted },
        { "out of the voice rotation", 0, 0.3f,
          [] (View&, Node& n) { n.p.sleep = activityVoiceRotation; n.p.rotationAwake = false; }, "Synth Pad", "z",
          paletteTextMuted },
        { "barely active while playing", 0, 0.3f,
          [] (View& v, Node& n) { v.engine->playing = true; n.sound->voice.activation = 0.1f; }, "Synth Pad", "z",
          paletteTextMuted },
        { "barely active while stopped", 0, 0.3f, [] (View&, Node& n) { n.sound->voice.activation = 0.1f; }, "Synth Pad",
          nullptr, paletteTextInk },
        { "a sampler reads its play mode", 8, 0.8f, [] (View&, Node& n) { n.p.playback = 1; }, "Grains", nullptr,
          paletteTextInk },
        { "an Omnisphere node reads its category group", 9, 0.8f,
          [] (View&, Node& n) { n.bank = "Ambient Dreams"; n.category = "Synth Bass"; }, "Bass", nullptr, paletteTextInk },
        { "a category in no group reads as itself", 9, 0.8f,
          [] (View&, Node& n) { n.bank = "Ambient Dreams"; n.category = "Zither Things"; }, "Zither Things", nullptr,
          paletteTextInk },
        { "short names below zoom 0.95", 20, 0.9f, [] (View&, Node&) {}, "Bass line", nullptr, paletteTextInk },
        { "the full name from zoom 0.95", 14, 0.95f, [] (View&, Node&) {}, "Chord Progression", nullptr, paletteTextInk },
        { "a random LFO, shortened", 31, 0.7f, [] (View&, Node&) {}, "Rnd LFO", nullptr, paletteTextInk },
        { "an envelope follower, shortened", 32, 0.7f, [] (View&, Node&) {}, "Follower", nullptr, paletteTextInk },
        { "an effect is not labelled at zoom 0.6", 11, 0.6f, [] (View&, Node&) {}, nullptr, nullptr, {} },
        { "the selected node is labelled in its colour", 0, 0.1f, [] (View& v, Node&) { v.studio.selectedId = 1; },
          "Synth Pad", nullptr, instrument },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        nodeFixture (*view, c.kind, c.zoom);
        c.setUp (*view, view->map->nodes[0]);
        // The recorder has to exist before the paint, since its texts are gathered while the map
        // is drawn.
        TextRecorder recorder;
        paintMap (*view);
        const DrawnText* label = labelOf (recorder, *view, 1);
        const DrawnText* badge = badgeOf (recorder, *view, 1);
        // The message may read label->text although null is expected: the streamed part is
        // evaluated only when the check fails, and then label is not null.
        if (c.label == nullptr)
            EXPECT_EQ (label, nullptr) << c.name << ": " << label->text;
        else
        {
            // ASSERT, because the next lines dereference the pointer. A miss ends the whole test,
            // so later cases do not run.
            ASSERT_NE (label, nullptr) << c.name;
            EXPECT_EQ (label->text, c.label) << c.name;
            EXPECT_EQ (label->colour, c.labelColour) << c.name;
        }
        if (c.badge == nullptr)
            EXPECT_EQ (badge, nullptr) << c.name;
        else
        {
            ASSERT_NE (badge, nullptr) << c.name;
            EXPECT_EQ (badge->text, c.badge) << c.name;
        }
    }
}

// The actionPortDrag areas tell which nodes offer their port. At zoom 0.1 the selected node has
// one until another node is hovered, and that other node gets none either.
TEST (NodesAndCables, OutputPortOnlyWhenFocusedSelectedOrCloseUp)
{
    // A hovered value of 0 means no hover. The order of ports is checked too: the hovered node
    // comes before the selected one.
    struct Case { const char* name; float zoom; int selected; int hovered; std::vector<int> ports; } cases[] = {
        { "the selected node from zoom 0.18", 0.2f, 1, 0, { 1 } },
        { "the selected node in focus, far out", 0.1f, 1, 0, { 1 } },
        { "far out with another node hovered: none", 0.1f, 1, 2, {} },
        { "hovered and selected both from zoom 0.18", 0.3f, 1, 2, { 2, 1 } },
        { "close up: every node", 0.7f, 2, 0, { 1, 2 } },
        { "zoom 0.65 is not close up", 0.65f, 2, 0, { 2 } },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        nodeFixture (*view, 0, c.zoom);
        view->studio.selectedId = c.selected;
        if (c.hovered != 0)
        {
            // This extra paint fills nodeRects, from which the hovered node's centre is read; the
            // paint after it takes the hover into account.
            paintMap (*view);
            view->hoverPoint = centreOf (*view, c.hovered);
        }
        paintMap (*view);
        std::vector<int> ports;
        for (const auto& area : test::areasWith (*view, actionPortDrag))
            ports.push_back (area.index);
        EXPECT_EQ (ports, c.ports) << c.name;
        for (int id : ports)
        {
            const auto node = view->nodeRects.at (id);
            // The port sits on the dot's right edge but at least 9 from its centre: a dot 10 wide
            // puts it at 9, a dot 30 wide at 15. The lookup there must find the port's area,
            // whatever else covers the point.
            const juce::Point<float> port { node.getCentreX() + std::max (node.getWidth() / 2.0f, 9.0f), node.getCentreY() };
            const Area hit = areaAt (view->areas, port);
            EXPECT_EQ (hit.action, actionPortDrag) << c.name;
            EXPECT_EQ (hit.index, id) << c.name;
        }
    }
}

// Two cables join nodes 1 and 2, one in each direction, and node 3 has none. Selecting 1 puts them
// in focus and the text must appear; with 3 selected no drawn text may contain it.
TEST (NodesAndCables, AFocusedFeedbackCableSaysPlusOne)
{
    for (int focus : { 1, 3 })
    {
        auto view = test::makeView();
        test::placeNode (*view->map, 1, 10, 1, 0.0f, 0.0f);
        test::placeNode (*view->map, 2, 11, 1, 300.0f, 0.0f);
        test::placeNode (*view->map, 3, 0, 2, 0.0f, 300.0f);
        view->map->links = { { 1, 2, portAudio, 1.0f }, { 2, 1, portAudio, 1.0f } };
        view->studio.feedbackLinks = { 1 };
        view->studio.selectedId = focus;
        view->fitPending = false;
        view->zoom = 0.8f;
        view->viewCentre = { 150.0f, 150.0f };
        TextRecorder recorder;
        paintMap (*view);
        EXPECT_EQ (recorder.contains ("+1"), focus == 1) << focus;
    }
}
