/*
 * Checks how Studio takes edits back and restores them, and how it moves between stored mixes. An
 * edit runs pushUndo, change, commit: the old map is saved first, then the new one reaches the
 * engine and revision counts up. The fixture commits a small map so that studio.map and the
 * engine's map start out equal. The mix tests capture levels into MixSnapshot rows and blend them
 * back, pairing rows with nodes by place and id, and HistoryMorph drives such a blend by song beat
 * through mix.step. A running morph ends on an edit, an undo or a change of sound nodes, seen as
 * mix.target -1.
 */
#include "map/Studio.h"
#include "engine/Sound.h"
#include "support/FakePlugin.h"
#include <gtest/gtest.h>
#include <cmath>
#include <set>

using namespace korvel;

namespace
{
// A small map of every class: generator, two instruments, an effect.
struct HistoryTest : ::testing::Test
{
    Studio studio;
    int chords = 0, pad = 0, pluck = 0, reverb = 0;

    HistoryTest()
    {
        // A fixed seed makes what the studio draws from random the same in each run.
        studio.random.setSeed (3);
        for (int kind : { 14, 0, 2, 11 })
        {
            Node node = studio.newNode (kind);
            node.p.group = 1;
            studio.map.nodes.push_back (node);
        }
        // Ids follow the order of creation above, starting at 1; id 0 is the master that the
        // reverb feeds.
        chords = 1; pad = 2; pluck = 3; reverb = 4;
        studio.map.connect (chords, pad, portNotes, 1.0f);
        studio.map.connect (pad, reverb, portAudio, 1.0f);
        studio.map.connect (reverb, 0, portAudio, 1.0f);
        // No pushUndo came before this commit, so the tests start with an empty undo stack.
        studio.commit ({});
    }

    // One undoable edit: a new volume.
    void edit (int step)
    {
        // The push must come before the change: the entry has to hold the old volume, or an undo
        // would bring back the new one.
        studio.pushUndo();
        studio.map.volume = (float) step / 100.0f;
        studio.commit ("edit");
    }

    // The id must exist, as the result is used unchecked. The reference points into the node list,
    // so don't keep it across an insertion.
    NodeParams& params (int id) { return studio.map.findNode (id)->p; }
};

// Circular distance on the azimuth circle.
float turn (float a, float b)
{
    // The remainder lies between -0.5 and 0.5, so its size is the shorter way round: 0.9 and 0.1
    // differ by 0.2, not 0.8.
    return std::abs (std::remainder (a - b, 1.0f));
}
}

// Each entry holds the volume before its edit. Of the 20 entries the oldest four drop out, so the
// oldest one left was pushed before edit 5 and holds the 0.04 set by edit 4.
TEST_F (HistoryTest, UndoKeepsSixteenStepsAndRedoIsClearedByAnEdit)
{
    for (int i = 1; i <= 20; ++i)
        edit (i);
    EXPECT_EQ (studio.undoStack.size(), 16u);
    for (int i = 0; i < 16; ++i)
        studio.undoRedo (false);
    EXPECT_FLOAT_EQ (studio.map.volume, 0.04f);
    EXPECT_EQ (studio.status, "Change undone");
    studio.status = "after the last";
    studio.undoRedo (false); // the 17th does nothing
    EXPECT_FLOAT_EQ (studio.map.volume, 0.04f);
    EXPECT_EQ (studio.status, "after the last");

    studio.undoRedo (true);
    EXPECT_FLOAT_EQ (studio.map.volume, 0.05f);
    EXPECT_EQ (studio.status, "Change restored");
    // A restored map must reach the engine too, or the sound would stay with the undone state.
    EXPECT_EQ (studio.engine.map.volume, studio.map.volume);
    edit (77);
    EXPECT_TRUE (studio.redoStack.empty());
    // With the redo stack emptied by the edit this does nothing, so the 0.77 stays.
    studio.undoRedo (true);
    EXPECT_FLOAT_EQ (studio.map.volume, 0.77f);
}

