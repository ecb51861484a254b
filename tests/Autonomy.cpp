/*
 * Checks the automatic changes that a Studio makes to its map of nodes, cables and clusters. A
 * test builds a map from a scene or node by node, then either sets the song clock and calls
 * autonomyTick, or calls surprise with a numbered move, where 0 lets a die choose. It then
 * compares the map, status line, undo stack and selection with what they were before. Rolls are
 * forced by seeding the Studio's generator just before the call, so nothing may draw from it in
 * between. The last test runs the engine and the autonomy together over an hour of song time.
 */
#include "support/GenerationRig.h"
#include "support/StandinPlugin.h"
#include "support/TempFolder.h"
#include "engine/Sound.h"
#include "libraries/PluginFile.h"
#include <gtest/gtest.h>
#include <cmath>
#include <set>

using namespace korvel;
using namespace korvel::rig;

namespace
{
struct AutonomyTest : ::testing::Test, GenerationRig
{
    // No VST3 folder of the machine takes part.
    TempFolder vst3 { "korvel-autonomy-vst3" };
    // Declared after the folder because it is initialised from it. Members are destroyed in
    // reverse order, so the override ends while the folder still exists.
    Vst3FolderOverride vst3Override { vst3.folder };

    // The engine plays and its clock reads the given song second.
    void playAt (double seconds)
    {
        studio.engine.playing = true;
        studio.engine.publishedSeconds = seconds;
    }

    // The next draw of the Studio's random generator rolls c on the 0 to 99 die.
    void rollNext (int c)
    {
        // Tries seeds in turn until a fresh generator's first draw gives c, then puts that seed
        // into the Studio. The loop has no other exit, so c must lie in 0 to 99. Call it after the
        // map is set up and directly before surprise, as any draw in between would use up the
        // roll.
        for (juce::int64 seed = 1;; ++seed)
            if (juce::Random (seed).nextInt (100) == c)
            {
                studio.random.setSeed (seed);
                return;
            }
    }

    // Appends a node without committing the map, so tests call commit once their nodes and cables
    // are in place. The returned id stays usable after later calls, while a pointer or reference
    // to a node may not, because push_back can move the nodes.
    int addTo (int kind, int cluster, bool mute = false, bool locked = false)
    {
        Node node = studio.newNode (kind);
        node.p.group = cluster;
        // Spreads the nodes along x by the count so far: the first lands at 0, the second at 200,
        // the third at 400.
        node.p.x = 200.0f * (float) studio.map.nodes.size();
        node.p.mute = mute;
        node.p.locked = locked;
        studio.map.nodes.push_back (node);
        return node.p.id;
    }

    // Scene "Ambient Dub" grown by new clusters until the map holds at least n nodes.
    void growTo (size_t n)
    {
        studio.startScene (0, false);
        // A new cluster may bring several nodes, so the map can end above n. The loop ends only if
        // clusterAction keeps adding nodes, so n has to stay within what the Studio still accepts.
        while (studio.map.nodes.size() < n)
            studio.clusterAction (clusterNew, 0, true);
    }
};

// Parameters the autonomy may change, with the patch, by node id.
struct NodeFacts
{
    // Mute, threshold, group and the cables are not recorded here, so a test that cares about
    // those has to check them itself.
    float tone, activity, pan, gain;
    int seed, sleep;
    juce::String patch;
    // Compares the floats exactly, so even the smallest change to a parameter counts as a change.
    bool operator== (const NodeFacts&) const = default;
};

std::map<int, NodeFacts> factsOf (const LiveMap& map)
{
    // Bank, category and display name are joined into one string, so a difference in any of the
    // three shows up as another patch.
    std::map<int, NodeFacts> facts;
    for (const auto& node : map.nodes)
        facts[node.p.id] = { node.p.tone, node.p.activity, node.p.pan, node.p.gain, node.p.seed, node.p.sleep,
                             node.bank + "|" + node.category + "|" + displayName (node) };
    return facts;
}

// Lists the ids that are new or whose facts differ, in ascending order. It walks the map as it is
// now, so a removed node is not reported. An added node does count as changed, which the maker
// effect case relies on.
std::vector<int> changedIds (const std::map<int, NodeFacts>& before, const LiveMap& map)
{
    std::vector<int> ids;
    for (const auto& [id, facts] : factsOf (map))
        if (before.count (id) == 0 || ! (before.at (id) == facts))
            ids.push_back (id);
    return ids;
}

// Every cable joins existing nodes (or the master) on a port the routing rules accept.
::testing::AssertionResult cablesObeyTheRules (const LiveMap& map)
{
    for (const auto& link : map.links)
    {
        // A target of 0 stands for the master, so a null pointer is an error there only when the
        // id is not 0. The check below must come before the kinds are read through these pointers.
        const Node* from = map.findNode (link.from);
        const Node* to = link.to != 0 ? map.findNode (link.to) : nullptr;
        if (from == nullptr || (link.to != 0 && to == nullptr))
            return ::testing::AssertionFailure() << "dangling " << link.from << " > " << link.to;
        // The master has no node and so no kind; -1 takes its place in the routing rules.
        if (! canConnect (from->p.kind, to != nullptr ? to->p.kind : -1, link.port))
            return ::testing::AssertionFailure() << kindNames[from->p.kind] << " > "
                                                 << (to != nullptr ? kindNames[to->p.kind] : "Master") << " on "
                                                 << portNames[link.port];
    }
    return ::testing::AssertionSuccess();
}

// Turns a name from the status line back into a cluster id. 0 means that no cluster has this name,
// which callers must test before using the result.
int clusterNamed (const Studio& studio, const juce::String& name)
{
    for (int cluster : studio.clusterIds())
        if (clusterName (cluster) == name)
            return cluster;
    return 0;
}
}

