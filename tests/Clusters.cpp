/*
 * Checks how Studio numbers, names, places, filters and edits clusters, which are the nodes that
 * share a group number. The fixture fills the map directly through small helpers instead of the
 * model's own commands. The action tests then set selectedId, run clusterAction with an action, a
 * target number and an automatic flag, and read back status, groups, links and undo stack. A
 * manual action works on the selected node's cluster, so the selection has to be set first. Id 0
 * means the master in a link, no generator in upstreamGenerator, and no given target in
 * clusterAction.
 */
#include "map/Studio.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;

namespace
{
struct ClustersTest : ::testing::Test
{
    // GoogleTest builds a new fixture object for each test, so nodes, links, undo entries and
    // random state do not carry over between tests.
    Studio studio;

    ClustersTest()
    {
        // With a fixed seed the random draws, such as the cluster an automatic remove picks,
        // repeat from run to run.
        studio.random.setSeed (11);
        studio.map.mx = -100000.0f; // the master out of the way unless a test places it
    }

    // Appends straight to the node list, so no undo entry or status arises from the setup. The id
    // is handed back instead of a reference because a later push_back may move the nodes in
    // memory.
    int put (int kind, int group, float x = 0.0f, float y = 0.0f)
    {
        Node node;
        node.p.id = ++studio.nextId;
        node.p.kind = kind;
        node.p.group = group;
        node.p.x = x;
        node.p.y = y;
        studio.map.nodes.push_back (node);
        return node.p.id;
    }

    // A generator, an instrument and an effect, chained to the master.
    struct Trio { int generator, instrument, effect; };
    // Braced initialisation runs from left to right, so the generator gets the lowest id and the
    // nodes lie in the map in the order generator, instrument, effect. Tests that compare groups()
    // rely on three neighbouring entries per trio. The chain has three links, the last one to the
    // master.
    Trio trio (int group, int instrumentKind = 2)
    {
        const Trio t { put (15, group), put (instrumentKind, group), put (10, group) };
        studio.map.connect (t.generator, t.instrument, portNotes, 1.0f);
        studio.map.connect (t.instrument, t.effect, portAudio, 1.0f);
        studio.map.connect (t.effect, 0, portAudio, 1.0f);
        return t;
    }

    // Gives one entry per node in map order, repeats included, while clusterIds names a cluster
    // once. That shows whether nodes were removed, regrouped or reordered.
    std::vector<int> groups() const
    {
        std::vector<int> g;
        for (const auto& n : studio.map.nodes)
            g.push_back (n.p.group);
        return g;
    }
};
}

TEST (ClustersNames, ConstellationsRepeatWithTheirNumberFrom25On)
{
    // There are 24 names, picked by (number - 1) % 24: 25 gives index 0, Lyra, and 48 gives index
    // 23, Norma. From 25 on the number itself is appended, which keeps names distinct. Zero and
    // negative numbers have an empty name.
    const std::pair<int, const char*> cases[] = {
        { 1, "Lyra" }, { 2, "Vela" }, { 24, "Norma" }, { 25, "Lyra 25" }, { 48, "Norma 48" }, { 49, "Lyra 49" },
        { 0, "" }, { -3, "" },
    };
    for (const auto& [number, name] : cases)
        EXPECT_EQ (clusterName (number), name) << number;
}

TEST_F (ClustersTest, ListFollowsFirstAppearanceAndFreeNumberFillsTheFirstGap)
{
    EXPECT_EQ (studio.freeClusterNumber(), 1);
    put (0, 5);
    put (0, 2);
    put (0, 5);
    put (0, 1);
    // The second node of cluster 5 adds nothing to the list, and the order is that of the nodes,
    // not of the numbers. Clusters 1 and 2 are taken, so the first gap is 3; once 3 and 4 are
    // filled it is 6, past the 5.
    EXPECT_EQ (studio.clusterIds(), (std::vector<int> { 5, 2, 1 }));
    EXPECT_EQ (studio.freeClusterNumber(), 3);
    put (0, 3);
    put (0, 4);
    EXPECT_EQ (studio.freeClusterNumber(), 6);
}

