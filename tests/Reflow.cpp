#include "map/document/Positions.h"
#include "map/Reflow.h"
#include "map/Studio.h"
#include "engine/Sound.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace korvel;

namespace
{
using Spot = juce::Point<float>;

float distance (Spot a, Spot b)
{
    return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

struct ReflowTest : ::testing::Test
{
    LiveMap map;
    int nextId = 0;

    int put (int kind, int group, Spot at = {})
    {
        Node node;
        node.p.id = ++nextId;
        node.p.kind = kind;
        node.p.group = group;
        node.p.x = at.x;
        node.p.y = at.y;
        map.nodes.push_back (node);
        return node.p.id;
    }

    // A cluster as the generation job leaves it before its reflow: every node on one point.
    // Generator, instrument and effect chained to the master, then note effects and modulators.
    void cluster (int group, int size, Spot at = {})
    {
        const int generator = put (15, group, at);
        const int instrument = put (0, group, at);
        const int effect = put (11, group, at);
        map.connect (generator, instrument, portNotes, 1.0f);
        map.connect (instrument, effect, portAudio, 1.0f);
        map.connect (effect, 0, portAudio, 1.0f);
        for (int i = 3; i < size; ++i)
        {
            if (i % 2 == 1)
                map.connect (generator, put (22, group, at), portNotes, 1.0f);
            else
                map.connect (put (30, group, at), instrument, portTimbre, 0.3f);
        }
    }

    std::vector<Spot> positions() const
    {
        std::vector<Spot> spots;
        for (const auto& node : map.nodes)
            spots.push_back ({ node.p.x, node.p.y });
        return spots;
    }

    std::vector<int> clusterNumbers() const
    {
        std::vector<int> numbers;
        for (const auto& node : map.nodes)
            if (std::find (numbers.begin(), numbers.end(), node.p.group) == numbers.end())
                numbers.push_back (node.p.group);
        return numbers;
    }

    // A cluster's centre is its anchor (first instrument, else first member); its extent is
    // measured from the written positions with the reflow's own margin.
    struct Extent { Spot centre; float radius; };
    Extent extent (int group, float margin) const
    {
        const Node* anchor = nullptr;
        for (const auto& node : map.nodes)
            if (node.p.group == group
                && (anchor == nullptr || (! isInstrument (anchor->p.kind) && isInstrument (node.p.kind))))
                anchor = &node;
        const Spot centre (anchor->p.x, anchor->p.y);
        float reach = 0.0f;
        for (const auto& node : map.nodes)
            if (node.p.group == group)
                reach = std::max (reach, distance ({ node.p.x, node.p.y }, centre));
        return { centre, reach + margin };
    }

    // The distance of a point from the master on the reflow's flattened ring, and its angle there.
    float ringRadius (Spot at) const
    {
        const float u = (at.x - map.mx) / 1.414f, v = (at.y - map.my) / 0.84f;
        return std::sqrt (u * u + v * v);
    }
    float ringAngle (Spot at) const { return std::atan2 ((at.y - map.my) / 0.84f, (at.x - map.mx) / 1.414f); }

    // The selftest's spacing rule: no two nodes closer than 69.
    ::testing::AssertionResult nodesApart() const
    {
        for (size_t i = 0; i < map.nodes.size(); ++i)
            for (size_t j = 0; j < i; ++j)
            {
                const float d = distance ({ map.nodes[i].p.x, map.nodes[i].p.y }, { map.nodes[j].p.x, map.nodes[j].p.y });
                if (d < 69.0f)
                    return ::testing::AssertionFailure() << "nodes " << map.nodes[j].p.id << " and "
                                                         << map.nodes[i].p.id << " are " << d << " apart";
            }
        return ::testing::AssertionSuccess();
    }
};

float wrapped (float angle)
{
    return std::remainder (angle, juce::MathConstants<float>::twoPi);
}
}

TEST (ReflowSinCos, AgreesWithTheLibraryWithinRoundingAndIsExactAtZero)
{
    EXPECT_EQ (sinCos (0.0).sin, 0.0);
    EXPECT_EQ (sinCos (0.0).cos, 1.0);
    for (int i = -20000; i <= 20000; ++i)
    {
        const double angle = i * 5.123456789;
        const auto turn = sinCos (angle);
        ASSERT_NEAR (turn.sin, std::sin (angle), 1e-15) << angle;
        ASSERT_NEAR (turn.cos, std::cos (angle), 1e-15) << angle;
    }
    EXPECT_TRUE (std::isnan (sinCos (INFINITY).sin));
}

// The same map, list and seed give these exact positions on every machine and build.
TEST_F (ReflowTest, SameInputsGiveTheGoldenPositionsBitForBit)
{
    map.mx = 40.0f;
    map.my = -30.0f;
    cluster (3, 5);
    put (1, 7, { 300.0f, -200.0f });
    put (14, 2, { -500.0f, 400.0f });
    put (2, 2, { -420.0f, 380.0f });
    const LiveMap before = map;

    reflow (map, { 3, 7 }, 583133, true);
    const Spot golden[] = {
        { 194.680145f, 377.152374f }, { 85.1501617f, 315.105408f }, { -45.5662079f, 296.41095f },
        { 203.544983f, 265.503754f }, { 49.2815247f, 421.007416f },   // cluster 3, its instrument second
        { -501.623627f, -173.057571f },                                // cluster 7, one node
        { -500.0f, 400.0f }, { -420.0f, 380.0f },                      // cluster 2, fixed
    };
    const auto spots = positions();
    ASSERT_EQ (spots.size(), std::size (golden));
    for (size_t i = 0; i < spots.size(); ++i)
    {
        EXPECT_EQ (spots[i].x, golden[i].x) << i;
        EXPECT_EQ (spots[i].y, golden[i].y) << i;
    }
    // Another seed gives another layout.
    LiveMap other = before;
    reflow (other, { 3, 7 }, 583134, true);
    EXPECT_NE (other.nodes[1].p.x, map.nodes[1].p.x);

    // A large cluster, pinned by a checksum of the bits of every position.
    map = {};
    cluster (1, 300);
    reflow (map, { 1 }, 583133, true);
    uint32_t sum = 2166136261u;
    for (const auto& spot : positions())
        for (const float v : { spot.x, spot.y })
        {
            uint32_t bits;
            std::memcpy (&bits, &v, sizeof bits);
            sum = (sum ^ bits) * 16777619u;
        }
    EXPECT_EQ (sum, 50772010u);
}

// Without placement a cluster stays on its anchor: the first instrument, else the first member.
TEST_F (ReflowTest, WithoutPlacementTheAnchorKeepsItsPlace)
{
    put (1, 4, { 700.0f, 20.0f });                 // a one-node cluster
    put (15, 5, { -60.0f, 90.0f });                // the instrument comes second: it is the anchor
    const int anchor = put (2, 5, { 10.0f, 10.0f });
    put (30, 5, { 10.0f, 10.0f });
    put (16, 6, { 400.0f, -300.0f });              // no instrument: the first member anchors
    put (22, 6, { 400.0f, -300.0f });
    const int instrumentIndex = map.indexOf (anchor);

    reflow (map, { 4, 5, 6 }, 91, false);
    EXPECT_EQ (map.nodes[0].p.x, 700.0f);
    EXPECT_EQ (map.nodes[0].p.y, 20.0f);
    EXPECT_EQ (map.nodes[(size_t) instrumentIndex].p.x, 10.0f);
    EXPECT_EQ (map.nodes[(size_t) instrumentIndex].p.y, 10.0f);
    EXPECT_EQ (map.nodes[4].p.x, 400.0f);
    EXPECT_EQ (map.nodes[4].p.y, -300.0f);
    // The others are laid out around it, no closer than the anchor's spacing.
    for (const size_t other : { (size_t) 1, (size_t) 3 })
        EXPECT_GE (distance ({ map.nodes[other].p.x, map.nodes[other].p.y }, { 10.0f, 10.0f }), 109.0f) << other;
    EXPECT_GE (distance ({ map.nodes[5].p.x, map.nodes[5].p.y }, { 400.0f, -300.0f }), 109.0f);
}

// Up to nine clusters sit on a flattened ring about the master, in order and evenly spread;
// from ten on they follow a spiral whose distance grows with the root of the index.
TEST_F (ReflowTest, PlacementPutsUpToNineClustersOnARingAndMoreOnASpiral)
{
    const int counts[] = { 1, 2, 5, 9, 10, 24 };
    for (const int n : counts)
    {
        SCOPED_TRACE (n);
        map = {};
        map.mx = -250.0f;
        map.my = 120.0f;
        for (int j = 0; j < n; ++j)
            put (0, j + 1); // one-node clusters: nothing but the ring moves them
        reflow (map, clusterNumbers(), 7 + n, true);

        // The relaxation's inward pull shrinks every distance by 0.998^55.
        const float pull = std::pow (0.998f, 55.0f);
        const auto spots = positions();
        const float first = ringAngle (spots[0]);
        for (int j = 0; j < n; ++j)
        {
            const float radius = ringRadius (spots[(size_t) j]);
            const float angle = wrapped (ringAngle (spots[(size_t) j]) - first);
            if (n <= 9)
            {
                const float d = std::max (77.0f * n, 414.0f);
                EXPECT_GE (radius, (0.97f - 0.14f - 0.126f) * d * pull) << j;
                EXPECT_LE (radius, (0.97f + 0.14f + 0.126f) * d * pull) << j;
                EXPECT_LE (std::abs (wrapped (angle - juce::MathConstants<float>::twoPi * j / n)), 0.241f) << j;
            }
            else if (j >= 2) // the innermost ones may sit on their minimum distance instead
            {
                const float s = std::sqrt (j + 1.6f), s0 = std::sqrt (1.6f);
                EXPECT_GE (radius, (0.97f - 0.058f - 0.126f) * 322.0f * s * pull) << j;
                EXPECT_LE (radius, (0.97f + 0.058f + 0.126f) * 322.0f * s * pull) << j;
                EXPECT_LE (std::abs (wrapped (angle - 3.72f * (s - s0))), 0.241f) << j;
            }
        }
    }
}

// Clusters of generated size, every cluster's nodes on one point to start with: afterwards no two
// clusters' extents overlap and no two nodes are closer than the selftest allows.
TEST_F (ReflowTest, PlacementLeavesNoOverlappingPair)
{
    struct Case { int clusters, size, seed; };
    const Case cases[] = { { 2, 3, 1 }, { 4, 8, 2 }, { 9, 12, 3 }, { 24, 8, 4 }, { 96, 17, 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clusters);
        map = {};
        nextId = 0;
        for (int j = 0; j < c.clusters; ++j)
            cluster (j + 1, c.size, { (float) (j % 5) * 30.0f, 0.0f });
        reflow (map, clusterNumbers(), c.seed, true);

        for (int j = 1; j <= c.clusters; ++j)
            for (int k = 1; k < j; ++k)
            {
                const auto a = extent (j, 53.0f), b = extent (k, 53.0f);
                EXPECT_GE (distance (a.centre, b.centre), a.radius + b.radius) << j << " " << k;
            }
        EXPECT_TRUE (nodesApart());
    }
}

// Clusters left out of the list keep every position, yet the placed ones still keep clear of them.
TEST_F (ReflowTest, FixedClustersNeverMoveButPushTheOthersAway)
{
    map.mx = 0.0f;
    map.my = 0.0f;
    // A fixed cluster on the ring itself, where the placed clusters would go.
    put (0, 9, { 380.0f, 0.0f });
    put (15, 9, { 470.0f, 60.0f });
    put (15, 9, { 0.0f, 330.0f });
    for (int j = 1; j <= 6; ++j)
        cluster (j, 6);
    const auto before = positions();

    reflow (map, {}, 3, true);
    EXPECT_EQ (positions(), before);

    reflow (map, { 1, 2, 3, 4, 5, 6 }, 3, true);
    const auto after = positions();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (after[i], before[i]) << i;
    const auto fixed = extent (9, 48.0f);
    for (int j = 1; j <= 6; ++j)
    {
        const auto placed = extent (j, 53.0f);
        EXPECT_GE (distance (placed.centre, fixed.centre), placed.radius + fixed.radius + 29.0f - 0.01f) << j;
    }
}

// A map whose positions leave the range the session reader accepts could not be opened again.
TEST_F (ReflowTest, PositionsStayInTheRangeSessionsAccept)
{
    struct Case { const char* name; Spot master, start; int clusters; bool placement; };
    const Case cases[] = {
        { "master in a corner", { 1000000.0f, -1000000.0f }, { 999000.0f, -999000.0f }, 6, true },
        { "master on an edge", { 0.0f, 1000000.0f }, { 0.0f, 0.0f }, 6, true },
        { "instrument in a corner", { 0.0f, 0.0f }, { 1000000.0f, 1000000.0f }, 1, false },
        { "instrument near an edge", { 0.0f, 0.0f }, { 999990.0f, 0.0f }, 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        map = {};
        nextId = 0;
        map.mx = c.master.x;
        map.my = c.master.y;
        for (int j = 1; j <= c.clusters; ++j)
            cluster (j, 8, c.start);
        reflow (map, clusterNumbers(), 17, c.placement);
        for (const auto& spot : positions())
        {
            EXPECT_LE (std::abs (spot.x), maxPosition);
            EXPECT_LE (std::abs (spot.y), maxPosition);
        }
        // Held inside whole, clusters keep their shapes and their distance.
        EXPECT_TRUE (nodesApart());
    }

    // A free spot near the edge is found inside the range, clear of the node there.
    Studio studio;
    studio.map.mx = 0.0f;
    Node edge;
    edge.p.id = 1;
    edge.p.x = maxPosition;
    studio.map.nodes.push_back (edge);
    const Spot centre (maxPosition, 0.0f);
    const auto spot = studio.freeSpot (242.0f, centre);
    EXPECT_LE (std::abs (spot.x), maxPosition);
    EXPECT_GE (distance (spot, centre), 242.0f);
    // With the whole spiral refused, the fallback far to the right is held at the edge.
    EXPECT_EQ (studio.freeSpot (242.0f, { 2000000.0f, 0.0f }), Spot (maxPosition, 0.0f));
}

// The user's command: locked clusters stay, the rest is placed anew as one undoable edit.
TEST (ReflowMap, RearrangesUnlockedClustersAsOneUndoableEdit)
{
    Studio studio;
    studio.random.setSeed (619);
    for (int j = 1; j <= 3; ++j)
        for (int i = 0; i < 3; ++i)
        {
            Node node = studio.newNode (i == 0 ? 0 : 30);
            node.p.group = j;
            node.p.x = (float) (j * 1000 + i * 120);
            studio.map.nodes.push_back (node);
        }
    studio.map.nodes[4].p.locked = true; // cluster 2
    studio.commit ({});
    const LiveMap before = studio.map;

    reflowMap (studio);
    EXPECT_EQ (studio.undoStack.size(), 1u);
    EXPECT_EQ (studio.status, "Map rearranged   /   Ctrl + Z to undo");
    for (size_t i = 0; i < before.nodes.size(); ++i)
    {
        const auto& was = before.nodes[i].p;
        const auto& now = studio.map.nodes[i].p;
        EXPECT_EQ (studio.map.nodes[i].sound, before.nodes[i].sound) << i;
        if (was.group == 2)
            EXPECT_TRUE (now.x == was.x && now.y == was.y) << i;
        else
            EXPECT_FALSE (now.x == was.x && now.y == was.y) << i;
    }

    studio.undoRedo (false);
    for (size_t i = 0; i < before.nodes.size(); ++i)
        EXPECT_TRUE (studio.map.nodes[i].p.x == before.nodes[i].p.x && studio.map.nodes[i].p.y == before.nodes[i].p.y);

    // Every cluster locked: nothing happens, not even an undo point.
    for (auto& node : studio.map.nodes)
        node.p.locked = true;
    const auto undoPoints = studio.undoStack.size();
    studio.status = "kept";
    reflowMap (studio);
    EXPECT_EQ (studio.undoStack.size(), undoPoints);
    EXPECT_EQ (studio.status, "kept");
    EXPECT_EQ (studio.map.nodes[0].p.x, before.nodes[0].p.x);
}