TEST_F (AutonomyTest, NothingHappensWhileStoppedMorphingEmptyOrNotYetDue)
{
    struct Case { const char* name; bool playing; int morph; bool empty; double seconds; };
    // Each case differs from a tick that is due in one respect. With the next change set for 42,
    // second 500 is well past it and 41.9 falls just short.
    const Case cases[] = {
        { "stopped", false, -1, false, 500.0 },
        { "morphing", true, 0, false, 500.0 },
        { "empty map", true, -1, true, 500.0 },
        { "not yet due", true, -1, false, 41.9 },
    };
    for (const auto& c : cases)
    {
        studio.startScene (0, false);
        if (c.empty)
            studio.clearMap();
        studio.nextAutonomy = 42.0;
        studio.mix.target = c.morph;
        playAt (c.seconds);
        // playAt has just set playing to true, so the flag of the case must be written after it.
        studio.engine.playing = c.playing;
        const auto before = digest (studio.map);
        const auto undo = studio.undoStack.size();
        studio.autonomyTick();
        EXPECT_EQ (digest (studio.map), before) << c.name;
        EXPECT_EQ (studio.undoStack.size(), undo) << c.name;
        // The due time must stay as well: a tick that is held back may not push the next change
        // further away.
        EXPECT_EQ (studio.nextAutonomy, 42.0) << c.name;
        studio.mix.stop();
    }
}

TEST_F (AutonomyTest, ManualAutonomyOnlyMovesTheClockOn)
{
    studio.startScene (0, false);
    studio.map.autonomy = 0;
    const auto before = digest (studio.map);
    const auto undo = studio.undoStack.size();
    const juce::String status = studio.status;
    // With motion at 0.5, for example, the scale is 0.98, so the next change falls 45.08 to 103.88
    // seconds later.
    const double scale = 1.34 - 0.72 * (double) studio.map.motion;
    double song = 42.0;
    for (int i = 0; i < 20; ++i)
    {
        playAt (song);
        studio.autonomyTick();
        // (1.34 - 0.72 x motion) x 46..106 seconds on.
        EXPECT_GE (studio.nextAutonomy, song + scale * 46.0 - 1e-9);
        EXPECT_LE (studio.nextAutonomy, song + scale * 106.0 + 1e-9);
        // Jumps straight to the new due time, so each pass is due again and draws another
        // interval. Twenty passes sample the range, and the 1e-9 above only absorbs rounding.
        song = studio.nextAutonomy;
    }
    EXPECT_EQ (digest (studio.map), before);
    EXPECT_EQ (studio.undoStack.size(), undo);
    EXPECT_EQ (studio.status, status);
}

