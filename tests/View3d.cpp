/*
 * Checks the 3D view of the node map at three levels: the functions that clip lines and project
 * points, the framing that moves the camera, and the painting that leaves click areas, node
 * rectangles and text behind. A test builds a fresh view, places nodes in its map, as a rule lets
 * frame3d set the camera, and then projects or paints. Selection, listener mode and camera are set
 * before the paint, because the paint reads them.
 */
#include "support/ViewTesting.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;
using test::countOf;

namespace
{
void paint3d (View& view)
{
    test::paintPart (view, [] (View& v, juce::Graphics& g) { v.paint3d (g); });
}

// Nodes scattered over a wide map in a few clusters, with random heights of the master.
void scatter (View& view, juce::Random& random, int nodes)
{
    // Ids start at 1 because 0 is the master's. Positions reach up to 1500 across and 1000 down,
    // far beyond the radius of 380 that the framing test counts with.
    for (int i = 1; i <= nodes; ++i)
        test::placeNode (*view.map, i, random.nextInt (36), 1 + random.nextInt (5), random.nextFloat() * 3000.0f - 1500.0f,
                         random.nextFloat() * 2000.0f - 1000.0f);
    view.map->mx = random.nextFloat() * 400.0f - 200.0f;
    view.map->my = random.nextFloat() * 400.0f - 200.0f;
}
}

TEST (View3d, LinesAreCutAtTheNearPlane)
{
    // The third line runs from z -0.97 to 1.03, a length of 2, and meets the plane at 0.03 after
    // 1, so x and y are halved too: (1, 2). The fourth is the same line reversed: the cut end
    // keeps its place.
    struct Case { Point3d a, b; bool drawn; Point3d clippedA, clippedB; } cases[] = {
        { { 0, 0, 1 }, { 1, 1, 2 }, true, { 0, 0, 1 }, { 1, 1, 2 } },
        { { 0, 0, 0.01f }, { 0, 0, 0.02f }, false, {}, {} },
        { { 0, 0, -0.97f }, { 2, 4, 1.03f }, true, { 1, 2, 0.03f }, { 2, 4, 1.03f } },   // cut halfway
        { { 2, 4, 1.03f }, { 0, 0, -0.97f }, true, { 2, 4, 1.03f }, { 1, 2, 0.03f } },
        { { 0, 0, 0.03f }, { 1, 0, 0.5f }, true, { 0, 0, 0.03f }, { 1, 0, 0.5f } },       // on the plane stays
    };
    for (const auto& c : cases)
    {
        Point3d a = c.a, b = c.b;
        // The ends are changed in place, hence the copies. After a false result they are not
        // compared, since a line wholly nearer than the plane has no visible part.
        ASSERT_EQ (clipToDepth (a, b, 0.03f), c.drawn);
        if (! c.drawn)
            continue;
        for (auto [got, want] : { std::pair { a, c.clippedA }, std::pair { b, c.clippedB } })
        {
            EXPECT_NEAR (got.x, want.x, 1e-5f);
            EXPECT_NEAR (got.y, want.y, 1e-5f);
            EXPECT_NEAR (got.z, want.z, 1e-5f);
        }
    }
}

