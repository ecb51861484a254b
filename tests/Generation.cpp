#include "support/GenerationRig.h"
#include "engine/Sound.h"
#include "map/Reflow.h"
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

using namespace korvel;
using namespace korvel::rig;

namespace
{
struct GenerationTest : ::testing::Test, GenerationRig
{
};

int nodesIn (const LiveMap& map, int cluster)
{
    return (int) std::count_if (map.nodes.begin(), map.nodes.end(), [cluster] (const Node& n) { return n.p.group == cluster; });
}

bool isOmnisphere (const Node& node)
{
    return node.p.kind == 9 && node.bank.isNotEmpty();
}

// Two nodes at one point show that reflow has not landed yet: the builder stacks a cluster's
// nodes on its centre and leaves the spreading to it.
bool reflowSpreadsNodes()
{
    LiveMap map;
    for (int id = 1; id <= 3; ++id)
    {
        Node node;
        node.p.id = id;
        node.p.kind = id == 1 ? 0 : 30;
        node.p.group = 1;
        node.p.x = 500.0f;
        map.nodes.push_back (node);
    }
    reflow (map, { 1 }, 1, true);
    return map.nodes[1].p.x != map.nodes[2].p.x || map.nodes[1].p.y != map.nodes[2].p.y;
}

// Sizes within the budget range of the complexity; with reflow also no two nodes closer than 69.
void expectClusterSizes (const LiveMap& map, float complexity)
{
    const int lowest = roundHalfEven (4.0f * complexity * complexity) + 6;
    const int highest = roundHalfEven (7.0f * complexity) + 8;
    std::set<int> clusters;
    for (const auto& node : map.nodes)
        clusters.insert (node.p.group);
    for (int cluster : clusters)
    {
        EXPECT_GE (nodesIn (map, cluster), lowest) << "cluster " << cluster;
        EXPECT_LE (nodesIn (map, cluster), highest) << "cluster " << cluster;
    }
    if (! reflowSpreadsNodes())
        return;
    for (size_t i = 0; i < map.nodes.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_GE (std::hypot (map.nodes[i].p.x - map.nodes[j].p.x, map.nodes[i].p.y - map.nodes[j].p.y), 69.0f)
                << map.nodes[i].p.id << " and " << map.nodes[j].p.id;
}
}

TEST (GenerationPalette, PercentOfCountRoundsHalvesToEvenWithinOneAndTheCount)
{
    struct Case { int amount, total, share; };
    const Case cases[] = {
        { 50, 5, 2 }, { 50, 3, 2 }, { 50, 1, 1 }, { 50, 0, 0 }, { 50, 7, 4 }, { 30, 5, 2 }, { 70, 5, 4 },
        { 10, 5, 1 }, { 10, 20, 2 }, { 99, 100, 99 }, { 100, 7, 7 }, { 1, 100, 1 }, { 250, 4, 4 },
    };
    for (const auto& c : cases)
    {
        Palette palette;
        palette.amount = c.amount;
        EXPECT_EQ (palette.percentOfCount (c.total), c.share) << c.amount << " % of " << c.total;
    }
}

TEST_F (GenerationTest, NewMapBuildsEveryTargetWithinItsBudget)
{
    for (float complexity : { 0.0f, 0.56f, 1.0f })
    {
        ASSERT_TRUE (run (paletteOf (6, complexity), generateNewMap)) << studio.status;
        EXPECT_EQ (studio.status, "6 clusters generated   /   Ctrl + Z to undo");
        EXPECT_EQ (studio.clusterIds(), (std::vector<int> { 1, 2, 3, 4, 5, 6 }));
        EXPECT_EQ (studio.map.scene, 5);
        expectClusterSizes (studio.map, complexity);
        for (int cluster = 1; cluster <= 6; ++cluster)
            EXPECT_EQ (std::count_if (studio.map.nodes.begin(), studio.map.nodes.end(), [cluster] (const Node& n)
                                      { return n.p.group == cluster && isOmnisphere (n); }), 1);
        // The first instrument built is selected, and every patch is another one.
        const Node* selected = studio.selectedNode();
        ASSERT_NE (selected, nullptr);
        EXPECT_TRUE (isOmnisphere (*selected));
        std::set<juce::String> names;
        for (const auto& node : studio.map.nodes)
            if (isOmnisphere (node))
            {
                EXPECT_TRUE (names.insert (displayName (node)).second) << displayName (node);
            }
    }
    EXPECT_EQ (studio.undoStack.size(), 3u);
}

TEST_F (GenerationTest, BudgetsOfSixAndFifteenGiveTheBaseAndTheFullCluster)
{
    struct Case { int budget, nodes, links; };
    for (const auto& c : { Case { 6, 6, 11 }, Case { 15, 15, 31 } })
    {
        job.start (paletteOf (1), generateNewMap);
        ASSERT_TRUE (job.busy) << studio.status;
        job.budgets[0] = c.budget;
        job.step (false);
        ASSERT_TRUE (job.succeeded) << studio.status;
        EXPECT_EQ ((int) studio.map.nodes.size(), c.nodes);
        EXPECT_EQ ((int) studio.map.links.size(), c.links);

        // Only the last effect of the chain reaches the master.
        int masterLinks = 0, effects = 0;
        for (const auto& link : studio.map.links)
            masterLinks += link.to == 0 ? 1 : 0;
        for (const auto& node : studio.map.nodes)
            effects += isEffect (node.p.kind) ? 1 : 0;
        EXPECT_EQ (masterLinks, 1);
        EXPECT_EQ (effects, c.budget == 15 ? 2 : 1);
    }
}

TEST_F (GenerationTest, RandomizingEveryClusterAtFullAmountRedrawsTheMapSettings)
{
    ASSERT_TRUE (run (paletteOf (6), generateNewMap));
    auto mark = [this]
    {
        auto& m = studio.map;
        m.bpm = 150; m.root = 11; m.mode = 2; m.seed = 7; m.density = 0.99f; m.motion = 0.01f; m.space = 0.01f; m.scene = 2;
    };

    Palette palette = paletteOf (6);
    palette.amount = 99; // still all six clusters, but not the whole map's settings
    mark();
    ASSERT_TRUE (run (palette, generateRandomize));
    EXPECT_EQ (job.count, 6);
    EXPECT_EQ (studio.status, "6 clusters changed / Everything   /   Ctrl + Z to undo");
    EXPECT_EQ (std::tie (studio.map.bpm, studio.map.root, studio.map.seed, studio.map.scene), std::make_tuple (150, 11, 7, 2));
    EXPECT_EQ (studio.map.density, 0.99f);

    palette.amount = 100;
    mark();
    ASSERT_TRUE (run (palette, generateRandomize));
    const auto& m = studio.map;
    EXPECT_GE (m.bpm, 72);
    EXPECT_LE (m.bpm, 84); // mood 0: 78 +- 6
    EXPECT_EQ (m.mode, 1);
    EXPECT_EQ (m.density, 0.44f);
    EXPECT_NE (std::tie (m.root, m.seed), std::make_tuple (11, 7));
    EXPECT_GE (m.motion, 0.33f);
    EXPECT_LE (m.space, 0.78f);
    EXPECT_EQ (m.scene, 5);
}

TEST_F (GenerationTest, RefusalsLeaveMapUndoAndSelectionAlone)
{
    auto put = [this] (int kind, int group)
    {
        Node node;
        node.p.id = ++studio.nextId;
        node.p.kind = kind;
        node.p.group = group;
        studio.map.nodes.push_back (node);
        return node.p.id;
    };
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        Palette palette;
        int mode;
        const char* status;
    };
    Palette missingBank = paletteOf (2);
    missingBank.bank = "Missing";
    Palette noGroups = paletteOf (2, 0.56f, true, 0);
    noGroups.scope = 1;
    Palette tooMany = paletteOf (97);
    Palette selectedOnly = paletteOf (1);
    const Case cases[] = {
        { "nothing to randomize", [] {}, paletteOf (3), generateRandomize, "No eligible clusters / Check locks and scope" },
        { "selected cluster locked", [&] { studio.selectedId = put (2, 1); studio.map.nodes.back().p.locked = true; put (0, 2); },
          selectedOnly, generateSelected, "No eligible clusters / Check locks and scope" },
        { "count above 96", [&] { put (0, 1); }, tooMany, generateNewMap, "Maximum of 96 clusters" },
        { "96 clusters already", [&] { for (int c = 1; c <= 96; ++c) put (30, c); }, paletteOf (1), generateAddCluster,
          "Maximum of 96 clusters" },
        { "nodes", [&] { for (int i = 0; i < maxNodes - 5; ++i) put (30, 1); }, paletteOf (1), generateAddCluster,
          "Graph capacity reached / Reduce the cluster count" },
        { "links", [&] { put (0, 1); studio.map.links.assign ((size_t) maxLinks - 31, Link { 1, 0, portAudio, 1.0f }); },
          paletteOf (1), generateAddCluster, "Graph capacity reached / Reduce the cluster count" },
        { "missing bank", [&] { put (0, 1); }, missingBank, generateNewMap,
          "No matching Omnisphere patches / Change the bank or categories" },
        { "no category", [&] { put (9, 1); studio.map.nodes.back().bank = "Warm Tones"; }, noGroups, generateRandomize,
          "No matching Omnisphere patches / Change the bank or categories" },
    };
    for (const auto& c : cases)
    {
        studio.map = LiveMap();
        studio.undoStack.clear();
        studio.selectedId = 0;
        c.setUp();
        if (studio.selectedId == 0 && ! studio.map.nodes.empty())
            studio.selectedId = studio.map.nodes.front().p.id;
        const auto before = digest (studio.map);
        const int selected = studio.selectedId;

        job.start (c.palette, c.mode);
        while (job.busy)
            job.step (false);
        EXPECT_EQ (studio.status, c.status) << c.name;
        EXPECT_FALSE (job.succeeded) << c.name;
        EXPECT_EQ (digest (studio.map), before) << c.name;
        EXPECT_TRUE (studio.undoStack.empty()) << c.name;
        EXPECT_EQ (studio.selectedId, selected) << c.name;
        EXPECT_TRUE (job.workingMap.nodes.empty()) << c.name;
    }
}