TEST_F (AutonomyTest, VariationsOnlyChangeOneNodeAndLeaveTheSelection)
{
    studio.startScene (0, false);
    // Level 1 gives variations. Level 0 in the test above just reschedules, and the hour-long test
    // runs at level 2.
    studio.map.autonomy = 1;
    for (int step = 0; step < 12; ++step)
    {
        const auto before = factsOf (studio.map);
        const int selected = studio.selectedId;
        // Sets the clock to exactly the due time, which must already count as due.
        playAt (studio.nextAutonomy);
        studio.autonomyTick();
        const auto changed = changedIds (before, studio.map);
        // Stops the test here on failure, since changed[0] is read next and does not exist when
        // nothing changed.
        ASSERT_EQ (changed.size(), 1u) << step;
        const Node& node = *studio.map.findNode (changed[0]);
        EXPECT_EQ (studio.status, "Variation / " + displayName (node));
        EXPECT_GE (node.p.tone, 0.22f);
        EXPECT_LE (node.p.tone, 0.72f);
        EXPECT_GE (node.p.activity, 0.18f);
        EXPECT_LE (node.p.activity, 0.74f);
        EXPECT_EQ (studio.selectedId, selected);
    }
}

TEST_F (AutonomyTest, OmnisphereSceneAtVariationsOnlyVariesWholeClustersNeverPatches)
{
    test::StandinFolder omnisphere;
    ASSERT_TRUE (omnisphere.ready());
    studio.startScene (5, false);
    ASSERT_EQ (clusterCount (studio.map), 6) << studio.status;
    studio.map.autonomy = 1;
    // The tone range of a varied voice shifts with the palette's colour: at 0.5 the limits checked
    // below are 0.50 and 0.74.
    const float colour = studio.map.palette.colour;
    std::set<int> varied;
    bool bassVaried = false;
    for (int step = 0; step < 12; ++step)
    {
        const auto before = factsOf (studio.map);
        playAt (studio.nextAutonomy);
        studio.autonomyTick();
        ASSERT_TRUE (studio.status.startsWith ("Variation / ")) << studio.status;
        // The text after the prefix must be a cluster's name. If the status named a single node
        // instead, the lookup would normally find nothing and give 0, which the next line rejects.
        const int cluster = clusterNamed (studio, studio.status.fromFirstOccurrenceOf ("Variation / ", false, false));
        ASSERT_NE (cluster, 0) << studio.status;
        varied.insert (cluster);
        const auto after = factsOf (studio.map);
        for (const auto& node : studio.map.nodes)
        {
            // Checked for the varied cluster too: a variation may move its parameters but must
            // keep the patch.
            EXPECT_EQ (after.at (node.p.id).patch, before.at (node.p.id).patch);
            if (node.p.group != cluster)
            {
                // Nodes outside the named cluster must match exactly, so a variation cannot spill
                // over into its neighbours.
                EXPECT_TRUE (after.at (node.p.id) == before.at (node.p.id));
            }
            else if (node.p.kind == 9)
            {
                EXPECT_GE (node.p.tone, 0.28f * colour + 0.36f);
                EXPECT_LE (node.p.tone, 0.28f * colour + 0.60f);
                // Bass voices stay in the middle.
                const bool bass = categoryGroupOf (node.category) == 2;
                // Remembers that a bass voice was checked at least once. Without this the pan rule
                // for basses could pass merely because no bass was ever varied.
                bassVaried = bassVaried || bass;
                EXPECT_TRUE (bass ? node.p.pan == 0.5f : node.p.pan >= 0.24f && node.p.pan <= 0.76f) << node.p.pan;
            }
            else if (isGenerator (node.p.kind))
            {
                EXPECT_TRUE (node.p.activity >= 0.38f && node.p.activity <= 0.90f) << node.p.activity;
            }
        }
    }
    // Twelve steps must reach at least three different clusters, so a choice that sticks to one or
    // two fails.
    EXPECT_GE (varied.size(), 3u);
    EXPECT_TRUE (bassVaried);
}

TEST_F (AutonomyTest, OmnisphereDieRowLoadsAPatchUnderTheVoicesOwnFilters)
{
    test::StandinFolder omnisphere;
    ASSERT_TRUE (omnisphere.ready());
    studio.startScene (5, false);
    const auto before = factsOf (studio.map);
    const int selected = studio.selectedId;
    // Rolled after the scene has started, because building the scene may draw from the same
    // generator.
    rollNext (31);
    studio.surprise (0, true);
    ASSERT_TRUE (studio.status.startsWith ("Omnisphere / ")) << studio.status;
    const auto changed = changedIds (before, studio.map);
    ASSERT_EQ (changed.size(), 1u);
    const Node& voice = *studio.map.findNode (changed[0]);
    // The new patch must come from the category that the voice's own query asks for, not from just
    // any in the library.
    EXPECT_EQ (voice.category, voice.query.categoryFilter);
    // changedIds would also report a mere change of tone or pan, so the patch is compared
    // separately.
    EXPECT_NE (factsOf (studio.map)[voice.p.id].patch, before.at (voice.p.id).patch);
    EXPECT_EQ (studio.selectedId, selected);
}