// A gesture of many changes is one undo point and one commit; a scope that changed nothing
// leaves everything alone; one given up leaves the history as it was, redo included.
TEST_F (HistoryTest, EditScopeMakesOneUndoPointAndOneCommitPerGesture)
{
    edit (10);
    studio.undoRedo (false); // one redo entry
    const auto undoBefore = studio.undoStack.size();
    const auto revision = studio.revision;
    const float volume = studio.map.volume;
    {
        // The scope never calls change(), so its end must neither push, commit nor clear the redo
        // entry.
        EditScope idle (studio, "nothing");
    }
    EXPECT_EQ (studio.revision, revision);
    EXPECT_EQ (studio.undoStack.size(), undoBefore);
    EXPECT_EQ (studio.redoStack.size(), 1u);

    {
        EditScope given (studio, "given up");
        given.change().volume = 0.3f;
        // Cancelling takes back the undo point only; the 0.3 written through change() is still in
        // the map.
        given.cancel();
    }
    EXPECT_EQ (studio.revision, revision);
    EXPECT_EQ (studio.undoStack.size(), undoBefore);
    EXPECT_EQ (studio.redoStack.size(), 1u);
    studio.map.volume = volume; // the map is the caller's to put back

    {
        EditScope drag (studio, "dragged");
        for (int step = 1; step <= 5; ++step)
        {
            drag.change().volume = (float) step / 10.0f;
            // Revision moves on a commit, so a steady value shows that the engine gets no
            // intermediate steps.
            EXPECT_EQ (studio.revision, revision) << "no commit before the gesture ends";
        }
    }
    EXPECT_EQ (studio.revision, revision + 1);
    EXPECT_EQ (studio.status, "dragged");
    EXPECT_FLOAT_EQ (studio.engine.map.volume, 0.5f);
    EXPECT_EQ (studio.undoStack.size(), undoBefore + 1);
    EXPECT_TRUE (studio.redoStack.empty());
    studio.undoRedo (false);
    EXPECT_FLOAT_EQ (studio.map.volume, volume);
    EXPECT_EQ (studio.revision, revision + 2); // an undo is a commit too
}

TEST_F (HistoryTest, UndoStopsTheMorphAndPausesTheAutonomy)
{
    studio.mix.target = 1;
    studio.mix.progress = 0.4f;
    // Zero makes the autonomy due at once, so the 60 checked below can only come from the undo.
    studio.nextAutonomy = 0.0;
    edit (1);
    EXPECT_EQ (studio.mix.target, -1);
    studio.mix.target = 0;
    studio.undoRedo (false);
    EXPECT_EQ (studio.mix.target, -1);
    EXPECT_EQ (studio.mix.progress, 0.0f);
    EXPECT_GE (studio.nextAutonomy, 60.0); // song time plus a minute
}

TEST (HistoryTrim, HistoryKeepsNoMoreThanThirtyOmnisphereInstancesAlive)
{
    std::vector<juce::String> log;
    struct Case { int perMap; bool patch; size_t entries; };
    const Case cases[] = {
        { 4, true, 7 },    // 4 + 6 x 4 = 28; a 7th older entry would make 32
        { 5, true, 6 },    // 5 + 5 x 5 = 30 exactly is still allowed
        { 1, true, 16 },   // the depth limit comes first
        { 4, false, 16 },  // plug-ins without a patch are no Omnisphere instances
        { 31, true, 1 },   // the current map alone is over the limit: only it is kept
    };
    for (const auto& c : cases)
    {
        Studio studio;
        // Replaces the whole map with nodes that own new plug-in instances, so that no two rounds
        // share a Sound.
        auto fresh = [&] {
            studio.map.nodes.clear();
            for (int i = 0; i < c.perMap; ++i)
            {
                Node node = studio.newNode (9);
                node.sound->plugin = std::make_unique<test::FakePlugin> ("instance");
                node.bank = c.patch ? "Factory" : "";
                studio.map.nodes.push_back (node);
            }
        };
        fresh();
        for (int i = 0; i < 20; ++i)
        {
            studio.pushUndo();
            // The entry just pushed shares its sounds with the map until this call. That is why
            // the newest entry costs nothing extra at the push: 4 per map gives 4 for both, plus
            // six older entries of 4.
            fresh();
        }
        EXPECT_EQ (studio.undoStack.size(), c.entries) << c.perMap;

        // Sounds are counted by address, so one that is shared between entries counts once.
        std::set<const Sound*> alive;
        for (const auto& entry : studio.undoStack)
            for (const auto& node : entry.nodes)
                alive.insert (node.sound.get());
        // The other two cases may exceed 30: maps without a patch don't count as instances, and a
        // map of 31 is over the limit by itself.
        if (c.patch && c.perMap < 31)
        {
            EXPECT_LE (alive.size(), 30u);
        }
        // The newest entries stay: ids grow with every edit.
        EXPECT_EQ (studio.undoStack.back().nodes.back().p.id, c.perMap * 20);
    }
}