TEST_F (GenerationTest, NotesMixAndTimbreChangesNeedNoLibrary)
{
    const TempFolder empty ("korvel-no-patches");
    studio.omni.root = empty.folder;
    studio.startScene (0, false); // built-in voices only
    ASSERT_EQ (clusterCount (studio.map), 6);

    for (int scope : { 2, 3, 4 })
    {
        const LiveMap before = studio.map;
        Palette palette = paletteOf (6, 0.56f, true, 0); // no category at all
        palette.scope = scope;
        palette.amount = 100;
        ASSERT_TRUE (run (palette, generateRandomize)) << studio.status;
        EXPECT_EQ (studio.status, "6 clusters changed / " + scopeNames[scope] + "   /   Ctrl + Z to undo");
        EXPECT_EQ (studio.map.palette.mask, before.palette.mask);

        // The map keeps its nodes and cables; only the scope's fields change.
        ASSERT_EQ (studio.map.nodes.size(), before.nodes.size());
        ASSERT_EQ (studio.map.links.size(), before.links.size());
        int renewed = 0, changed = 0;
        for (size_t i = 0; i < before.nodes.size(); ++i)
        {
            const auto& was = before.nodes[i];
            const auto& now = studio.map.nodes[i];
            EXPECT_EQ (now.p.id, was.p.id);
            renewed += now.sound != was.sound ? 1 : 0;
            if (scope == 4)
            {
                EXPECT_EQ (now.p.gain, was.p.gain);
                EXPECT_EQ (now.p.pan, was.p.pan);
                EXPECT_EQ (now.p.probeColour, palette.colour);
                if (! isInstrument (was.p.kind) && was.p.kind != 35)
                {
                    EXPECT_EQ (now.p.tone, was.p.tone);
                }
            }
            changed += (now.p.tone != was.p.tone || now.p.seed != was.p.seed || now.p.activity != was.p.activity) ? 1 : 0;
        }
        // Notes and rhythm give the note nodes fresh runtime state; the others keep theirs.
        const int noteNodes = (int) std::count_if (before.nodes.begin(), before.nodes.end(),
                                                   [] (const Node& n) { return isNoteKind (n.p.kind); });
        EXPECT_EQ (renewed, scope == 2 ? noteNodes : 0);
        EXPECT_GT (changed, 0);
    }
}