TEST_F (AutonomyTest, DieRowsFromAMapBelowNinetySixNodesAddAClusterOrTheirOwnChange)
{
    // The maker's effects of the build are installed; only an automatic change may add one.
    test::ScopedEnvironment makers ("KORVEL_VST3_PATH", KORVEL_BINARY_DIR "/vst3");
    struct Case { int c; bool automatic; const char* ending; };
    // The same roll can end differently by caller: 3 and 12 have rows of their own for an
    // automatic change, but fall through to a new cluster when made by hand. 20 adds a cluster
    // either way.
    const Case cases[] = {
        { 3, false, "new cluster" },    // the maker's row asks for an automatic caller
        { 20, true, "new cluster" },
        { 20, false, "new cluster" },
        { 3, true, "maker effect" },
        { 12, true, "activation" },
        { 12, false, "new cluster" },
    };
    for (const auto& c : cases)
    {
        // Starts afresh for each case, so that nodes added by one roll do not bring the next one
        // nearer to the 96 node limit.
        studio.startScene (0, true);
        const int clusters = clusterCount (studio.map);
        const auto before = factsOf (studio.map);
        const int selected = studio.selectedId;
        rollNext (c.c);
        studio.surprise (0, c.automatic);
        const juce::String what = juce::String (c.c) + (c.automatic ? " automatic" : " by hand");
        EXPECT_TRUE (cablesObeyTheRules (studio.map)) << what;

        const juce::String ending = c.ending;
        if (ending == "new cluster")
        {
            EXPECT_TRUE (studio.status.startsWith ("New cluster / ")) << what << ": " << studio.status;
            EXPECT_EQ (clusterCount (studio.map), clusters + 1) << what;
            if (c.automatic)
            {
                // An automatic change must not pull the selection away from the user; nothing is
                // asserted here about a change by hand.
                EXPECT_EQ (studio.selectedId, selected) << what;
            }
        }
        else if (ending == "maker effect")
        {
            const auto added = changedIds (before, studio.map);
            // The added effect is the only entry, which also shows that the recorded facts of the
            // existing nodes stayed as they were.
            ASSERT_EQ (added.size(), 1u) << studio.status;
            const Node& effect = *studio.map.findNode (added[0]);
            // Hides the outer variable of the same name inside this block. The environment set
            // there stays in force until the test ends.
            const auto makers = { makerPluginFile ("Vendril", false), makerPluginFile ("Halvet", false) };
            EXPECT_TRUE (std::any_of (makers.begin(), makers.end(), [&] (const juce::File& file)
                                      { return effect.sound->filePath == file.getFullPathName(); }));
            EXPECT_EQ (effect.p.kind, 13);
            // Inserted after an instrument other than the Sub Bass, whose output it takes over.
            const auto in = std::find_if (studio.map.links.begin(), studio.map.links.end(), [&] (const Link& link)
                                          { return link.to == effect.p.id && link.port == portAudio; });
            // Must hold before the iterator is read: an effect without an audio input would leave
            // it at the end.
            ASSERT_NE (in, studio.map.links.end());
            const int host = studio.map.findNode (in->from)->p.kind;
            EXPECT_TRUE (isInstrument (host) && host != 1) << host;
            EXPECT_EQ (studio.selectedId, selected);
            // The effect joins an existing cluster and does not open one of its own.
            EXPECT_EQ (clusterCount (studio.map), clusters);
        }
        else
        {
            const auto changed = changedIds (before, studio.map);
            ASSERT_EQ (changed.size(), 1u) << studio.status;
            const auto& p = studio.map.findNode (changed[0])->p;
            EXPECT_TRUE (p.kind >= 2 && p.kind <= 7) << p.kind;
            // The status tells which way the change went: sleep 0 reads as awake, any other value
            // as dynamic activation.
            EXPECT_EQ (studio.status, clusterName (p.group) + (p.sleep == 0 ? " / awake" : " / dynamic activation"));
            EXPECT_TRUE (p.sleep == 0 || (p.sleep >= 2 && p.sleep <= 4)) << p.sleep;
            // The row must really change something. A node with sleep 0 has to end at 2, 3 or 4,
            // and one at 3 may end at 0, 2 or 4; 1 is not allowed.
            EXPECT_NE (p.sleep, before.at (changed[0]).sleep);
            // Not part of NodeFacts, so its range is tested directly.
            EXPECT_TRUE (p.threshold >= 0.32f && p.threshold <= 0.62f) << p.threshold;
        }
    }
}