TEST_F (HistoryTest, StoredMapsSaveRecallKeepingVolumeAndOverwrite)
{
    studio.map.volume = 0.5f;
    // The slot index starts at 0 while the status counts from 1. An empty slot is filled even
    // without Shift, and saving makes no undo point because the map doesn't change.
    studio.snapshot (1, false);
    EXPECT_EQ (studio.status, "Snapshot 2 saved. Click to recall, Shift + click to overwrite");
    EXPECT_TRUE (studio.undoStack.empty());

    studio.map.nodes.pop_back();
    studio.map.bpm = 120;
    studio.map.volume = 0.9f;
    studio.commit ({});
    studio.snapshot (1, false); // full slot without Shift: recall
    EXPECT_EQ (studio.status, "Snapshot 2 recalled");
    EXPECT_EQ (studio.map.nodes.size(), 4u);
    EXPECT_EQ (studio.map.bpm, 88);
    // Recall brings back nodes and tempo but leaves the volume at its present value, not at the
    // stored 0.5.
    EXPECT_FLOAT_EQ (studio.map.volume, 0.9f);
    EXPECT_EQ (studio.engine.map.nodes.size(), 4u);
    EXPECT_EQ (studio.undoStack.size(), 1u);
    EXPECT_GE (studio.nextAutonomy, 60.0);

    studio.map.bpm = 140;
    studio.snapshot (1, true); // Shift: overwrite
    EXPECT_EQ (studio.status, "Snapshot 2 saved. Click to recall, Shift + click to overwrite");
    studio.map.bpm = 60;
    studio.snapshot (1, false);
    EXPECT_EQ (studio.map.bpm, 140);

    // The slots are 0 to 3, so 4 is the first index past the end. The unchanged status shows that
    // the call returned without doing anything.
    studio.snapshot (4, false); // no such slot
    EXPECT_EQ (studio.status, "Snapshot 2 recalled");
}

TEST_F (HistoryTest, MatchRequiresTheSameSoundNodesInOrder)
{
    MixSnapshot mix;
    mix.capture (studio.map);
    ASSERT_EQ (mix.rows.size(), 3u); // the generator has no row
    EXPECT_EQ (mix.rows[0].label, "Synth Pad");
    EXPECT_TRUE (mix.matches (studio.map));

    LiveMap changed = studio.map;
    changed.nodes.push_back (studio.newNode (30)); // a modulator changes nothing
    EXPECT_TRUE (mix.matches (changed));
    changed.nodes.push_back (studio.newNode (12));
    EXPECT_FALSE (mix.matches (changed));
    changed = studio.map;
    changed.nodes.pop_back();
    EXPECT_FALSE (mix.matches (changed));
    changed = studio.map;
    // The copied map shares its Sound objects with studio.map, so a new Sound goes in here instead
    // of renaming the shared one.
    changed.nodes[2].sound = std::make_shared<Sound>();
    changed.nodes[2].sound->displayName = "Other patch";
    EXPECT_FALSE (mix.matches (changed));
    // A snapshot that was never captured matches nothing, not even an empty map, so an empty slot
    // can't pass for a fitting mix.
    EXPECT_FALSE (MixSnapshot().matches (LiveMap()));
}