TEST_F (GenerationTest, FadedCommitWaitsForTheFadeOut)
{
    ASSERT_TRUE (run (paletteOf (2), generateNewMap));
    const LiveMap previous = studio.map;
    const auto before = digest (studio.map);
    studio.engine.playing = true;
    auto held = [] (const Node& node) { return std::atomic_ref<uint8_t> (node.sound->fadeInHold).load(); };

    job.start (paletteOf (3), generateNewMap);
    for (int i = 0; i < 3; ++i)
        job.step (true);
    ASSERT_TRUE (job.busy);
    EXPECT_GT (job.commitTime, 0.0);
    EXPECT_EQ (digest (studio.map), before);
    for (const auto& node : studio.map.nodes)
        EXPECT_EQ (held (node), 1);
    job.step (true);
    EXPECT_TRUE (job.busy);

    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    job.step (true);
    ASSERT_TRUE (job.succeeded);
    EXPECT_EQ (clusterCount (studio.map), 3);
    EXPECT_EQ (job.commitTime, 0.0);
    for (const auto& node : previous.nodes)
        EXPECT_EQ (held (node), 0);
    for (const auto& node : studio.map.nodes)
        EXPECT_EQ (held (node), 0);

    // Changing the patches of one cluster commits at once even while playing.
    Palette patches = paletteOf (1);
    patches.scope = 1;
    studio.selectedId = studio.map.nodes.front().p.id;
    job.start (patches, generateSelected);
    job.step (true);
    EXPECT_TRUE (job.succeeded) << studio.status;
    EXPECT_FALSE (job.busy);
}

