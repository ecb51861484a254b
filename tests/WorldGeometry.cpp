/*
 * Checks the ribbons that VisualDirector builds and the camera path behind them, without drawing
 * anything. Tests set up a request or a constellation, run a building step, and recognise ribbons
 * by exact colour, width or world values. directorSeeing works backwards from camera space through
 * worldPoint, so a test can state at which depth its nodes appear, and countSprites sorts what
 * came out. The camera keeps its position between calls, so a reused director glides while a new
 * one starts on its target.
 */
#include "support/VisualsTesting.h"
#include "visuals/GpuRenderer.h"
#include "visuals/VisualDirector.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace korvel;

namespace
{
struct CameraPoint
{
    float x, y, depth;
};

// The world point that the camera shows at camera-space (x, y, depth).
Constellation::Point worldPoint (const VisualCamera& c, CameraPoint p)
{
    // Undoes the camera's steps in reverse: distance, then pitch, then yaw, then the shift to the
    // target. A point with x and y of 0 and a depth equal to the distance lands exactly on the
    // target (c.x, c.y, c.z).
    const float d = p.depth - c.distance;
    const float z1 = p.y * std::sin (c.pitch) + d * std::cos (c.pitch);
    const float dy = p.y * std::cos (c.pitch) - d * std::sin (c.pitch);
    Constellation::Point point;
    point.x = c.x + p.x * std::cos (c.yaw) + z1 * std::sin (c.yaw);
    point.y = c.y + dy;
    point.z = c.z - p.x * std::sin (c.yaw) + z1 * std::cos (c.yaw);
    return point;
}

// A director at time 40 whose constellation has the master plus one point per entry, placed
// where the world-0 camera will see them. The camera's target follows the linked points, so the
// placement is repeated until target and points agree.
VisualDirector directorSeeing (const LiveMap& map, const std::vector<CameraPoint>& view)
{
    VisualDirector director;
    director.request.time = 40.0f;
    director.request.seed = 2.0f;
    auto& points = director.constellation.points;
    // points[0] is the master and stays a default point. Each later point's id equals its
    // position, so id 1 is the first entry of view.
    points.assign (view.size() + 1, Constellation::Point {});
    director.constellation.index.clear();
    for (size_t i = 1; i < points.size(); ++i)
    {
        points[i].id = (int) i;
        points[i].kind = kindBassPattern;
        points[i].level = 0.5f;
        director.constellation.index[(int) i] = (int) i;
    }
    // The target follows the points scaled towards the centre, by about 0.57 at this time and
    // seed. Each round shrinks the remaining error to about that share, and 80 rounds leave only
    // rounding.
    for (int round = 0; round < 80; ++round)
    {
        VisualDirector probe = director; // a fresh camera each round, as the real first frame has
        const VisualCamera camera = probe.cameraPath (map);
        for (size_t i = 1; i < points.size(); ++i)
        {
            const Constellation::Point placed = worldPoint (camera, view[i - 1]);
            points[i].x = placed.x;
            points[i].y = placed.y;
            points[i].z = placed.z;
        }
    }
    return director;
}

LiveMap cableMap (int from, int to, float amount, int port = portNotes)
{
    LiveMap map;
    map.links.push_back ({ from, to, port, amount });
    return map;
}

struct Counts
{
    int nodeSprites = 0, cableStrips = 0, signals = 0, tails = 0; // a node has a halo and a core
    float cableGlow = -1.0f, coreHalfWidth = 0.0f;
};

// What the sprites of the linked test nodes (generators, Notes cables) came to.
Counts countSprites (const std::vector<Ribbon>& ribbons)
{
    Counts counts;
    for (const Ribbon& r : ribbons)
    {
        // A ribbon counts only if its colour and width are these very floats, so changing such a
        // constant in the director needs the same change here.
        const bool notesColour = r.tint[0] == 0.15f && r.tint[1] == 1.0f && r.tint[2] == 0.73f;
        // The comma runs both steps under the one if. coreHalfWidth keeps the width of the last
        // node sprite met, so a core has to follow its halo.
        if (r.tint[0] == 0.24f && r.tint[1] == 0.72f && r.tint[2] == 1.0f)
            ++counts.nodeSprites, counts.coreHalfWidth = r.tint[3];
        if (notesColour && r.tint[3] == 0.00078f)
            ++counts.cableStrips, counts.cableGlow = r.flare[0];
        if (notesColour && r.tint[3] == 0.0027f)
            ++counts.signals;
        if (notesColour && r.tint[3] == 0.0011f)
            ++counts.tails;
    }
    return counts;
}
}