TEST_F (AutonomyTest, AtNinetySixNodesTheDieLinksClustersInsteadOfAddingOne)
{
    // One map serves all the rolls, since linking clusters adds no nodes and the count therefore
    // stays at the limit or above.
    growTo (96);
    // Rows 0 to 26 that would add a cluster; the automatic activation row is a change of its own,
    // and no maker's effect is installed.
    const std::pair<int, bool> rolls[] = { { 3, false }, { 3, true }, { 12, false }, { 20, false }, { 26, true } };
    for (const auto& [c, automatic] : rolls)
    {
        const auto nodes = studio.map.nodes.size();
        const auto clusters = clusterCount (studio.map);
        rollNext (c);
        studio.surprise (0, automatic);
        EXPECT_EQ (studio.status, "Clusters linked") << c;
        // The status alone would not show a cluster that was added as well, so nodes and clusters
        // are counted too.
        EXPECT_EQ (studio.map.nodes.size(), nodes) << c;
        EXPECT_EQ (clusterCount (studio.map), clusters) << c;
    }
}

TEST_F (AutonomyTest, RemovalRowPicksItsClusterAutomaticallyEvenFromAManualCaller)
{
    // "Atlas 80": ten clusters, 80 nodes. Clusters 1, 4 and 5 hold main voices (pad, drums, bass).
    studio.startScene (4, false);
    ASSERT_EQ (clusterCount (studio.map), 10);
    // Puts the selection in cluster 1. The call below is made by hand, so a removal that followed
    // the selection would take this cluster and fail.
    studio.selectedId = studio.findInCluster (1, 2);
    // A single locked node must protect its whole cluster: 2 holds no main voice and would
    // otherwise be open to removal.
    studio.map.findNode (studio.findInCluster (2, 0))->p.locked = true;
    std::set<int> removed;
    for (int round = 0; round < 6; ++round)
    {
        const auto before = studio.clusterIds();
        rollNext (50);
        studio.surprise (0, false);
        const auto after = studio.clusterIds();
        // One cluster goes per round, neither none nor two, so the search below has exactly one to
        // find.
        ASSERT_EQ (after.size() + 1, before.size()) << studio.status;
        int gone = 0;
        for (int cluster : before)
            if (std::find (after.begin(), after.end(), cluster) == after.end())
                gone = cluster;
        EXPECT_EQ (studio.status, clusterName (gone) + " removed");
        EXPECT_TRUE (gone != 1 && gone != 2 && gone != 4 && gone != 5) << gone;
        // The selected node must survive each round, otherwise findNode would have nothing to
        // return here.
        EXPECT_EQ (studio.map.findNode (studio.selectedId)->p.group, 1);
        removed.insert (gone);
        // Leaves the loop once fewer than 5 clusters or 57 nodes remain, so a removal is demanded
        // only from maps at or above both limits.
        if (after.size() < 5 || studio.map.nodes.size() < 57)
            break;
    }
    // Each round removes a different cluster, so this also demands that at least two rounds took
    // place.
    EXPECT_GE (removed.size(), 2u);
}

TEST_F (AutonomyTest, CableThatExistsAlreadyBecomesAVariationOfItsTarget)
{
    // The pluck is the only node free to change, the muted LFO the only source.
    const int pluck = addTo (2, 1);
    const int lfo = addTo (30, 1, true);
    // Timbre and Activity are the two inputs a pluck takes from an LFO, as the next test shows.
    // With both in use, whichever port the move picks already has its cable.
    studio.map.connect (lfo, pluck, portTimbre, 0.4f);
    studio.map.connect (lfo, pluck, portActivity, 0.4f);
    studio.commit ({});
    for (int c : { -1, 60 }) // the cable move itself, and the die's cable row
    {
        const auto links = studio.map.links.size();
        const auto undo = studio.undoStack.size();
        // Set again in each pass, since the pass before left the pluck selected and the last check
        // would then prove nothing.
        studio.selectedId = lfo;
        if (c < 0)
            studio.surprise (2, false);
        else
        {
            rollNext (c);
            studio.surprise (0, false);
        }
        EXPECT_EQ (studio.status, "Variation / FM Pluck") << c;
        EXPECT_EQ (studio.map.links.size(), links);
        // Turning from a cable into a variation must still cost one undo step, not one for each
        // attempt.
        EXPECT_EQ (studio.undoStack.size(), undo + 1);
        EXPECT_EQ (studio.selectedId, pluck); // a change by hand selects what it varied
    }
}