TEST_F (ClustersTest, FreeSpotTakesTheFirstSpiralCandidateElseFallsFarRight)
{
    const juce::Point<float> centre (40.0f, -20.0f);
    // The first candidate lies one spacing to the right of the centre: 40 + 242 = 282 at the same
    // height.
    EXPECT_EQ (studio.freeSpot (242.0f, centre), juce::Point<float> (282.0f, -20.0f));

    // A node on the first candidate pushes it to the second, at the golden angle.
    put (0, 1, 282.0f, -20.0f);
    // The second candidate is turned by 2.4 radians and lies 1.34 spacings out, 324.28 units,
    // which comes to about (-199.1, 199.0).
    const auto second = studio.freeSpot (242.0f, centre);
    const double r = 1.34 * 242.0;
    EXPECT_NEAR (second.x, 40.0 + std::cos (2.4) * r, 1e-3);
    EXPECT_NEAR (second.y, -20.0 + std::sin (2.4) * r, 1e-3);

    // The master counts as much as a node.
    studio.map.nodes.clear();
    // The master now sits 18 units from the first candidate, far inside the spacing of 242, while
    // no node is left to block it.
    studio.map.mx = 300.0f;
    studio.map.my = -20.0f;
    EXPECT_NE (studio.freeSpot (242.0f, centre), juce::Point<float> (282.0f, -20.0f));

    // A grid denser than the spacing covers the whole spiral: 1500 to the right, occupied or not.
    studio.map.nodes.clear();
    // Inside a 200 unit grid no point is more than about 141 units from a node, less than the
    // spacing of 242. The grid reaches 8000 units to each side of the centre, so the candidates
    // are rejected until the fallback at 40 + 1500 = 1540 is returned.
    for (int gx = -40; gx <= 40; ++gx)
        for (int gy = -40; gy <= 40; ++gy)
            put (0, 1, 40.0f + gx * 200.0f, -20.0f + gy * 200.0f);
    EXPECT_EQ (studio.freeSpot (242.0f, centre), juce::Point<float> (1540.0f, -20.0f));
}

TEST_F (ClustersTest, UpstreamGeneratorFollowsNoteCablesThroughACycle)
{
    // The search runs backwards from the pad over note cables: rest, then arp, then whatever feeds
    // arp. Since arp is fed by rest again, a search without a memory of visited nodes would not
    // end here.
    const int generator = put (14, 1);
    const int arp = put (22, 1);
    const int rest = put (23, 1);
    const int pad = put (0, 1);
    const int lfo = put (30, 1);
    studio.map.connect (rest, arp, portNotes, 1.0f);  // arp <-> rest loop
    studio.map.connect (arp, rest, portNotes, 1.0f);
    studio.map.connect (rest, pad, portNotes, 1.0f);
    studio.map.connect (lfo, pad, portTimbre, 1.0f); // not a note cable
    EXPECT_EQ (studio.upstreamGenerator (pad), 0);    // the loop ends the search

    // The cable enters the loop at arp, so the generator is found through both loop nodes. Asked
    // about itself, the generator gives 0, as nothing feeds it notes; the LFO has no note input
    // either.
    studio.map.connect (generator, arp, portNotes, 1.0f);
    EXPECT_EQ (studio.upstreamGenerator (pad), generator);
    EXPECT_EQ (studio.upstreamGenerator (generator), 0);
    EXPECT_EQ (studio.upstreamGenerator (lfo), 0);
}