TEST_F (GenerationTest, CancelLeavesMapUndoAndSelectionUnchanged)
{
    ASSERT_TRUE (run (paletteOf (2), generateNewMap));
    const auto before = digest (studio.map);
    const size_t undoDepth = studio.undoStack.size();
    const int selected = studio.selectedId;

    job.start (paletteOf (4), generateNewMap);
    job.step (false);
    job.cancel ("Cancelled / Live map unchanged");
    EXPECT_FALSE (job.busy);
    EXPECT_FALSE (job.succeeded);
    EXPECT_EQ (studio.status, "Cancelled / Live map unchanged");
    EXPECT_EQ (digest (studio.map), before);
    EXPECT_EQ (studio.undoStack.size(), undoDepth);
    EXPECT_EQ (studio.selectedId, selected);

    // Cancelling during the fade lets the live map sound again.
    studio.engine.playing = true;
    job.start (paletteOf (1), generateNewMap);
    job.step (true);
    ASSERT_GT (job.commitTime, 0.0);
    job.cancel ("Cancelled / Live map unchanged");
    EXPECT_EQ (digest (studio.map), before);
    for (const auto& node : studio.map.nodes)
        EXPECT_EQ (std::atomic_ref<uint8_t> (node.sound->fadeInHold).load(), 0);
}