TEST (WorldGeometry, WithoutLinksTheCameraTargetStaysAtTheCentre)
{
    VisualDirector director;
    director.constellation.layout (korvel::test::visualsMap (12, 0), false, false);
    for (const float t : { 5.0f, 5.1f, 60.0f, 500.0f })
    {
        director.request.time = t;
        const VisualCamera camera = director.cameraPath (korvel::test::visualsMap (12, 0));
        EXPECT_EQ (camera.x, 0.0f);
        EXPECT_EQ (camera.y, 0.0f);
        EXPECT_EQ (camera.z, 0.0f);
        EXPECT_GE (camera.distance, 0.94f);
        EXPECT_LE (camera.distance, 2.26f + 1e-6f);
    }
}

TEST (WorldGeometry, ControlPointsOfLinksToTheMasterAreTheMasterAndTheSources)
{
    LiveMap map = korvel::test::visualsMap (6, 0);
    map.links = { { 2, 0, portAudio, 1.0f }, { 5, 0, portAudio, 1.0f } };
    VisualDirector director;
    director.constellation.layout (map, false, false);
    for (int k = 0; k < 40; ++k)
    {
        const Constellation::Point point = director.cablePoint (map, k);
        if (k % 2 != 0)
            EXPECT_EQ (point.id, 0) << k;
        else
            EXPECT_TRUE (point.id == 2 || point.id == 5) << k;
    }
}

TEST (WorldGeometry, TheFirstFrameStartsOnTheSplineTargetThenGlides)
{
    const LiveMap map = korvel::test::visualsMap (30, 40);
    VisualDirector director;
    director.constellation.layout (map, false, false);
    director.request.time = 61.0f; // segment 2, u = 13/24
    director.request.seed = 4.0f;
    const float u = 13.0f / 24.0f;
    // Uniform cubic B-spline weights, which add up to 6 and are therefore divided by 6 below. At u
    // = 0 they are 1, 4, 1 and 0, so the path passes near its control points, not through them.
    const float weights[4] { (1 - u) * (1 - u) * (1 - u), 3 * u * u * u - 6 * u * u + 4, -3 * u * u * u + 3 * u * u + 3 * u + 1,
                             u * u * u };
    // f swings between 0 and 1, so the target is drawn towards the centre by a factor between 0.71
    // and 0.24; here it is about 0.45.
    const float f = 0.5f * std::sin (4.0f + 0.039f * 61.0f) + 0.5f;
    float expected[3] {};
    for (int i = 0; i < 4; ++i)
    {
        const Constellation::Point p = director.cablePoint (map, 2 + i);
        expected[0] += weights[i] / 6 * p.x * (0.71f - 0.47f * f);
        expected[1] += weights[i] / 6 * p.y * (0.71f - 0.47f * f);
        expected[2] += weights[i] / 6 * p.z * (0.71f - 0.47f * f);
    }
    const VisualCamera first = director.cameraPath (map);
    EXPECT_NEAR (first.x, expected[0], 1e-6f);
    EXPECT_NEAR (first.y, expected[1], 1e-6f);
    EXPECT_NEAR (first.z, expected[2], 1e-6f);

    // A jump of the target (a new segment) is followed slowly.
    director.request.time = 72.1f;
    // Copied before director moves on. Clearing lastCameraTime makes the copy treat this as a
    // first frame and land on the target, while director glides from where it was.
    VisualDirector fresh = director;
    fresh.lastCameraTime = 0.0f;
    const VisualCamera target = fresh.cameraPath (map);
    const VisualCamera glided = director.cameraPath (map);
    const float moved = std::abs (glided.x - first.x) + std::abs (glided.z - first.z);
    const float jump = std::abs (target.x - first.x) + std::abs (target.z - first.z);
    EXPECT_LT (moved, 0.01f * jump);
}

