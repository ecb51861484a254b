/*
 * Checks how Constellation::layout turns a LiveMap into points with a position, a level and a
 * silent flag. Point 0 is the master and the nodes follow in map order, so tests read points[1]
 * for the first node or look an id up with pointIndex. The second argument of layout chooses the
 * listener's sphere instead of the graph, the third says whether the map is playing. Positions are
 * relative to the master and scaled by the radius.
 */
#include "support/EngineTesting.h"
#include "visuals/Constellation.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;
using korvel::test::addNode;

TEST (Constellation, AnEmptyMapHoldsOnlyTheMaster)
{
    LiveMap map;
    map.mx = 300.0f;
    Constellation constellation;
    // Although the master sits at 300 on the map, its own point is the origin. The radius stays at
    // its floor of 380 with no node to measure.
    constellation.layout (map, false, true);
    ASSERT_EQ (constellation.points.size(), 1u);
    const Constellation::Point& master = constellation.points[0];
    EXPECT_EQ (master.id, 0);
    EXPECT_EQ (master.kind, -1);
    EXPECT_FLOAT_EQ (master.level, 0.3f);
    EXPECT_FALSE (master.silent);
    EXPECT_EQ (master.x, 0.0f);
    EXPECT_EQ (constellation.radius, 380.0f);
}

TEST (Constellation, GraphPositionsScaleByTheFarthestNodeButNoLessThan380)
{
    struct Case { float farX; float radius; } cases[] = { { 200.0f, 380.0f }, { 1000.0f, 1000.0f } };
    for (const Case& c : cases)
    {
        LiveMap map;
        map.mx = 100.0f;
        map.my = 50.0f;
        // Node 7 lies 190 to the right of the master and 190 above it, about 269 away, so node 8
        // decides the radius in the second case. In the first case both are closer than 380 and x
        // is 190 / 380 = 0.5; in the second it is 190 / 1000 = 0.19.
        Node& near = addNode (map, 7, kindChordProgression);
        near.p.x = 290.0f;
        near.p.y = -140.0f;
        addNode (map, 8, kindChordProgression).p.x = 100.0f + c.farX;
        map.nodes[1].p.y = 50.0f;
        Constellation constellation;
        constellation.layout (map, false, false);
        EXPECT_EQ (constellation.radius, c.radius);
        const Constellation::Point& point = constellation.points[(size_t) constellation.pointIndex (7)];
        EXPECT_FLOAT_EQ (point.x, 190.0f / c.radius);
        EXPECT_FLOAT_EQ (point.z, 190.0f / c.radius); // canvas y grows downwards, z away from the listener
        // The graph has no height of its own, so y is checked just against a bound, 0.335 in sum.
        EXPECT_LT (std::abs (point.y), 0.09f + 0.245f);
    }
}

TEST (Constellation, SilenceAndLevelFollowTheNodeAndItsSound)
{
    struct Case { const char* name; bool playing; bool mute; int sleep; bool awake; float activation; float output;
                  // Silent and level 0 are separate results: a stopped map has level 0, yet its
                  // node is silent just when muted or asleep. While playing, activation under 0.02
                  // silences as well, and so does a turn out of the voice rotation. A node that
                  // sounds takes its output as level, cut off at 1.
                  bool silent; float level; } cases[] = {
        { "playing", true, false, activityAlwaysOn, true, 0.5f, 0.6f, false, 0.6f },
        { "stopped: no level, never silent for lack of activation", false, false, activityAlwaysOn, true, 0.0f, 0.6f, false, 0.0f },
        { "muted", true, true, activityAlwaysOn, true, 0.5f, 0.6f, true, 0.0f },
        { "asleep", false, false, activityAsleep, true, 0.5f, 0.6f, true, 0.0f },
        { "out of the voice rotation", true, false, activityVoiceRotation, false, 0.5f, 0.6f, true, 0.0f },
        { "in the voice rotation", true, false, activityVoiceRotation, true, 0.5f, 0.6f, false, 0.6f },
        { "activation below 0.02", true, false, activityAlwaysOn, true, 0.019f, 0.6f, true, 0.0f },
        { "level clamped", true, false, activityAlwaysOn, true, 0.5f, 1.7f, false, 1.0f },
    };
    for (const Case& c : cases)
    {
        LiveMap map;
        Node& node = addNode (map, 3, kindFmPluck);
        node.p.mute = c.mute;
        node.p.sleep = c.sleep;
        node.p.rotationAwake = c.awake;
        node.sound->voice.activation = c.activation;
        node.sound->voice.output = c.output;
        // The flash is the same in all rows and appears in no expected level.
        node.sound->voice.flash = 0.2f;
        Constellation constellation;
        constellation.layout (map, false, c.playing);
        EXPECT_EQ (constellation.points[1].silent, c.silent) << c.name;
        EXPECT_FLOAT_EQ (constellation.points[1].level, c.level) << c.name;
    }
}