TEST_F (HistoryTest, BlendTurnsTheShortWayAndSparesLockedNodesAndInstrumentActivity)
{
    MixSnapshot from, to;
    // Writes the values into the live map and captures them, so after the second call the map
    // itself still holds the values of the target mix.
    auto mixOf = [this] (MixSnapshot& mix, float azimuth, float level)
    {
        params (pad).azimuth = azimuth;
        params (pad).activity = level;
        params (reverb).activity = level;
        params (pluck).gain = level;
        studio.map.room = level;
        mix.capture (studio.map);
    };
    mixOf (from, 0.9f, 0.0f);
    mixOf (to, 0.1f, 1.0f);
    params (pluck).locked = true;
    params (pluck).gain = 0.5f;

    // The way from 0.9 to 0.1 is +0.2 across the wrap, so half of it lands on 1.0, which must be
    // stored as 0. The start comes from the rows of from, not from the map, which already holds
    // 0.1.
    from.blend (studio.map, to, 0.5f);
    EXPECT_LT (turn (params (pad).azimuth, 0.0f), 1e-5f); // across the front, not through 0.5
    EXPECT_GE (params (pad).azimuth, 0.0f);
    EXPECT_LT (params (pad).azimuth, 1.0f);
    EXPECT_FLOAT_EQ (params (reverb).activity, 0.5f);
    EXPECT_FLOAT_EQ (params (pad).activity, 1.0f); // instruments keep theirs
    EXPECT_FLOAT_EQ (params (pluck).gain, 0.5f);   // locked
    EXPECT_FLOAT_EQ (studio.map.room, 0.5f);

    from.blend (studio.map, to, 1.0f);
    // Compared exactly: at 1.0 the target value itself must arrive, without rounding from the
    // turn.
    EXPECT_EQ (params (pad).azimuth, 0.1f);
}

TEST_F (HistoryTest, BlendNeverReadsPastItsRows)
{
    MixSnapshot from, to;
    from.capture (studio.map);
    params (pad).gain = 0.1f;
    to.capture (studio.map);
    to.rows.pop_back(); // fewer rows in the target than in the source and the map

    // A map with more sound nodes than rows, one of them out of place.
    LiveMap map = studio.map;
    // The new instrument takes the first place and pushes the others back by one, so the pad now
    // stands where the row of the pluck is.
    map.nodes.insert (map.nodes.begin(), studio.newNode (1));
    for (int i = 0; i < 40; ++i)
        map.nodes.push_back (studio.newNode (11));
    const LiveMap before = map;
    from.blend (map, to, 0.5f);
    for (size_t i = 0; i < map.nodes.size(); ++i)
        EXPECT_EQ (map.nodes[i].p.gain, before.nodes[i].p.gain) << i; // nothing pairs by id at its place

    LiveMap same = studio.map;
    from.blend (same, to, 1.0f);
    EXPECT_FLOAT_EQ (same.findNode (pad)->p.gain, 0.1f);
}

namespace
{
// A morph from the present mix to B, where B has the pad at full gain and turned round.
struct HistoryMorph : HistoryTest
{
    HistoryMorph()
    {
        params (pad).gain = 0.2f;
        params (pad).azimuth = 0.8f;
        params (reverb).activity = 0.4f;
        studio.commit ({});
        LiveMap goal = studio.map;
        goal.findNode (pad)->p.gain = 1.0f;
        goal.findNode (pad)->p.azimuth = 0.2f;
        goal.findNode (reverb)->p.activity = 1.0f;
        goal.findNode (pluck)->p.gain = 0.9f;
        studio.mix.B.capture (goal);
        params (pluck).locked = true;
        // The lock is set after the commit, so the engine's map needs it separately.
        studio.engine.map.findNode (pluck)->p.locked = true;

        // The undo point is pushed before the target is set, since an edit would end a morph
        // already running. One undo then takes back the whole morph.
        studio.pushUndo();
        studio.mix.from.capture (studio.map);
        studio.mix.target = 1;
        studio.mix.startBeat = 100.0;
    }