TEST_F (ClustersTest, ScopeAndCandidateFiltersKeepOrder)
{
    put (14, 1); put (2, 1);                       // notes + built-in voice
    put (11, 2);                                   // effect only
    const int omni = put (9, 3);                   // Omnisphere patch
    studio.map.findNode (omni)->bank = "Factory";
    put (35, 4);                                   // low-pass filter
    put (30, 5);                                   // modulator only
    // Cluster 6 holds a single locked node, which keeps it out of the scope lists and the
    // candidate lists below although clusterIds still names it.
    put (0, 6); studio.map.nodes.back().p.locked = true;

    struct Case { int scope; std::vector<int> expected; };
    // The scopes differ in what a cluster must contain. Scope 0 takes the unlocked ones, 1 the
    // Omnisphere cluster and 2 the built-in voice. Scope 3 leaves out the cluster with just a
    // modulator, and scope 4 also drops the one with just an effect but keeps the filter in
    // cluster 4.
    const Case cases[] = {
        { 0, { 1, 2, 3, 4, 5 } }, { 1, { 3 } }, { 2, { 1 } }, { 3, { 1, 2, 3, 4 } }, { 4, { 1, 3, 4 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (studio.eligibleClusters (c.scope), c.expected) << c.scope;

    // candidateClusters shortens the list it is given in place, so a full list is fetched again
    // before the next action is tried.
    auto list = studio.clusterIds();
    studio.candidateClusters (list, clusterRemove);
    EXPECT_EQ (list, (std::vector<int> { 1, 2, 4, 5 })); // the Omnisphere cluster is a main voice
    list = studio.clusterIds();
    studio.candidateClusters (list, clusterSleep);
    EXPECT_EQ (list, (std::vector<int> { 1, 2, 3, 4, 5 }));
}

TEST_F (ClustersTest, RemoveTakesTheClusterAndEveryCableThatTouchesIt)
{
    const Trio a = trio (1), b = trio (2), c = trio (3);
    // Two cables cross cluster borders: one leaves the cluster that will be removed, the other
    // joins the two that stay and must survive.
    studio.map.connect (b.instrument, a.effect, portAudio, 0.3f);
    studio.map.connect (a.instrument, c.effect, portAudio, 0.3f);
    studio.selectedId = b.generator;
    // Target 0 with the automatic flag off means the cluster of the selected node, here number 2,
    // Vela.
    studio.clusterAction (clusterRemove, 0, false);
    EXPECT_EQ (studio.status, "Vela removed");
    EXPECT_EQ (studio.clusterIds(), (std::vector<int> { 1, 3 }));
    EXPECT_EQ (groups(), (std::vector<int> { 1, 1, 1, 3, 3, 3 }));
    for (const auto& l : studio.map.links)
        EXPECT_TRUE (studio.map.findNode (l.from) != nullptr && (l.to == 0 || studio.map.findNode (l.to) != nullptr));
    // Three trios with three links plus two cross cables make 11. Removing cluster 2 takes its own
    // three and the cable into a.effect, which leaves 7.
    EXPECT_EQ (studio.map.links.size(), 7u);
    EXPECT_EQ (studio.undoStack.size(), 1u);
    // The selected generator went with its cluster, so the selection has to have moved to a node
    // that still exists.
    EXPECT_NE (studio.selectedNode(), nullptr);
}

TEST_F (ClustersTest, SleepAndWakeSetEveryNodeWhateverItsMode)
{
    const Trio a = trio (1);
    // Two nodes start in timed modes and the effect in its default. Sleep overwrites them, and
    // wake then sets always on; the earlier modes are not restored.
    studio.map.findNode (a.generator)->p.sleep = activityVoiceRotation;
    studio.map.findNode (a.instrument)->p.sleep = activityPeriodic;
    studio.selectedId = a.effect;
    studio.clusterAction (clusterSleep, 0, false);
    EXPECT_EQ (studio.status, "Lyra asleep");
    for (const auto& n : studio.map.nodes)
        EXPECT_EQ (n.p.sleep, activityAsleep);
    studio.clusterAction (clusterWake, 0, false);
    EXPECT_EQ (studio.status, "Lyra awake");
    for (const auto& n : studio.map.nodes)
        EXPECT_EQ (n.p.sleep, activityAlwaysOn);
}

TEST_F (ClustersTest, LinkAndMergeJoinTheInstrumentToThePartnersEffectOrTheMaster)
{
    const Trio a = trio (1);
    // Cluster 2 has no effect and its instrument starts without an output, which makes the cables
    // added by the two actions easy to tell apart.
    const int bareGenerator = put (15, 2);
    const int bareInstrument = put (2, 2);
    studio.map.connect (bareGenerator, bareInstrument, portNotes, 1.0f);
    const Trio c = trio (3);

    studio.selectedId = bareInstrument;
    studio.clusterAction (clusterLink, 3, false);
    EXPECT_EQ (studio.status, "Clusters linked");
    // findLink gives an index into links, negative when there is no such cable. The check has to
    // stop the test, because the next line uses the result as an index.
    ASSERT_GE (studio.map.findLink (bareInstrument, c.effect, portAudio), 0);
    EXPECT_FLOAT_EQ (studio.map.links[(size_t) studio.map.findLink (bareInstrument, c.effect, portAudio)].amount, 0.19f);

    // A partner without an effect: straight to the master.
    studio.selectedId = a.instrument;
    studio.clusterAction (clusterMerge, 2, false);
    EXPECT_EQ (studio.status, "Clusters merged");
    EXPECT_GE (studio.map.findLink (a.instrument, 0, portAudio), 0);
    // The merged nodes take the number of the selected cluster, 1, and keep their places in the
    // list. Link and merge left one undo entry each.
    EXPECT_EQ (groups(), (std::vector<int> { 1, 1, 1, 1, 1, 3, 3, 3 }));
    EXPECT_EQ (studio.undoStack.size(), 2u);
}

TEST_F (ClustersTest, LinkAndMergeRefuseAPartnerThatIsNoUnlockedOtherCluster)
{
    const Trio a = trio (1);
    trio (2);
    const Trio locked = trio (3);
    studio.map.findNode (locked.effect)->p.locked = true;
    studio.selectedId = a.instrument;

    struct Case { int action, target; const char* status; };
    const Case cases[] = {
        { clusterLink, 1, "Select another unlocked cluster" },  // itself
        { clusterMerge, 3, "Select another unlocked cluster" }, // locked
        { clusterLink, 7, "Select another unlocked cluster" },  // no node carries it
        { clusterMerge, -4, "Select another unlocked cluster" },
    };
    const auto before = studio.map.links.size();
    for (const auto& c : cases)
    {
        // The cases expect the same text, so an old status would let a silent refusal pass.
        studio.status = {};
        studio.clusterAction (c.action, c.target, false);
        EXPECT_EQ (studio.status, c.status) << c.target;
    }
    // A refusal must leave links, groups and undo stack as they were, so partners have to be
    // checked before anything is recorded or changed.
    EXPECT_EQ (studio.map.links.size(), before);
    EXPECT_EQ (groups(), (std::vector<int> { 1, 1, 1, 2, 2, 2, 3, 3, 3 }));
    EXPECT_TRUE (studio.undoStack.empty());

    // A locked current cluster refuses before any partner is looked at.
    studio.selectedId = locked.generator;
    studio.clusterAction (clusterLink, 2, false);
    EXPECT_EQ (studio.status, "Cluster contains locked nodes");

    // Without a target the partner is drawn from the others; alone it has none.
    studio.selectedId = a.instrument;
    studio.clusterAction (clusterMerge, 0, false);
    // The other clusters are 2, unlocked, and 3, locked, and the check accepts either outcome of
    // the draw.
    EXPECT_TRUE (studio.status == "Clusters merged" || studio.status == "Select another unlocked cluster");
    Studio alone;
    alone.map.nodes.push_back (studio.map.nodes.front());
    alone.selectedId = alone.map.nodes.front().p.id;
    alone.clusterAction (clusterLink, 0, false);
    EXPECT_EQ (alone.status, "Select another unlocked cluster");
}

TEST_F (ClustersTest, MoveKeepsPositionAndHonoursTheClusterLimits)
{
    for (int g = 1; g <= 95; ++g)
        put (0, g, g * 10.0f, 0.0f);
    // Index 4 is the node made with g = 5, at x = 50; it is the sole member of its cluster until
    // it moves.
    const int node = studio.map.nodes[4].p.id;
    studio.map.links.push_back ({ node, 0, portAudio, 1.0f });
    studio.selectedId = node;

    studio.clusterAction (clusterMove, 0, false); // the 96th cluster is allowed
    // Numbers 1 to 95 are in use, so the first free one is 96, and 95 % 24 = 23 gives the name
    // Norma 96.
    EXPECT_EQ (studio.map.findNode (node)->p.group, 96);
    EXPECT_EQ (studio.status, "Moved to Norma 96");
    EXPECT_EQ (studio.map.findNode (node)->p.x, 50.0f);
    EXPECT_EQ (studio.map.links.size(), 1u);
    put (0, 5); // cluster 5 lives on without the moved node: 96 clusters now

    struct Case { int target; const char* status; int group; };
    // The rows act on the same node one after another. The first four must leave it in 96. The
    // last names a cluster that exists, so the limit on new clusters does not apply.
    const Case cases[] = {
        { 0, "Maximum of 96 clusters", 96 },
        { 500, "Maximum of 96 clusters", 96 },  // a new number is a new cluster too
        { 10001, "Cluster number out of range", 96 },
        { -1, "Cluster number out of range", 96 },
        { 24, "Moved to Norma", 24 },
    };
    for (const auto& c : cases)
    {
        studio.clusterAction (clusterMove, c.target, false);
        EXPECT_EQ (studio.status, c.status) << c.target;
        EXPECT_EQ (studio.map.findNode (node)->p.group, c.group) << c.target;
    }

    studio.map.findNode (node)->p.locked = true;
    // A locked node is left alone without a message, so the marker text must survive as well as
    // the group.
    studio.status = "kept";
    studio.clusterAction (clusterMove, 1, false);
    EXPECT_EQ (studio.status, "kept");
    EXPECT_EQ (studio.map.findNode (node)->p.group, 24);
}

TEST_F (ClustersTest, AutomaticRemoveNeverTakesAMainVoice)
{
    trio (1, 0); // Synth Pad
    trio (2, 9); // VST3 Instrument
    const Trio pluck = trio (3, 2);
    studio.selectedId = pluck.instrument;
    trio (4, 3);
    // Kinds 0 and 9 count as main voices, kinds 2 and 3 do not. Two runs therefore take clusters 3
    // and 4 in whichever order the draw gives, the selected cluster included.
    for (int i = 0; i < 2; ++i)
        studio.clusterAction (clusterRemove, 0, true);
    EXPECT_EQ (studio.clusterIds(), (std::vector<int> { 1, 2 }));

    // Only main voices left: nothing happens.
    studio.status = "kept";
    studio.clusterAction (clusterRemove, 0, true);
    EXPECT_EQ (studio.clusterIds(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (studio.status, "kept");
}

TEST_F (ClustersTest, NewClusterChecksCapacityAndTakesItsUndoPointBackWhenNothingIsBuilt)
{
    const Trio a = trio (1);
    studio.selectedId = a.instrument;
    studio.pushUndo();
    // Undoing the entry just pushed empties the undo stack and leaves one redo entry. Recording a
    // new undo point would normally cost that entry, so a failed build must put both stacks back.
    studio.undoRedo (false); // one redo entry to keep
    ASSERT_EQ (studio.redoStack.size(), 1u);

    // An Omnisphere map without any patch cannot build the new cluster's instrument.
    studio.map.scene = 5;
    studio.omni.root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvel-no-library");
    const auto nodes = studio.map.nodes.size();
    studio.clusterAction (clusterNew, 0, false);
    EXPECT_EQ (studio.status, "No other matching Omnisphere patches");
    EXPECT_EQ (studio.map.nodes.size(), nodes);
    EXPECT_TRUE (studio.undoStack.empty());
    EXPECT_EQ (studio.redoStack.size(), 1u);

    // With the trio this makes maxNodes - 7 nodes. Seven free places are not enough for a new
    // cluster, and the capacity message comes in place of the missing patch message seen above.
    for (int i = 0; i < maxNodes - 10; ++i)
        put (30, 1);
    studio.clusterAction (clusterNew, 1, false);
    EXPECT_EQ (studio.status, "Graph capacity reached");
}