TEST (WorldGeometry, NothingTooNearTheCameraIsDrawn)
{
    // Two linked nodes side by side at one depth: cables need 0.07, signals 0.08, nodes 0.085.
    struct Case { float depth; int nodeSprites, cableStrips, signals; } cases[] = {
        { 0.0690f, 0, 0, 0 }, { 0.0705f, 0, 12, 0 }, { 0.0775f, 0, 12, 0 },
        { 0.0805f, 0, 12, 1 }, { 0.0845f, 0, 12, 1 }, { 0.0855f, 4, 12, 1 },
    };
    const LiveMap map = cableMap (1, 2, 1.0f);
    for (const Case& c : cases)
    {
        VisualDirector director = directorSeeing (map, { { -0.01f, 0.0f, c.depth }, { 0.01f, 0.0f, c.depth } });
        director.buildSprites (map);
        const Counts counts = countSprites (director.request.ribbons);
        EXPECT_EQ (counts.nodeSprites, c.nodeSprites) << c.depth;
        EXPECT_EQ (counts.cableStrips, c.cableStrips) << c.depth;
        EXPECT_EQ (counts.signals, c.signals) << c.depth;
        EXPECT_EQ (counts.tails, c.signals) << c.depth;
    }
}

TEST (WorldGeometry, CablesGlowByTheirSourceAndCarrySignalsOnlyWhenActive)
{
    // An active cable glows at 0.086 + 0.48 x level, which is 0.326 for a level of 0.5. An amount
    // of 0 leaves the 0.086 alone, and a silent source drops it to 0.012. A level of 0.008 still
    // adds to the glow but is too low to send a signal.
    struct Case { const char* name; float amount; bool silent; float level; float glow; int signals; } cases[] = {
        { "active", 1.0f, false, 0.5f, 0.086f + 0.48f * 0.5f, 1 },
        { "amount 0", 0.0f, false, 0.5f, 0.086f, 0 },
        { "silent source", 1.0f, true, 0.0f, 0.012f, 0 },
        { "barely active", 1.0f, false, 0.008f, 0.086f + 0.48f * 0.008f, 0 },
    };
    for (const Case& c : cases)
    {
        const LiveMap map = cableMap (1, 2, c.amount);
        VisualDirector director = directorSeeing (map, { { -0.2f, 0.0f, 1.0f }, { 0.2f, 0.05f, 1.2f } });
        // Point 1 is the cable's source. Its state is set after directorSeeing, which gives each
        // linked point a level of 0.5, and before buildSprites runs.
        director.constellation.points[1].silent = c.silent;
        director.constellation.points[1].level = c.level;
        director.buildSprites (map);
        const Counts counts = countSprites (director.request.ribbons);
        EXPECT_FLOAT_EQ (counts.cableGlow, c.glow) << c.name;
        EXPECT_EQ (counts.signals, c.signals) << c.name;
    }
}

TEST (WorldGeometry, AMissingCableEndDrawsFromTheMasterWithoutAddingIt)
{
    const LiveMap map = cableMap (99, 1, 1.0f);
    VisualDirector director = directorSeeing (map, { { 0.1f, 0.0f, 1.0f } });
    director.buildSprites (map);
    // The single entry is id 1. A lookup that inserts missing keys, as operator[] does, would add
    // 99 and make this 2.
    EXPECT_EQ (director.constellation.index.size(), 1u);
    EXPECT_EQ (countSprites (director.request.ribbons).cableStrips, 12);
}