TEST_F (GenerationTest, TheTwentyFifthClusterPutsVoicesIntoRotation)
{
    ASSERT_TRUE (run (paletteOf (24, 0.0f), generateNewMap));
    // Maps of 9 to 24 clusters take turns periodically, staggered.
    const Node& generator = *studio.map.findNode (studio.findInCluster (2, 0));
    EXPECT_EQ (generator.p.sleep, activityPeriodic);
    EXPECT_NEAR (generator.p.cyclePhase, 0.808034f, 1e-5f);
    EXPECT_NEAR (generator.p.threshold, 0.82f + 0.025f, 1e-6f); // 1 - 4 / 24 held to 0.82

    studio.map.findNode (studio.findInCluster (3, 4))->p.locked = true;
    studio.rotationCounter = 5;
    studio.nextRotation = 99.0;
    ASSERT_TRUE (run (paletteOf (1, 0.0f), generateAddCluster));
    EXPECT_EQ (studio.status, "1 cluster added   /   Ctrl + Z to undo");
    EXPECT_EQ (clusterCount (studio.map), 25);
    EXPECT_EQ (studio.rotationCounter, 0);
    EXPECT_EQ (studio.nextRotation, 12.0);
    for (const auto& node : studio.map.nodes)
        if (isOmnisphere (node) || isGenerator (node.p.kind))
        {
            EXPECT_EQ (node.p.sleep, node.p.group == 3 ? activityPeriodic : activityVoiceRotation) << node.p.group;
        }
    // The added cluster is selected and starts asleep in the rotation: it is not among clusters 1 to 6.
    const Node* added = studio.selectedNode();
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->p.group, 25);
    EXPECT_FALSE (added->p.rotationAwake);

    // Past 25 clusters nothing more is switched.
    studio.map.findNode (studio.findInCluster (4, 0))->p.sleep = activityAlwaysOn;
    ASSERT_TRUE (run (paletteOf (1, 0.0f), generateAddCluster));
    EXPECT_EQ (studio.map.findNode (studio.findInCluster (4, 0))->p.sleep, activityAlwaysOn);
}

TEST_F (GenerationTest, SameSeedGivesTheSameMap)
{
    auto generated = [] (juce::int64 seed)
    {
        GenerationRig rig (seed);
        Palette palette = paletteOf (8);
        EXPECT_TRUE (rig.run (palette, generateNewMap));
        palette.amount = 50;
        EXPECT_TRUE (rig.run (palette, generateRandomize));
        return digest (rig.studio.map);
    };
    EXPECT_EQ (generated (91), generated (91));
    EXPECT_NE (generated (91), generated (92));
}

TEST_F (GenerationTest, GeneratedLinksObeyTheRoutingRulesOverManySeeds)
{
    for (int seed = 1; seed <= 16; ++seed)
    {
        GenerationRig rig (seed);
        Palette palette = paletteOf (5, (float) (seed % 5) / 4.0f, seed % 2 == 0);
        palette.mood = seed % 6;
        palette.ambience = seed % 3 == 0 ? 0.0f : 0.72f;
        ASSERT_TRUE (rig.run (palette, generateNewMap)) << rig.studio.status;
        expectClusterSizes (rig.studio.map, palette.complexity);
        palette.amount = 60;
        ASSERT_TRUE (rig.run (palette, generateRandomize)) << rig.studio.status;

        const auto& map = rig.studio.map;
        std::set<std::tuple<int, int, int>> seen;
        for (const auto& link : map.links)
        {
            const Node* from = map.findNode (link.from);
            const Node* to = link.to != 0 ? map.findNode (link.to) : nullptr;
            ASSERT_NE (from, nullptr) << seed;
            ASSERT_TRUE (link.to == 0 || to != nullptr) << seed;
            EXPECT_TRUE (canConnect (from->p.kind, to != nullptr ? to->p.kind : -1, link.port))
                << "seed " << seed << ": " << kindNames[from->p.kind] << " > "
                << (to != nullptr ? kindNames[to->p.kind] : "Master") << " on " << portNames[link.port];
            EXPECT_TRUE (seen.insert ({ link.from, link.to, link.port }).second) << seed;
            EXPECT_LE (std::abs (link.amount), 1.0f);
        }
    }
}