TEST_F (AutonomyTest, CableMoveNeverTriesAPortTheTargetRefuses)
{
    // A Low-pass Filter has no Timbre input; Note Repeat takes no Activity.
    struct Case { int kind; std::set<int> ports; };
    // Each set is both a limit and a demand: no other port may be used, and each one listed must
    // turn up within the 24 seeds.
    const Case cases[] = { { 35, { portCutoff, portActivity } }, { 26, { portTimbre } }, { 2, { portTimbre, portActivity } } };
    for (const auto& c : cases)
    {
        std::set<int> used;
        for (int seed = 1; seed <= 24; ++seed)
        {
            // Begins with no cables for each seed. One left over could turn the move into a
            // variation, as in the test above.
            studio.map.nodes.clear();
            studio.map.links.clear();
            const int target = addTo (c.kind, 1);
            const int lfo = addTo (30, 1, true);
            studio.commit ({});
            // Seeded after the nodes are made and committed, so that the move alone uses these
            // draws.
            studio.random.setSeed (seed);
            studio.surprise (2, true);
            ASSERT_EQ (studio.map.links.size(), 1u) << kindNames[c.kind] << ": " << studio.status;
            const Link& link = studio.map.links[0];
            // The muted LFO may be a source but not a target, so the cable can run in one
            // direction only.
            EXPECT_EQ (std::make_pair (link.from, link.to), std::make_pair (lfo, target));
            EXPECT_TRUE (cablesObeyTheRules (studio.map));
            EXPECT_EQ (studio.status, "Sine LFO > " + kindNames[c.kind] + " / " + portNames[link.port]);
            used.insert (link.port);
        }
        EXPECT_EQ (used, c.ports) << kindNames[c.kind];
    }
}

TEST_F (AutonomyTest, WithoutAFreeNodeThereIsNoCableNorVariation)
{
    // Neither node is free to change: this one is locked and the LFO below is muted.
    addTo (2, 1, false, true);
    addTo (30, 1, true);
    studio.commit ({});
    for (int kind : { 2, 3 })
    {
        const auto before = digest (studio.map);
        // Cleared so that the message must come from this call and not from the previous pass.
        studio.status = {};
        studio.surprise (kind, true);
        EXPECT_EQ (studio.status, "No available nodes");
        EXPECT_EQ (digest (studio.map), before);
        // Neither the commit of the setup nor the refused move may leave an undo step.
        EXPECT_TRUE (studio.undoStack.empty());
    }
}

