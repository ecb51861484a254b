/*
 * Checks the note generators against steps, pitches, lengths and velocities worked out by hand. A
 * NoteRig holds one node's parameters and running state together with a map and an arc, and each
 * test moves time forward itself by passing step numbers. The pattern, rhythm and sustain tests
 * call the generator directly through fire, which marks the node awake after the call. The waking,
 * output and repeatability tests go through rig.piece instead, where waking from sleep and the
 * rest of the note stage take part. The remaining preset tests only look at how table rows become
 * node parameters.
 */
#include "engine/Generator.h"
#include "engine/Hash.h"
#include "engine/NotePresets.h"
#include "engine/Scale.h"
#include "support/NoteRig.h"
#include <gtest/gtest.h>
#include <set>

using namespace korvel;
using korvel::test::NoteRig;
using korvel::test::sameEvent;

namespace
{
// One call of the generator alone, as the note stage makes it; the node is awake afterwards.
std::vector<NoteEvent> fire (NoteRig& rig, int64_t step)
{
    // The generator writes its events into incoming, so it is emptied first and an earlier call's
    // events cannot turn up in this result.
    rig.state.incoming.clear();
    rig.arc.step = step;
    Generator::step (rig.state, rig.P, rig.map, rig.arc);
    // A sleeping node fires at once when it wakes, whatever the step. Clearing the flag here keeps
    // the following calls on the normal grid.
    rig.state.asleep = 0;
    // The events are copied out, so the result stays valid when the next call clears incoming.
    return { rig.state.incoming.events, rig.state.incoming.events + rig.state.incoming.count };
}

// Keeps the order of emission, so comparing the result also fixes the order in which the voices
// are sent, not just which pitches sound.
std::vector<int> notesOf (const std::vector<NoteEvent>& events)
{
    std::vector<int> notes;
    for (const auto& e : events)
        notes.push_back (e.note);
    return notes;
}

// Kind 14 is only a starting point: applyNotePreset changes nothing unless the node already is a
// generator, and then puts the row's own kind in its place.
NodeParams presetParams (int preset, int seed = 1)
{
    Node node;
    node.p.kind = 14;
    node.p.seed = seed;
    applyNotePreset (node, preset);
    return node.p;
}
}

TEST (GeneratorsPresets, RowsApplyFieldByField)
{
    struct Expected
    {
        int row, kind, sustainMode, octave; float division; bool mono;
        float length, activity, chance, accent, steps, fill, span, scatter, variation, phase;
    };
    // A pattern length k is stored as (k - 3) / 29 and the hits as a fraction of k. Row 0 thus has
    // 13 + 3 = 16 steps with 5 hits, and row 21 has 26 + 3 = 29 steps with 3 hits.
    const Expected rows[] = {
        { 0, 14, 3, 1, 0.0f, true, 0.39f, 0.48f, 1.0f, 0.49f, 13.0f / 29, 5.0f / 16, 0.42f, 0.0f, 0.17f, 0.0f },
        { 11, 14, 1, -1, 0.0f, false, 0.45f, 0.34f, 1.0f, 0.47f, 13.0f / 29, 5.0f / 16, 0.42f, 0.0f, 0.17f, 0.0f },
        { 21, 17, 0, 0, 3.0f / 7, false, 0.66f, 0.32f, 0.89f, 0.52f, 26.0f / 29, 3.0f / 29, 0.90f, 0.77f, 0.61f, 0.0f },
        { 26, 16, 0, 0, 0.0f, false, 0.38f, 0.94f, 1.0f, 0.61f, 5.0f / 29, 3.0f / 8, 0.42f, 0.0f, 0.17f, 0.0f },
        { 28, 16, 0, 0, 0.0f, false, 0.20f, 0.77f, 0.88f, 0.37f, 13.0f / 29, 11.0f / 16, 0.40f, 0.28f, 0.61f, 0.18f },
    };
    for (const auto& e : rows)
    {
        Node node;
        // Kind, offset and gain start at values that differ from the expected ones, so the checks
        // below fail if the preset leaves them untouched.
        node.p.kind = 20;
        node.p.offset = 0.1f;
        node.p.gain = 0.3f;
        applyNotePreset (node, e.row);
        const NodeParams& p = node.p;
        SCOPED_TRACE (notePresets[e.row].name);
        EXPECT_EQ (p.notePreset, e.row);
        EXPECT_EQ (p.kind, e.kind);
        EXPECT_EQ (p.sustainMode, e.sustainMode);
        EXPECT_EQ (p.octave, e.octave);
        EXPECT_FLOAT_EQ (p.division, e.division);
        EXPECT_EQ (p.mono, e.mono);
        EXPECT_FLOAT_EQ (p.length, e.length);
        EXPECT_FLOAT_EQ (p.activity, e.activity);
        EXPECT_FLOAT_EQ (p.chance, e.chance);
        EXPECT_FLOAT_EQ (p.accent, e.accent);
        EXPECT_FLOAT_EQ (p.steps, e.steps);
        EXPECT_FLOAT_EQ (p.fill, e.fill);
        EXPECT_FLOAT_EQ (p.span, e.span);
        EXPECT_FLOAT_EQ (p.scatter, e.scatter);
        EXPECT_FLOAT_EQ (p.variation, e.variation);
        EXPECT_FLOAT_EQ (p.phase, e.phase);
        // Offset and gain have no column in the expected rows: applying any of these presets puts
        // them back to 0.5 and 1.
        EXPECT_EQ (p.offset, 0.5f);
        EXPECT_EQ (p.gain, 1.0f);
    }
}