TEST (WorldGeometry, LargeConstellationsDrawCoarserCablesAndSmallerNodes)
{
    // points includes the master. The switch comes between 300 and 301: a cable falls from 12
    // strips to 3 and a core from 0.0037 to 0.00185.
    struct Case { int points; int cableStrips; float coreScale; } cases[] = { { 300, 12, 1.0f }, { 301, 3, 0.5f } };
    const LiveMap map = cableMap (1, 2, 1.0f);
    for (const Case& c : cases)
    {
        std::vector<CameraPoint> view { { -0.2f, 0.0f, 1.0f }, { 0.2f, 0.0f, 1.0f } };
        // Unlinked points do not pull on the camera target, so these only raise the count, and
        // behind the camera they add no node sprites.
        view.resize ((size_t) c.points - 1, { 0.0f, 0.0f, -5.0f }); // the rest behind the camera
        VisualDirector director = directorSeeing (map, view);
        director.buildSprites (map);
        const Counts counts = countSprites (director.request.ribbons);
        EXPECT_EQ (counts.cableStrips, c.cableStrips) << c.points;
        EXPECT_EQ (counts.nodeSprites, 4) << c.points;
        EXPECT_NEAR (counts.coreHalfWidth, 0.0037f * c.coreScale, 1e-5f) << c.points;
    }
}

TEST (WorldGeometry, AFullMapStaysWithinTheBufferInOneRunPerWorldAndRepeatsExactly)
{
    LiveMap map = korvel::test::visualsMap (maxNodes, maxLinks);
    for (Node& node : map.nodes)
        node.sound->voice.output = 0.6f;
    // Each call starts from a new director, so no camera or smoothing state passes from one build
    // to the next.
    auto build = [&map]
    {
        VisualDirector director;
        director.request = korvel::test::visualsOrder (0, 1280, 720);
        director.request.worldB = 3;
        director.request.fade = 0.5f;
        director.updateScene (map, true);
        return director.request.ribbons;
    };
    const std::vector<Ribbon> ribbons = build();
    // flare[3] carries the world's number. The first loop counts the leading run of 0, the second
    // the run of 3 after it; a stray or interleaved ribbon stops the count short of the end.
    size_t worldZero = 0;
    while (worldZero < ribbons.size() && ribbons[worldZero].flare[3] == 0.0f)
        ++worldZero;
    size_t worldThree = worldZero;
    while (worldThree < ribbons.size() && ribbons[worldThree].flare[3] == 3.0f)
        ++worldThree;
    EXPECT_EQ (worldThree, ribbons.size()) << "each world one contiguous run, tagged 0 or 3";
    // The lower bounds, 3700 here and 12351 below, make sure that the maximum is tested against
    // well-filled worlds rather than nearly empty ones. The maximum applies to each world by
    // itself.
    EXPECT_GT (worldZero, 14800u / 4);
    EXPECT_LE (worldZero, (size_t) GpuRenderer::maxRibbons);
    EXPECT_GT (worldThree - worldZero, 358u * 138u / 4);
    EXPECT_LE (worldThree - worldZero, (size_t) GpuRenderer::maxRibbons);

    const std::vector<Ribbon> again = build();
    ASSERT_EQ (again.size(), ribbons.size());
    EXPECT_EQ (std::memcmp (again.data(), ribbons.data(), ribbons.size() * sizeof (Ribbon)), 0);
}

TEST (WorldGeometry, EveryRibbonLiesWithinTheFrameAndItsMargin)
{
    const LiveMap map = korvel::test::visualsMap (200, 400);
    for (const auto& [width, height] : { std::pair { 1280, 720 }, std::pair { 400, 900 } })
    {
        VisualDirector director;
        director.request = korvel::test::visualsOrder (0, width, height);
        director.request.worldB = 3;
        director.request.fade = 0.5f;
        director.updateScene (map, false);
        // Coordinates are in frame heights from the centre: 1280 x 720 gives 0.889 + 0.24 = 1.129,
        // and 400 x 900 gives 0.222 + 0.24 = 0.462.
        const float xLimit = (float) width / (float) height * 0.5f + 0.24f;
        for (const Ribbon& r : director.request.ribbons)
        {
            // A ribbon fails only if both ends lie beyond the same side; one that crosses the
            // frame with both ends outside passes.
            ASSERT_LE (std::min (r.ends[0], r.ends[2]), xLimit);
            ASSERT_GE (std::max (r.ends[0], r.ends[2]), -xLimit);
            ASSERT_LE (std::min (r.ends[1], r.ends[3]), 0.75f);
            ASSERT_GE (std::max (r.ends[1], r.ends[3]), -0.75f);
        }
    }
}