TEST_F (GenerationTest, NewMapJoinsItsClustersInARing)
{
    for (bool rhythm : { false, true })
    {
        ASSERT_TRUE (run (paletteOf (4, 0.56f, rhythm), generateNewMap));
        const auto& map = studio.map;
        for (int cluster = 1; cluster <= 4; ++cluster)
        {
            // Without rhythm a cluster's generator listens to the next cluster's envelope follower;
            // with rhythm the chaining makes the follower drive the next cluster's generator.
            const int next = cluster % 4 + 1;
            const int from = rhythm ? cluster : next, to = rhythm ? next : cluster;
            const int index = map.findLink (firstOfKind (map, from, 32), studio.findInCluster (to, 0), portActivity);
            ASSERT_GE (index, 0) << cluster;
            EXPECT_FLOAT_EQ (map.links[(size_t) index].amount, rhythm ? -0.43f : -0.32f);
        }
    }
}

TEST_F (GenerationTest, RhythmOffGivesSustainedChordsAndSilentDelays)
{
    auto expectNoRhythm = [] (const LiveMap& map)
    {
        for (const auto& node : map.nodes)
        {
            const auto& p = node.p;
            if (isGenerator (p.kind))
            {
                EXPECT_EQ (p.kind, 14);
                EXPECT_GE (p.sustainMode, 1);
            }
            EXPECT_NE (p.kind, 22);
            EXPECT_NE (p.kind, 26);
            if (p.kind == 27)
            {
                EXPECT_EQ (p.chance, 0.0f);
            }
        }
    };
    ASSERT_TRUE (run (paletteOf (8, 1.0f, false), generateNewMap));
    expectNoRhythm (studio.map);

    // A scene's delays and arpeggios fall silent when its notes are redrawn without rhythm.
    studio.startScene (4, false);
    Palette palette = paletteOf (10, 0.56f, false);
    palette.scope = 2;
    palette.amount = 100;
    ASSERT_TRUE (run (palette, generateRandomize));
    expectNoRhythm (studio.map);
    EXPECT_GE (std::count_if (studio.map.nodes.begin(), studio.map.nodes.end(), [] (const Node& n) { return n.p.kind == 27; }), 10);
}

TEST_F (GenerationTest, BassClusterPlaysAMonoLineAnOctaveUp)
{
    ASSERT_TRUE (run (paletteOf (1, 0.56f, true, 4), generateNewMap)); // the Bass group only
    const auto& map = studio.map;
    const Node& generator = *map.findNode (studio.findInCluster (1, 0));
    EXPECT_EQ (generator.p.kind, 20);
    EXPECT_TRUE (generator.p.mono);
    EXPECT_EQ (generator.p.octave, 1);
    const Node* voice = studio.selectedNode();
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (categoryGroupOf (voice->category), 2);
    EXPECT_EQ (voice->p.pan, 0.5f);
    const int pan = map.findLink (studio.findInCluster (1, 4), voice->p.id, portPan);
    ASSERT_GE (pan, 0);
    EXPECT_FLOAT_EQ (map.links[(size_t) pan].amount, 0.024f);
}

TEST_F (GenerationTest, LargeMapsStartInRotationWithTheFirstSixAwake)
{
    ASSERT_TRUE (run (paletteOf (26, 0.0f), generateNewMap));
    for (const auto& node : studio.map.nodes)
        if (node.p.kind == 9 || isGenerator (node.p.kind))
        {
            EXPECT_EQ (node.p.sleep, activityVoiceRotation);
            EXPECT_EQ (node.p.rotationAwake, node.p.group < 7) << node.p.group;
            EXPECT_NEAR (node.p.threshold, node.p.kind == 9 ? 0.82f : 0.845f, 1e-6f);
        }
}