TEST (GeneratorsPresets, EveryRowRoundTripsThroughTheGeneratorsArithmetic)
{
    // The stored fractions must give back the table's whole numbers where the generator reads them.
    const char* groups[] = { "Bass", "Pads", "Melody", "Texture", "Rhythm" };
    for (int i = 0; i < notePresetCount; ++i)
    {
        const NotePreset& row = notePresets[i];
        const NodeParams p = presetParams (i);
        SCOPED_TRACE (row.name);
        EXPECT_TRUE (isGenerator (p.kind));
        EXPECT_STREQ (row.group, groups[i / 6]); // the menus show five groups of six
        EXPECT_EQ (stepSixteenths (p.division), row.step);
        // For 16 steps and 5 hits, 13 / 29 * 29 rounds to 13, plus 3 is 16, and 16 * 5 / 16 gives
        // back 5. Rounding to nearest matters because the float product may land just below the
        // whole number.
        const int k = nearest (p.steps * 29.0f) + 3;
        EXPECT_EQ (k, row.steps);
        EXPECT_EQ (nearest ((float) k * p.fill), row.hits);
    }
}

TEST (GeneratorsPresets, BadIndexOrNonGeneratorChangesNothing)
{
    struct Case { int kind, index; };
    // The indices 30 and -1 lie just outside the table. Kind 22 lies just above 21, which is
    // accepted with a valid index elsewhere, and 0, 9 and 30 are not generators either.
    const Case cases[] = { { 14, 30 }, { 14, -1 }, { 21, 1000 }, { 0, 0 }, { 22, 5 }, { 9, 12 }, { 30, 3 } };
    for (const auto& c : cases)
    {
        Node node;
        node.p.kind = c.kind;
        const NodeParams before = node.p;
        applyNotePreset (node, c.index);
        // Comparing the raw bytes covers the whole struct, so a parameter added later is checked
        // too.
        EXPECT_EQ (std::memcmp (&before, &node.p, sizeof (NodeParams)), 0) << "kind " << c.kind << " index " << c.index;
    }
}

TEST (GeneratorsPatterns, ChordStyleSoundsEverySixtyFourLocalSteps)
{
    NoteRig rig (14); // Chord Progression, division 0: fires every sixteenth
    rig.P.division = 0.0f;
    rig.P.phase = 0.0f;
    rig.P.activity = 0.6f;
    rig.arc.energy = 0.3f; // density 0.385: four voices
    std::vector<int64_t> sounding;
    for (int64_t t = 0; t < 320; ++t)
    {
        const auto events = fire (rig, t);
        if (events.empty())
            continue;
        sounding.push_back (t);
        EXPECT_EQ (events.size(), 4u) << t;
    }
    // The node was called at each of 320 steps but sounds at five of them, 320 / 64. The silent
    // steps are part of the check, as they add nothing to the list.
    EXPECT_EQ (sounding, (std::vector<int64_t> { 0, 64, 128, 192, 256 }));

    // D minor, map seed 8345: chord 0 gives degrees 0, 4, 9 and 7 in octave 4. Chord 1 (degree 5)
    // is lowered to -2, and above density 0.55 a fifth voice joins.
    EXPECT_EQ (notesOf (fire (rig, 0)), (std::vector<int> { 50, 57, 65, 62 }));
    rig.arc.energy = 0.6f;
    // The five notes are degrees -2, 2, 7, 5 and 6. In D minor with degree 0 at 50, degree -2 is
    // 46 and degree 6 is 60, so the added voice lies eight degrees above the chord's own.
    EXPECT_EQ (notesOf (fire (rig, 64)), (std::vector<int> { 46, 53, 62, 58, 60 }));
}