TEST_F (AutonomyTest, MoodMovesSetMacrosAndVoicesButNeverTouchLockedNodes)
{
    struct Voice { int kind, playback; };
    // Kind 8 appears with playback 0 and 2 because the moves treat the two differently: Quiet, for
    // instance, sets the tone of the first to 0.37 but leaves the gain of the second at 0.5.
    const Voice voices[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 },
                             { 8, 0 }, { 8, 2 }, { 10, 1 }, { 11, 1 }, { 12, 1 }, { 14, 1 }, { 30, 1 } };
    // What a move leaves in a field of an unlocked node: a range, or the start value 0.5.
    using Field = float NodeParams::*;
    struct Expect { int move, kind, playback; Field field; float low, high; };
    // Equal limits demand an exact value and different ones a drawn value. The first row says that
    // Rhythm leaves the gain of kind 4 between 0.53 and 0.63; 0.5 to 0.5 says that the move must
    // not touch that field.
    const Expect expected[] = {
        { 6, 4, 1, &NodeParams::gain, 0.53f, 0.63f }, { 6, 1, 1, &NodeParams::activity, 0.57f, 0.83f },
        { 6, 7, 1, &NodeParams::gain, 0.53f, 0.63f }, { 6, 0, 1, &NodeParams::gain, 0.5f, 0.5f },
        { 7, 6, 1, &NodeParams::gain, 0.07f, 0.07f }, { 7, 0, 1, &NodeParams::gain, 0.72f, 0.72f },
        { 7, 8, 0, &NodeParams::tone, 0.37f, 0.37f }, { 7, 8, 2, &NodeParams::gain, 0.5f, 0.5f },
        { 7, 5, 1, &NodeParams::gain, 0.45f, 0.45f }, { 7, 1, 1, &NodeParams::gain, 0.5f, 0.5f },
        { 8, 3, 1, &NodeParams::pan, 0.72f, 0.72f }, { 8, 2, 1, &NodeParams::pan, 0.28f, 0.28f },
        { 8, 8, 2, &NodeParams::pan, 0.28f, 0.28f }, { 8, 8, 0, &NodeParams::pan, 0.5f, 0.5f },
        { 8, 8, 2, &NodeParams::activity, 0.72f, 0.72f }, { 8, 4, 1, &NodeParams::gain, 0.29f, 0.29f },
        { 9, 14, 1, &NodeParams::tone, 0.16f, 0.31f }, { 9, 30, 1, &NodeParams::tone, 0.16f, 0.31f },
        { 9, 7, 1, &NodeParams::gain, 0.2f, 0.2f }, { 9, 11, 1, &NodeParams::tone, 0.5f, 0.5f },
        { 9, 10, 1, &NodeParams::activity, 0.73f, 0.73f }, { 9, 12, 1, &NodeParams::activity, 0.5f, 0.5f },
    };
    struct Macros { float density, motion, space; };
    // Indexed by move - 6, like the names below, so both must keep the order of moves 6 to 9.
    const Macros macros[] = { { 0.73f, 0.76f, 0.5f }, { 0.22f, 0.38f, 0.85f }, { 0.54f, 0.5f, 0.68f }, { 0.4f, 0.66f, 0.9f } };
    const char* const names[] = { "Rhythm", "Quiet", "Call and response", "Dark" };

    for (int move = 6; move <= 9; ++move)
    {
        studio.map = {};
        studio.undoStack.clear();
        studio.map.density = studio.map.motion = studio.map.space = 0.5f;
        // Makes each voice twice, unlocked in cluster 1 and locked in cluster 2, so one move shows
        // both what it changes and what it must spare.
        for (bool locked : { false, true })
            for (const auto& voice : voices)
            {
                const int id = addTo (voice.kind, locked ? 2 : 1, true, locked);
                // Valid only until the next addTo, which may move the nodes in memory.
                auto& p = studio.map.findNode (id)->p;
                p.playback = voice.playback;
                p.gain = p.tone = p.activity = p.pan = 0.5f;
            }
        studio.commit ({});
        // Keeps just the locked nodes for the comparison. The cables are dropped, so the digests
        // do not depend on them.
        LiveMap lockedBefore = studio.map;
        std::erase_if (lockedBefore.nodes, [] (const Node& node) { return ! node.p.locked; });
        lockedBefore.links.clear();

        playAt (300.0);
        studio.surprise (move, false);
        EXPECT_EQ (studio.status, names[move - 6]);
        EXPECT_EQ (studio.undoStack.size(), 1u);
        // A mood move puts the next automatic change 60 seconds after the current song time: 300 +
        // 60.
        EXPECT_EQ (studio.nextAutonomy, 360.0);
        const Macros& m = macros[move - 6];
        EXPECT_EQ (std::make_tuple (studio.map.density, studio.map.motion, studio.map.space),
                   std::make_tuple (m.density, m.motion, m.space)) << names[move - 6];

        LiveMap lockedAfter = studio.map;
        std::erase_if (lockedAfter.nodes, [] (const Node& node) { return ! node.p.locked; });
        lockedAfter.links.clear();
        // The move is meant to change the macros. Putting the old values back leaves only the
        // locked nodes to make the digests differ.
        lockedAfter.density = lockedBefore.density;
        lockedAfter.motion = lockedBefore.motion;
        lockedAfter.space = lockedBefore.space;
        EXPECT_EQ (digest (lockedAfter), digest (lockedBefore)) << names[move - 6];

        for (const auto& e : expected)
        {
            if (e.move != move)
                continue;
            // Matching by kind alone would confuse the two voices of kind 8, and without the lock
            // test a locked copy could be taken.
            const auto node = std::find_if (studio.map.nodes.begin(), studio.map.nodes.end(), [&] (const Node& n)
                                            { return ! n.p.locked && n.p.kind == e.kind && n.p.playback == e.playback; });
            ASSERT_NE (node, studio.map.nodes.end());
            const float value = node->p.*e.field;
            EXPECT_TRUE (value >= e.low && value <= e.high)
                << names[move - 6] << ": " << kindNames[e.kind] << " " << e.playback << " = " << value;
            // A voice the move raises is unmuted as well.
            if (e.low > 0.5f && (e.field == &NodeParams::gain || e.field == &NodeParams::pan))
            {
                // The voices all start muted, so this passes only if the move cleared the flag. A
                // pan of 0.72 counts as raised, while rows with pan 0.28 or an activity do not
                // come here.
                EXPECT_FALSE (node->p.mute) << names[move - 6] << ": " << kindNames[e.kind];
            }
        }
    }
}