    void step (double beats, bool playing = true) { studio.mix.step (studio.map, studio.engine, beats, playing); }
    const NodeParams& engineParams (int id) { return studio.engine.map.findNode (id)->p; }
};
}

TEST_F (HistoryMorph, SixteenBarsFromBeat100CompleteAtBeat164)
{
    const float pluckGain = params (pluck).gain;
    // The same beat as the next step, but with playing false: the transport decides, not the beat
    // alone.
    step (132.0, false); // paused: nothing moves
    EXPECT_FLOAT_EQ (params (pad).gain, 0.2f);

    // 16 bars of 4 beats make 64, so beat 132 is halfway: gain 0.2 to 1.0 gives 0.6, and activity
    // 0.4 to 1.0 gives 0.7. The engine's map is updated in the same step, without a commit.
    step (132.0);
    EXPECT_FLOAT_EQ (studio.mix.progress, 0.5f);
    EXPECT_FLOAT_EQ (params (pad).gain, 0.6f);
    EXPECT_FLOAT_EQ (engineParams (pad).gain, 0.6f);
    EXPECT_LT (turn (params (pad).azimuth, 0.0f), 1e-5f);
    EXPECT_FLOAT_EQ (params (reverb).activity, 0.7f);
    EXPECT_EQ (params (pluck).gain, pluckGain);
    EXPECT_EQ (engineParams (pluck).gain, pluckGain);

    // At 63.9 of 64 beats the morph must still run; it ends only when the full length is reached.
    step (163.9);
    EXPECT_EQ (studio.mix.target, 1);
    step (164.0);
    EXPECT_EQ (studio.mix.target, -1);
    EXPECT_EQ (studio.mix.progress, 0.0f);
    EXPECT_FLOAT_EQ (params (pad).gain, 1.0f);
    EXPECT_EQ (params (pad).azimuth, 0.2f);
    EXPECT_EQ (engineParams (pad).azimuth, 0.2f);
    EXPECT_FLOAT_EQ (engineParams (reverb).activity, 1.0f);
    EXPECT_EQ (params (pluck).gain, pluckGain);
}

TEST_F (HistoryMorph, ZeroBarsLastOneBarAndNeverGiveNaN)
{
    // A length below one bar counts as one bar of 4 beats, so there is no division by zero and
    // beat 102 is halfway.
    for (int bars : { 0, -3 })
    {
        studio.mix.target = 1;
        studio.mix.bars = bars;
        step (102.0);
        EXPECT_FALSE (std::isnan (params (pad).gain)) << bars;
        EXPECT_FLOAT_EQ (studio.mix.progress, 0.5f);
        step (104.0);
        EXPECT_EQ (studio.mix.target, -1);
        EXPECT_FLOAT_EQ (params (pad).gain, 1.0f);
        // Puts the gain back for the second round. The start beat and both mixes survive the end
        // of a morph, so only the target and the bars are set again.
        params (pad).gain = 0.2f;
    }
}

TEST_F (HistoryMorph, EndsWhenTheSoundNodesChange)
{
    step (110.0);
    // Added straight to the map, without an edit, so it is up to the next step to notice that the
    // rows no longer match.
    studio.map.nodes.push_back (studio.newNode (12)); // a generation run adds a sound node
    step (120.0);
    EXPECT_EQ (studio.mix.target, -1);

    studio.map.nodes.pop_back();
    studio.mix.target = 1;
    step (121.0);
    ASSERT_EQ (studio.mix.target, 1);
    // No step follows before the check, so the edit itself has to end the morph.
    studio.addNode (studio.newNode (12), false, std::nullopt, pad); // an edit stops it at once
    EXPECT_EQ (studio.mix.target, -1);
}