TEST (GeneratorsPatterns, DrumPatternKicksOnOneAndThreeAtLowDensity)
{
    NoteRig rig (21);
    rig.P.activity = 0.0f; // density 0: only the fixed kicks, and a snare on 12 when the hash lets it
    // Steps are read within a bar of 16. Variant 1 may fall on 0 and 8 only and variant 2 on 12
    // only, while variant 3 is accepted on any step.
    for (int64_t t = 0; t < 64; ++t)
        for (const auto& e : fire (rig, t))
        {
            if (e.variant == 1)
            {
                EXPECT_TRUE (t % 16 == 0 || t % 16 == 8) << t;
                EXPECT_EQ (e.note, noteFor (rig.map, 0, 2));
            }
            else
            {
                EXPECT_TRUE ((e.variant == 2 && t % 16 == 12) || e.variant == 3) << t << " variant " << e.variant;
            }
        }
}

TEST (GeneratorsRhythm, EuclideanOnsetTestFollowsHitsTimesStep)
{
    // k = 8: with 4 hits every second local step passes, with 3 (coprime) only multiples of 8.
    for (const auto& [hits, period] : { std::pair { 4, 2 }, std::pair { 3, 8 } })
    {
        NoteRig rig (16);
        // 5 / 29 stands for 5 + 3 = 8 steps.
        rig.P.steps = 5.0f / 29.0f;
        rig.P.fill = (float) hits / 8.0f;
        rig.P.division = 0.0f;
        rig.P.activity = 1.0f;
        rig.arc.energy = 1.0f; // the activity test passes everything
        for (int64_t t = 0; t < 64; ++t)
        {
            const auto events = fire (rig, t);
            ASSERT_EQ (events.size(), t % period == 0 ? 1u : 0u) << "hits " << hits << " step " << t;
            if (! events.empty())
            {
                EXPECT_EQ (events[0].variant, 3);
                EXPECT_EQ (events[0].note, noteFor (rig.map, chordDegree (t, rig.map) + 4, 5));
            }
        }
    }
}

TEST (GeneratorsRhythm, RandomWalkMovesOnlyWhenItPlays)
{
    NoteRig rig (17);
    rig.P.activity = 0.2f; // the activity test rejects about half the onsets
    rig.P.span = 1.0f;     // walk steps up to 6 degrees
    int played = 0, silent = 0;
    for (int64_t t = 0; t < 400; ++t)
    {
        // The degree has to be read before the call, since a played note moves it.
        const int before = rig.state.walkDegree;
        const auto events = fire (rig, t);
        if (events.empty())
        {
            ++silent;
            EXPECT_EQ (rig.state.walkDegree, before) << t;
            continue;
        }
        ++played;
        EXPECT_GE (rig.state.walkDegree, -3);
        EXPECT_LE (rig.state.walkDegree, 10);
        // The note is compared with the degree as it stands after the call: the walk moves first
        // and the note is taken from the new position, relative to the current chord.
        EXPECT_EQ (events[0].note, noteFor (rig.map, chordDegree (t, rig.map) + rig.state.walkDegree, 4));
    }
    // Both outcomes must occur, or one half of the loop's checks would have passed without being
    // tried.
    EXPECT_GT (played, 0);
    EXPECT_GT (silent, 0);
}

TEST (GeneratorsSustain, ModesPlayTheChordDegreeInTheirOctave)
{
    // Step 64 holds chord degree 5 (map seed 8345); node seed 1 is odd.
    struct Case { int mode; std::vector<int> notes; };
    const Case cases[] = {
        { sustainHeldBass, { 34 } },        // raw degree 5 in octave 2
        { sustainDrone, { 65 } },           // lowered to -2, + 4 for an odd seed, octave 5
        { sustainChords, { 46, 53, 62 } },  // degrees -2, 2 and 7 in octave 4
    };
    for (const auto& c : cases)
    {
        NoteRig rig (14);
        rig.P.sustainMode = c.mode;
        rig.P.activity = 0.6f;
        // A new rig is asleep and would fire at step 63 at once. Awake, it has to wait for the
        // chord change at 64.
        rig.state.asleep = 0;
        EXPECT_TRUE (fire (rig, 63).empty());
        const auto events = fire (rig, 64);
        EXPECT_EQ (notesOf (events), c.notes) << "mode " << c.mode;
        const float v = hash01 (1, 1) * 0.16f + 0.51f;
        ASSERT_FALSE (events.empty());
        EXPECT_FLOAT_EQ (events[0].velocity, v);
        // A sixteenth at 88 BPM lasts 15 / 88 seconds, so the note is held for 64 sixteenths,
        // about 10.9 seconds, until the next chord.
        EXPECT_FLOAT_EQ (events[0].length, 64.0f * 15.0f / 88.0f);
        if (events.size() > 1)
        {
            // Only the chord mode sends more than one note here, and its second voice is softer
            // than the first.
            EXPECT_FLOAT_EQ (events[1].velocity, 0.77f * v);
        }
    }
}