TEST (AutonomyRotation, SlotCountsFromTheWindowStartAndWraps)
{
    Studio studio;
    // Before any clusters are listed there is no slot to give, and the count of zero must not be
    // divided by.
    EXPECT_EQ (studio.rotationSlot (1), -1);
    studio.rotationClusters = { 2, 5, 9, 14 };
    struct Case { int counter, cluster, slot; };
    // The window starts at the counter modulo the four clusters. Counter 5 starts at index 1, so
    // cluster 5 has slot 0 and cluster 2 wraps round to slot 3. Ids that are not listed give -1,
    // whether below, between or above the others.
    const Case cases[] = {
        { 0, 2, 0 }, { 0, 14, 3 }, { 5, 5, 0 }, { 5, 9, 1 }, { 5, 14, 2 }, { 5, 2, 3 }, { 7, 14, 0 }, { 7, 2, 1 },
        { 5, 7, -1 }, { 5, 1, -1 }, { 5, 15, -1 },
    };
    for (const auto& c : cases)
    {
        studio.rotationCounter = c.counter;
        EXPECT_EQ (studio.rotationSlot (c.cluster), c.slot) << c.counter << " " << c.cluster;
    }
}

// An hour of song time at full autonomy, with the maker's plug-ins installed. Each second of
// song a short slice is rendered and the clock skips the rest of that second as if it had
// played, so the autonomy sees the hour while the test renders about a minute of audio.
TEST_F (AutonomyTest, AnHourOfFullAutonomyStaysPlayableWithinCapacityAndTheRules)
{
    test::ScopedEnvironment makers ("KORVEL_VST3_PATH", KORVEL_BINARY_DIR "/vst3");
    // A fixed seed makes the random choices of the hour repeatable.
    studio.random.setSeed (583133);
    studio.startScene (3, true);
    ASSERT_EQ (studio.map.autonomy, 2);
    auto& engine = studio.engine;
    engine.playing = true;

    // 1024 of 48000 samples per second of song, over 3600 seconds, come to about 77 seconds of
    // rendered audio.
    constexpr int slice = 1024, block = 512;
    juce::AudioBuffer<float> buffer (2, block);
    int dueChecks = 0;
    // A changed due time is the sign that a tick was due and acted, so the costly map checks run
    // only then.
    double nextDue = studio.nextAutonomy;
    for (int second = 0; second < 3600; ++second)
    {
        for (int done = 0; done < slice; done += block)
        {
            engine.render (buffer.getArrayOfWritePointers(), 2, block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "second " << second;
        }
        {
            // The clock belongs to the engine and render uses it too, so it is moved on under the
            // engine's lock.
            const juce::ScopedLock sl (engine.lock);
            // The slice has already advanced the clock by 1024 / 48000, so the remaining 46976 /
            // 48000, about 0.979 seconds, completes one second. Beats and phase must advance by
            // the same stretch, or they would drift from the seconds.
            const double rest = (48000 - slice) / 48000.0;
            engine.arc.seconds += rest;
            engine.arc.beats += engine.map.bpm * rest / 60.0;
            engine.arc.phase += (engine.map.motion * 0.81 + 0.52) * rest;
            // The autonomy reads the published time, so the skipped part has to be published
            // before the tick.
            engine.publishedSeconds = engine.arc.seconds;
        }

        studio.autonomyTick();
        if (studio.nextAutonomy != nextDue)
        {
            nextDue = studio.nextAutonomy;
            ++dueChecks;
            ASSERT_NE (studio.status, "Incompatible ports") << "second " << second;
            ASSERT_LE (studio.map.nodes.size(), (size_t) maxNodes);
            ASSERT_LE (studio.map.links.size(), (size_t) maxLinks);
            ASSERT_LE (clusterCount (studio.map), maxClusters);
            ASSERT_TRUE (cablesObeyTheRules (studio.map)) << "second " << second << ": " << studio.status;
        }
    }
    // Confirms that slice and skip add up to one second per pass, with room for the rounding of
    // 3600 sums.
    EXPECT_NEAR (engine.publishedSeconds.load(), 3600.0, 1e-6);
    // Forty due ticks in an hour mean at most 90 seconds between them on average, so an autonomy
    // that stalls fails here.
    EXPECT_GE (dueChecks, 40);
}