TEST (WorldGeometry, TheTorusPointsFollowTheirWaves)
{
    VisualDirector director;
    director.request = korvel::test::visualsOrder (3, 1280, 720);
    director.buildRibbons();
    std::vector<Ribbon> strips;
    for (const Ribbon& r : director.request.ribbons)
        if (r.tint[3] == 0.00065f)
            strips.push_back (r);
    ASSERT_EQ (strips.size(), 358u * 138u); // the whole torus lies within the frame

    // Each point straight from its formula (the bass smoothing starts at 0 on a first frame).
    const float t = director.request.time, seed = director.request.seed, a = 0.093f * t;
    const float m = 0.5f * std::sin (0.14f * a + seed) + 0.5f, sb = 0.0f;
    const int p = (int) seed % 6;
    auto screen = [&] (int i, int j)
    {
        const float o = 6.2831853f * (float) i / 358.0f, v = 6.2831853f * (float) j / 138.0f;
        const float angle = o + 0.29f * std::sin (3 * v + a) + 0.24f * std::sin (2 * v + 4 * o + 0.29f * a);
        const float radius = (m * std::sin ((p + 8) * o - 4 * v + 0.19f * a) + (1 - m) * std::sin ((p + 5) * o + 3 * v + 0.35f * a))
                                 * (0.14f + 0.035f * sb)
                             + 0.58f + 0.23f * std::sin (v + 0.38f * a) + 0.064f * std::sin (9 * v - 3 * o + a);
        const float c = radius * std::cos (angle), s = radius * std::sin (angle);
        const float h = 0.18f * std::sin (2 * v + 3 * o - 0.5f * a) + 0.38f * std::cos (v + 0.38f * a)
                        + 0.095f * std::sin ((p + 5) * o + 6 * v + 0.43f * a);
        // Turns the point by 0.32 about the vertical axis; the next lines tilt it by 0.45 and move
        // it 2.93 away from the camera. Dividing by depth, with a factor of 1.23, gives the screen
        // position.
        const float x2 = s * std::cos (0.32f) - c * std::sin (0.32f), z2 = c * std::cos (0.32f) + s * std::sin (0.32f);
        const float depth = z2 * std::cos (0.45f) - h * std::sin (0.45f) + 2.93f;
        return std::pair { 1.23f * x2 / depth, 1.23f * (h * std::cos (0.45f) + z2 * std::sin (0.45f)) / depth };
    };
    // Within float rounding of the large wave arguments: 0.2 pixel at 720 lines.
    for (const int i : { 0, 1, 57, 200, 357 })
        for (const int j : { 1, 2, 69, 100, 138 })
        {
            // Strip j of ring i joins points j - 1 and j, so i = 57, j = 69 is index 7934. i =
            // 357, j = 138 is 49403, the last one, where v has come full circle.
            const Ribbon& strip = strips[(size_t) (i * 138 + j - 1)];
            const auto [x0, y0] = screen (i, j - 1);
            const auto [x1, y1] = screen (i, j);
            EXPECT_NEAR (strip.ends[0], x0, 3e-4f) << i << ", " << j;
            EXPECT_NEAR (strip.ends[1], y0, 3e-4f) << i << ", " << j;
            EXPECT_NEAR (strip.ends[2], x1, 3e-4f) << i << ", " << j;
            EXPECT_NEAR (strip.ends[3], y1, 3e-4f) << i << ", " << j;
        }
}