TEST (GeneratorsWake, WakingFiresAtOnceOffTheGrid)
{
    struct Case { const char* what; int kind, sustainMode; float division; int64_t step; size_t notes; float length; };
    const Case cases[] = {
        // A progression re-aligns its local step 9 to 0, where the chord style sounds (five voices).
        { "chord progression", 14, sustainNone, 3.0f / 7.0f, 37, 5, 15.9f * 60.0f / 88.0f },
        // Held bass until the next firing at 128 (J = 4 gives E = 128).
        { "held bass", 14, sustainHeldBass, 3.0f / 7.0f, 37, 1, 91.0f * 15.0f / 88.0f },
        // Euclidean 8/4 with J = 2: local step 2 is an onset.
        { "euclidean", 16, sustainNone, 1.0f / 7.0f, 5, 1, 0.14f * 60.0f / 88.0f },
    };
    for (const auto& c : cases)
    {
        NoteRig rig (c.kind);
        rig.P.sustainMode = c.sustainMode;
        rig.P.division = c.division;
        rig.P.steps = 5.0f / 29.0f;
        rig.P.fill = 0.5f;
        rig.P.activity = 1.0f;
        rig.P.chance = 1.0f;
        rig.arc.energy = 0.5f;
        rig.P.length = 0.375f; // the note stage keeps the generator's lengths
        ASSERT_EQ (rig.state.asleep, 1);
        const auto woken = rig.piece (c.step, false); // mid-sixteenth: only waking makes it run
        EXPECT_EQ (rig.state.asleep, 0) << c.what;
        ASSERT_EQ (woken.size(), c.notes) << c.what;
        EXPECT_FLOAT_EQ (woken[0].length, c.length) << c.what;
        EXPECT_TRUE (rig.piece (c.step, false).empty()) << c.what << ": no second firing in the same step";
        // For the first two cases step 38 is no multiple of 4. For the euclidean one step 6 is on
        // the grid, but local step 3 gives 3 * 4 = 12, which 8 does not divide.
        EXPECT_TRUE (rig.piece (c.step + 1, true).empty()) << c.what << ": back on the grid";
    }
}

TEST (GeneratorsPresets, AllPresetsEmitAndMonoNeverDoubles)
{
    for (int i = 0; i < notePresetCount; ++i)
    {
        NoteRig rig (presetParams (i));
        rig.arc.energy = 0.38f; // where the engine's energy curve starts
        SCOPED_TRACE (notePresets[i].name);
        int emitted = 0;
        for (int64_t t = 0; t < 256; ++t)
        {
            const auto events = rig.piece (t, true);
            emitted += (int) events.size();
            if (rig.P.mono)
            {
                ASSERT_LE (events.size(), 1u) << "step " << t;
            }
            for (const auto& e : events)
            {
                EXPECT_EQ (e.mono, rig.P.mono ? 1 : 0);
                // Row 0 alone has a lowest permitted note, 36.
                if (i == 0)
                {
                    EXPECT_GE (e.note, 36) << "step " << t;
                }
            }
        }
        EXPECT_GT (emitted, 0) << "No output / " << notePresets[i].name;
    }
}

TEST (GeneratorsPresets, SameMapSeedAndStepsGiveIdenticalEvents)
{
    // One preset per generator kind, through an Arpeggiator and a Note Delay, two pieces a sixteenth.
    struct Heard { int64_t step; NoteEvent event; };
    // Each call builds its own three rigs, so no walk position, held note or delayed event carries
    // over from one run to the other.
    auto play = [] (int preset)
    {
        NoteRig generator (presetParams (preset, 77));
        NoteRig arpeggiator (22), delay (27);
        arpeggiator.P.seed = 5;
        arpeggiator.P.fill = 0.5f;
        delay.P.seed = 9;
        delay.P.scatter = 0.4f;
        std::vector<Heard> heard;
        for (int64_t t = 0; t < 384; ++t)
            for (const bool changed : { true, false })
            {
                // Energy climbs from 0 to 0.99 and drops back every 100 steps, so the runs pass
                // through sparse and dense playing. All three rigs get the same value before any
                // of them runs.
                generator.arc.energy = arpeggiator.arc.energy = delay.arc.energy = (float) (t % 100) / 100.0f;
                const auto notes = generator.piece (t, changed);
                // The arpeggiator's output is computed first and handed to the delay. The step is
                // stored beside each event, so an equal event heard at another time still counts
                // as a difference.
                for (const auto& e : delay.piece (t, changed, arpeggiator.piece (t, changed, notes)))
                    heard.push_back ({ t, e });
            }
        return heard;
    };
    for (const int preset : { 0, 5, 26, 15, 12, 13, 2, 24 })
    {
        const auto first = play (preset), second = play (preset);
        SCOPED_TRACE (notePresets[preset].name);
        ASSERT_FALSE (first.empty());
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ (first.size(), second.size());
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_EQ (first[i].step, second[i].step);
            EXPECT_TRUE (sameEvent (first[i].event, second[i].event)) << i;
        }
    }
}