TEST (Constellation, ListenerModePlacesInstrumentsOnTheSphereAndTheirClusterAroundThem)
{
    LiveMap map;
    Node& voice = addNode (map, 1, kindSynthPad);
    voice.p.group = 4;
    voice.p.azimuth = 0.75f; // a quarter turn: straight to the right
    voice.p.elevation = 0.5f;
    voice.p.distance = 0.5f;
    addNode (map, 2, kindChordProgression).p.group = 4;
    Node& alone = addNode (map, 3, kindChordProgression); // a cluster without instruments keeps its graph position
    alone.p.group = 9;
    alone.p.x = 190.0f;

    Constellation listener, graph;
    listener.layout (map, true, false);
    graph.layout (map, false, false);
    const Constellation::Point& onSphere = listener.points[1];
    // Distance 0.5 gives a sphere radius of 0.28 + 0.72 * 0.5 = 0.64. Azimuth 0.75 puts all of it
    // on x, and elevation 0.5 is ear height, so y and z are 0.
    EXPECT_NEAR (onSphere.x, 0.28f + 0.72f * 0.5f, 1e-6f);
    EXPECT_NEAR (onSphere.y, 0.0f, 1e-6f);
    EXPECT_NEAR (onSphere.z, 0.0f, 1e-6f);
    const Constellation::Point& around = listener.points[2];
    const float dx = around.x - onSphere.x, dz = around.z - onSphere.z;
    const float k = std::hypot (dx, dz);
    // The exact place beside the instrument is left open: between 0.08 and 0.24 away on the
    // horizontal plane, and no farther up or down than that.
    EXPECT_GE (k, 0.08f - 1e-6f);
    EXPECT_LE (k, 0.24f + 1e-6f);
    EXPECT_LE (std::abs (around.y - onSphere.y), k + 1e-6f);
    EXPECT_EQ (listener.points[3].x, graph.points[3].x);
    EXPECT_EQ (listener.points[3].y, graph.points[3].y);
    EXPECT_EQ (listener.points[3].z, graph.points[3].z);
}

TEST (Constellation, BinauralPlaybackUsesTheRenderedAzimuth)
{
    // The rendered azimuth counts when the map is binaural and playing, the voice is rendered and
    // its activation is high enough; 0.005 is not. At -90 degrees and distance 0.5, x is -0.64. In
    // the other rows the stored azimuth puts the voice straight ahead, at x = 0.
    struct Case { bool binaural, playing, rendered; float activation; float x; } cases[] = {
        { true, true, true, 0.5f, -0.64f },   // the stage renders -90 degrees: to the left
        { true, true, true, 0.005f, 0.0f },   // barely awake: the stored azimuth (straight ahead)
        { true, false, true, 0.5f, 0.0f },
        { false, true, true, 0.5f, 0.0f },
        { true, true, false, 0.5f, 0.0f },
    };
    for (const Case& c : cases)
    {
        LiveMap map;
        map.binaural = c.binaural;
        Node& voice = addNode (map, 1, kindSynthPad);
        voice.p.distance = 0.5f;
        voice.sound->voice.rendered = c.rendered;
        voice.sound->voice.activation = c.activation;
        voice.sound->publishedAzimuth = -90.0f;
        Constellation constellation;
        constellation.layout (map, true, c.playing);
        EXPECT_NEAR (constellation.points[1].x, c.x, 1e-5f) << c.binaural << c.playing << c.rendered << c.activation;
    }
}

TEST (Constellation, AMissingIdGivesTheMasterWithoutAddingIt)
{
    LiveMap map;
    addNode (map, 5, kindSoftBell);
    Constellation constellation;
    constellation.layout (map, false, false);
    EXPECT_EQ (constellation.pointIndex (5), 1);
    EXPECT_EQ (constellation.pointIndex (0), 0);
    EXPECT_EQ (constellation.pointIndex (77), 0);
    // Just node 5 is in the lookup table, since the master needs no entry. A lookup that inserted
    // missing keys would have raised the size to 2 after asking for 77.
    EXPECT_EQ (constellation.index.size(), 1u);
}