TEST (View3d, ProjectionOfTheOrbitCamera)
{
    // At depth 2 one unit spans 582 / 2 = 291 pixels, and screen y grows downwards, so y = 1 lands
    // at 409 - 291 = 118. In the last case the depth stays 0 but the division uses 0.018, which
    // keeps the result finite: about 323 pixels from the centre.
    const juce::Rectangle<float> area { 0.0f, 109.0f, 1000.0f, 600.0f }; // centre (500, 409), focal length 582
    struct Case { Camera3d camera; float x, y, z; float sx, sy, depth; } cases[] = {
        { { 0, 0, 0, 0.0f, 0.0f, 2.0f }, 0, 0, 0, 500.0f, 409.0f, 2.0f },
        { { 0, 0, 0, 0.0f, 0.0f, 2.0f }, 1, 0, 0, 500.0f + 291.0f, 409.0f, 2.0f },
        { { 0, 0, 0, 0.0f, 0.0f, 2.0f }, 0, 1, 0, 500.0f, 409.0f - 291.0f, 2.0f },
        { { 0, 0, 0, 0.0f, 0.0f, 2.0f }, 0, 0, 1, 500.0f, 409.0f, 3.0f }, // +z looks away from the eye
        { { 1, 2, 3, 0.3f, 0.4f, 2.0f }, 1, 2, 3, 500.0f, 409.0f, 2.0f }, // the target is the centre
        { { 0, 0, 0, juce::MathConstants<float>::halfPi, 0.0f, 2.0f }, 0, 0, 1, 500.0f - 291.0f, 409.0f, 2.0f },
        { { 0, 0, 0, 0.0f, juce::MathConstants<float>::halfPi, 2.0f }, 0, 1, 0, 500.0f, 409.0f, 1.0f }, // from above
        { { 0, 0, 0, 0.0f, 0.0f, 0.0f }, 0.01f, 0, 0, 500.0f + 0.01f * 582.0f / 0.018f, 409.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto p = toCameraSpace (c.camera, c.x, c.y, c.z);
        EXPECT_NEAR (p.z, c.depth, 1e-5f);
        const auto at = projectToScreen (p, area);
        EXPECT_NEAR (at.x, c.sx, 0.01f);
        EXPECT_NEAR (at.y, c.sy, 0.01f);
    }
}

TEST (View3d, FramingDistances)
{
    {
        auto view = test::makeView();
        view->frame3d (0);
        EXPECT_FLOAT_EQ (view->camera.distance, 1.48f); // only the master
        EXPECT_EQ (view->camera.targetX, 0.0f);
    }
    {
        auto view = test::makeView();
        test::placeNode (*view->map, 1, 0, 4, 190.0f, 0.0f);
        test::placeNode (*view->map, 2, 0, 5, -190.0f, 0.0f);
        // A target away from both nodes, so the 0.5 below must come from frame3d.
        view->camera.targetX = 3.0f;
        view->frame3d (4);
        EXPECT_FLOAT_EQ (view->camera.distance, 0.182f); // one node: 2.8 x 0.065
        EXPECT_FLOAT_EQ (view->camera.targetX, 0.5f);    // 190 of the radius 380
        view->frame3d (9);                               // an empty cluster frames everything
        EXPECT_EQ (view->camera.targetX, 0.0f);
        EXPECT_GE (view->camera.distance, 1.48f);
    }
}

TEST (View3d, AfterFramingEveryPointProjectsInsideTheMap)
{
    juce::Random random (2024);
    for (int trial = 0; trial < 60; ++trial)
    {
        auto view = test::makeView (random.nextBool() ? 1440 : 990, random.nextBool() ? 884 : 650);
        scatter (*view, random, 1 + random.nextInt (120));
        view->listenerMode = random.nextBool();
        // Angles and listener mode come before frame3d, since the fit must hold for the direction
        // the camera already has. The pitch stays within 1.54, just short of straight up or down
        // (about 1.571).
        view->camera.yaw = random.nextFloat() * 6.28f;
        view->camera.pitch = random.nextFloat() * 3.08f - 1.54f;
        view->frame3d (0);
        for (const auto& p : view->constellation.points)
        {
            const auto at = projectToScreen (toCameraSpace (view->camera, p.x, p.y, p.z), view->mapRect);
            EXPECT_TRUE (view->mapRect.contains (at)) << trial << " point " << p.id;
        }
    }
}

TEST (View3d, AreasTheBackgroundFirstThenNodesThenTheToolbarAndTabs)
{
    auto view = test::makeView();
    test::placeNode (*view->map, 1, 0, 1, -200.0f, 0.0f);
    test::placeNode (*view->map, 2, 14, 1, -150.0f, 60.0f);
    test::placeNode (*view->map, 3, 11, 2, 250.0f, -40.0f);
    view->map->links = { { 2, 1, portNotes, 1.0f }, { 1, 0, portAudio, 1.0f } };
    view->studio.selectedId = 1;
    view->frame3d (0);
    paint3d (*view);
    const auto actions = test::actionsOf (*view);
    // One number per click area, in the order they were added. The three nodes give the three 101
    // entries; the master gets a node rectangle but no such entry.
    const std::vector<int> expected { 100, 101, 101, 101, 103, 102, 104, 104, 63, 63, 63, 63 };
    EXPECT_EQ (actions, expected);
    // A set, so the test does not depend on the order in which the nodes are drawn.
    std::set<int> ids;
    for (const auto& area : test::areasWith (*view, action3dNode))
        ids.insert (area.index);
    EXPECT_EQ (ids, (std::set<int> { 1, 2, 3 }));
    EXPECT_EQ (test::areasWith (*view, actionLayout)[1].index, 1);
    EXPECT_EQ (view->nodeRects.size(), 4u); // the master too
}

TEST (View3d, APointTooNearTheEyeIsNeitherDrawnNorClickable)
{
    auto view = test::makeView();
    test::placeNode (*view->map, 1, 0, 1, 0.0f, 0.0f);
    test::placeNode (*view->map, 2, 0, 2, 380.0f, 0.0f);
    view->constellation.layout (*view->map, false, false);
    // A reference into the points, so the camera takes its coordinates before the paint can lay
    // them out again.
    const auto& near = view->constellation.points[1];
    // The eye 0.03 in front of node 1: its projection lands in the middle of the map.
    view->camera = { near.x, near.y, near.z, 0.0f, 0.0f, 0.03f };
    paint3d (*view);
    // With the target on the node, its depth equals the camera distance, 0.03. clipToDepth keeps a
    // line end lying exactly on a plane at 0.03, but a node at that depth gets neither rectangle
    // nor click area.
    EXPECT_EQ (view->nodeRects.count (1), 0u);
    for (const auto& area : test::areasWith (*view, action3dNode))
        EXPECT_NE (area.index, 1);
}

TEST (View3d, CaptionsByModeAndOutput)
{
    // The perspective caption ignores the binaural flag and counts nodes without the master, hence
    // 0 for an empty map. In listener mode the flag changes both halves of the caption.
    struct Case { bool listener, binaural; int nodes; const char* caption; } cases[] = {
        { false, false, 0, "PERSPECTIVE   /   0 NODES" },
        { false, true, 3, "PERSPECTIVE   /   3 NODES" },
        { true, true, 3, "LIVE AZIMUTH   /   BINAURAL" },
        { true, false, 3, "STORED POSITIONS   /   STEREO" },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        for (int i = 1; i <= c.nodes; ++i)
            test::placeNode (*view->map, i, 0, i, 100.0f * (float) i, 0.0f);
        view->map->binaural = c.binaural;
        view->listenerMode = c.listener;
        view->frame3d (0);
        TextRecorder recorder;
        paint3d (*view);
        EXPECT_TRUE (recorder.contains (c.caption)) << c.caption;
        EXPECT_TRUE (recorder.contains (c.listener ? "LISTENER" : "MASTER"));
        for (const char* direction : { "FRONT", "REAR" })
            EXPECT_EQ (recorder.contains (direction), c.listener) << direction;
    }
}

TEST (View3d, OverlappingLabelsGiveWayUnlessEmphasised)
{
    // Two instruments of different clusters at one spot (their heights differ a little), and a
    // third node far from them.
    struct Case { int selected; std::vector<juce::String> labels; } cases[] = {
        { 3, { "Vela" } },      // the nearer one is labelled with its cluster, the other gives way
        { 1, { "Synth Pad" } }, // the selected one goes first, with its own name, and the other gives way
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        test::placeNode (*view->map, 1, 0, 1, 100.0f, 0.0f);
        test::placeNode (*view->map, 2, 0, 2, 100.0f, 0.0f);
        test::placeNode (*view->map, 3, 0, 3, -300.0f, 0.0f);
        view->studio.selectedId = c.selected;
        view->frame3d (0);
        TextRecorder recorder;
        paint3d (*view);
        // Node 3 lies left of the centre, so the check on the label's centre keeps out its text,
        // which can read the same as one of the pair's. Comparing the whole vector then demands
        // exactly one label for the two nodes.
        std::vector<juce::String> near;
        for (const auto& t : recorder.texts)
            if (t.text == "Lyra" || t.text == "Vela" || t.text == "Synth Pad")
                if (t.area.getCentreX() > view->mapRect.getCentreX())
                    near.push_back (t.text);
        EXPECT_EQ (near, c.labels) << c.selected;
    }
}
