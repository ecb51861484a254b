/*
 * Checks the note engine from the bottom up: scale arithmetic, chord choice and the hash as plain
 * functions, then note effects run step by step through a NoteRig. An effect test starts from
 * neutralEffect, changes the few parameters its rule depends on and passes events to rig.piece,
 * which returns what comes out at that step. The rig's state carries the event counter and the
 * queue of delayed events from call to call, so a result depends on the calls before it and each
 * case takes a new rig.
 */
#include "engine/Hash.h"
#include "engine/NotePresets.h"
#include "engine/Scale.h"
#include "support/NoteRig.h"
#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::NoteRig;
using korvel::test::noteEvent;

namespace
{
// Only root and mode are set; the other fields keep LiveMap's defaults.
LiveMap mapIn (int root, int mode)
{
    LiveMap map;
    map.root = root;
    map.mode = mode;
    return map;
}

bool inScale (const LiveMap& map, int note)
{
    // Adding 12 and taking the remainder again brings negative values into 0..11: note 0 with root
    // 2 gives -2 and then 10.
    const int pitch = ((note - map.root) % 12 + 12) % 12;
    // The loop ends at the mode's own degree count, since the pentatonic mode has only five.
    for (int d = 0; d < degreesPerOctave (map.mode); ++d)
        if (scaleTable[map.mode][d] % 12 == pitch)
            return true;
    return false;
}

// A note effect that passes velocity, length and pitch through unchanged unless its rule acts.
NodeParams neutralEffect (int kind)
{
    // Fields not set here keep their defaults, so a test that depends on one has to set it.
    NodeParams P;
    P.kind = kind;
    P.seed = 1;
    // At 1 no event is lost to chance; the chance test below counts 40 of 40.
    P.chance = 1.0f;
    P.scatter = 0.0f;
    P.offset = 0.5f;   // no transpose
    P.length = 0.375f; // length factor 1
    P.variation = 0.0f;
    P.accent = 0.5f;   // 0.5 x 0.76 + 0.62 = 1
    P.tone = 0.5f;     // 0.5 x 0.7 + 0.65 = 1
    P.gain = 1.0f;
    P.division = 0.0f;
    return P;
}
}

// Degree 0 in octave 4 is root + 48, and degrees run on across octaves in both directions. In D
// minor degree -1 is the seventh, one octave down: 50 - 12 + 10 = 48. Degree 40 is five octaves
// and a sixth up, 50 + 60 + 8 = 118, which is clamped to 104.
TEST (NotesScale, NoteForFollowsRootModeAndOctave)
{
    struct Case { int root, mode, degree, octave, expected; };
    const Case cases[] = {
        { 2, 0, 0, 4, 50 }, { 2, 0, 7, 4, 62 }, { 2, 0, -1, 4, 48 },   // D minor
        { 2, 1, 5, 4, 59 },                                            // Dorian sixth
        { 0, 2, 2, 4, 52 }, { 0, 2, 6, 4, 59 },                        // C major
        { 0, 3, 4, 4, 58 }, { 0, 3, 5, 4, 60 }, { 0, 3, -1, 4, 46 },   // pentatonic: five degrees per octave
        { 2, 0, 0, -2, 12 }, { 2, 0, 40, 4, 104 }, { 2, 0, -60, 4, 12 }, // clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteFor (mapIn (c.root, c.mode), c.degree, c.octave), c.expected)
            << "root " << c.root << " mode " << c.mode << " degree " << c.degree << " octave " << c.octave;

    // Degrees and octaves go far past the usable range on both sides, so that the limits 12 and
    // 104 are met from below and above in each mode. Roots 0, 5 and 10 stand for all twelve.
    for (int mode = 0; mode < 4; ++mode)
        for (int root = 0; root < 12; root += 5)
            for (int degree = -80; degree <= 80; ++degree)
                for (int octave = -2; octave <= 9; ++octave)
                {
                    const int note = noteFor (mapIn (root, mode), degree, octave);
                    ASSERT_GE (note, 12);
                    ASSERT_LE (note, 104);
                }
}

// A note is first snapped to the nearest degree of its own octave, counted from the root, and then
// moved by whole degrees. With root 2, note 61 belongs to the octave 50, 52, 53, 55, 57, 58, 60
// and becomes 60, although 62 is just as near.
TEST (NotesScale, StepDegreesSnapsWithinTheNotesOctave)
{
    struct Case { int root, mode, note, steps, expected; };
    // The last case shows that a result at the upper limit need not be in the scale: 104 lies
    // between the D minor notes 103 and 105 and still stays 104.
    const Case cases[] = {
        { 2, 0, 61, 0, 60 },  // only the octave from 50 is searched, not 62 above
        { 2, 0, 63, 0, 62 },  // tie between 62 and 64: the lower degree
        { 2, 0, 50, 1, 52 }, { 2, 0, 50, -1, 48 }, { 2, 0, 62, 7, 74 },
        { 0, 3, 61, 2, 65 },  // pentatonic: 61 snaps to 60, two degrees up is 65
        { 2, 0, 10, 0, 12 }, { 2, 0, 104, 0, 104 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stepDegrees (mapIn (c.root, c.mode), c.note, c.steps), c.expected)
            << "root " << c.root << " mode " << c.mode << " note " << c.note << " steps " << c.steps;

    // The sweep keeps to 14..100, clear of both limits, where a snapped note must be in the scale.
    for (int mode = 0; mode < 4; ++mode)
        for (int note = 14; note <= 100; ++note)
        {
            const LiveMap map = mapIn (2, mode);
            const int snapped = stepDegrees (map, note, 0);
            EXPECT_TRUE (inScale (map, snapped)) << "mode " << mode << " note " << note;
            EXPECT_LE (std::abs (snapped - note), 2) << "mode " << mode << " note " << note;
        }
}

TEST (NotesScale, NoteNamesCountOctavesFromMinusOne)
{
    // The octave is note / 12 - 1: 104 is 8 x 12 + 8, hence Ab and 7. This count is one lower than
    // noteFor's, whose octave 4 starts at 48 for root 0, a note that is C3 here.
    const std::pair<int, const char*> cases[] = {
        { 60, "C4" }, { 21, "A0" }, { 12, "C0" }, { 61, "C#4" }, { 70, "Bb4" }, { 104, "Ab7" }, { 0, "C-1" },
        { 127, "G9" },
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (noteName (note), juce::String (name)) << note;
    EXPECT_EQ (pitchClassNames.size(), 12);
    // The position of a name is the mode number used in the other tests, from 0 for minor to 3 for
    // pentatonic.
    EXPECT_EQ (scaleModeNames.joinIntoString (","), juce::String ("minor,Dorian,major,pentatonic"));
}

TEST (NotesScale, ChordsLastSixtyFourStepsAndRowsChangeEveryEightChords)
{
    // Map seed 8345 picks row 3 for chords 0..7 and row 1 for chords 8..15.
    LiveMap map;
    // The steps sit on both sides of a change: 63 ends chord 0 and 64 begins chord 1, 191 ends
    // chord 2 and 192 begins chord 3. The last one, step 832, is chord 13, the sixth entry of its
    // row.
    const std::pair<int64_t, int> cases[] = {
        { 0, 0 }, { 63, 0 }, { 64, 5 }, { 191, 3 }, { 192, 6 }, { 511, 0 }, { 512, 0 }, { 512 + 64 * 5, 6 },
    };
    for (const auto& [step, degree] : cases)
        EXPECT_EQ (chordDegree (step, map), degree) << step;
}

TEST (NotesHash, GoldenValuesWithAndWithoutOffset)
{
    // Values worked out by hand from the integer recipe, as 24-bit numerators.
    struct Case { int64_t seed, counter; uint32_t offset; uint32_t numerator; };
    // Offsets are unsigned, so a negative constant wraps modulo 2^32: -1671637545 becomes
    // 2623329751. The row with -3 and -4 covers negative seeds and counters.
    const Case cases[] = {
        { 0, 0, 0, 0 },
        { 1, 0, 0, 8307465 },
        { 8345, 0, 0, 15519762 },
        { 8345, 7, 0, 16686307 },
        { 30000, 123456789, 0, 852843 },
        { -3, -4, 0, 14334383 },
        { 1, 5, (uint32_t) -1671637545, 16333254 },
        { 1, 5, 1217889229u, 4525485 },
        { 583133, 1, (uint32_t) -1065129285, 5500576 },
    };
    // Exact comparison works because a numerator below 2^24 fits a float without rounding, and
    // dividing by 2^24 changes only the exponent.
    for (const auto& c : cases)
        EXPECT_EQ (hash01 (c.seed, c.counter, c.offset), (float) c.numerator / 16777216.0f)
            << c.seed << ", " << c.counter << ", " << c.offset;
}

TEST (NotesStage, ClockDividerPassesEverySecondEventByCounter)
{
    // division 1/7 gives J = 2; the phase shifts which counters pass.
    for (const auto& [phase, firstPasses] : { std::pair { 0.0f, true }, std::pair { 1.0f / 16.0f, false } })
    {
        // A new rig for each phase starts the counter at 0. With one event per step in the loop
        // below, counter and step agree.
        NoteRig rig (neutralEffect (28));
        rig.P.division = 1.0f / 7.0f;
        rig.P.phase = phase;
        for (int t = 0; t < 6; ++t)
            EXPECT_EQ (rig.piece (t, true, { noteEvent (62) }).size(), (t % 2 == 0) == firstPasses ? 1u : 0u)
                << "phase " << phase << " step " << t;
        // Four events in one piece: still every second one by counter, not by time.
        const auto out = rig.piece (6, true, { noteEvent (50), noteEvent (52), noteEvent (53), noteEvent (55) });
        // Six events have gone by, so these four have the counters 6 to 9. Phase 0 passes 6 and 8,
        // the notes 50 and 53; the shifted phase passes 7 and 9, the notes 52 and 55.
        ASSERT_EQ (out.size(), 2u);
        EXPECT_EQ (out[0].note, firstPasses ? 50 : 52);
        EXPECT_EQ (out[1].note, firstPasses ? 53 : 55);
    }
}

// One note goes in at step 100 and nothing after it, so whatever comes out later is a stored
// repeat.
TEST (NotesStage, RepeatsFadeAndFollowTheirNote)
{
    struct Case { int kind; float fill; std::vector<std::pair<int64_t, int>> repeats; };
    // The number of repeats follows fill, five at 1 and three at 0.5. The third arpeggio repeat
    // stays at 69, four degrees above 62, and climbs no further.
    const Case cases[] = {
        // Note Repeat, fill 1: the note now and five repeats J = 3 sixteenths apart.
        { 26, 1.0f, { { 103, 62 }, { 106, 62 }, { 109, 62 }, { 112, 62 }, { 115, 62 } } },
        // Arpeggiator, fill 0.5: three chord tones, two and four degrees up.
        { 22, 0.5f, { { 103, 65 }, { 106, 69 }, { 109, 69 } } },
    };
    for (const auto& c : cases)
    {
        NoteRig rig (neutralEffect (c.kind));
        rig.P.fill = c.fill;
        rig.P.span = 0.5f;            // each repeat 0.66 x quieter
        rig.P.division = 2.0f / 7.0f; // J = 3
        const auto now = rig.piece (100, true, { noteEvent (62, 0.8f) });
        ASSERT_EQ (now.size(), 1u) << c.kind;
        EXPECT_EQ (now[0].note, 62);
        EXPECT_FLOAT_EQ (now[0].velocity, 0.8f);

        std::vector<std::pair<int64_t, int>> heard;
        // Running product of the expected velocities, one factor for each repeat heard: 0.528,
        // then 0.34848 and so on.
        float velocity = 0.8f;
        for (int64_t t = 101; t <= 130; ++t)
            for (const auto& e : rig.piece (t, true))
            {
                heard.push_back ({ t, e.note });
                velocity *= 0.66f;
                EXPECT_NEAR (e.velocity, velocity, 1e-6f) << "kind " << c.kind << " step " << t;
            }
        EXPECT_EQ (heard, c.repeats) << c.kind;
        // An empty queue shows that the repeats have ended by themselves and not just that the
        // loop stopped listening.
        EXPECT_EQ (rig.state.delayedCount, 0);
    }
}

// In these cases kind 25 turns activity into a shift of up to six degrees either way, and kind 24
// turns offset into one of up to seven. In D minor six degrees above 62 is 72 and six below is 52.
TEST (NotesStage, PitchRulesTransposeMirrorAndShiftOctaves)
{
    struct Case { const char* what; int kind; float activity, offset; int octave, note, expected; };
    // A shift of zero must skip the snapping, or 61 would become 60 as in the stepDegrees test.
    // Inversion mirrors about 50, noteFor's degree 0 in octave 4: 55 becomes 100 - 55 = 45, and 53
    // becomes 47, halfway between 46 and 48, where the lower one wins.
    const Case cases[] = {
        { "transpose at centre", 25, 0.5f, 0.5f, 0, 62, 62 },
        { "transpose up six degrees", 25, 1.0f, 0.5f, 0, 62, 72 },
        { "transpose down six degrees", 25, 0.0f, 0.5f, 0, 62, 52 },
        { "offset up seven degrees", 24, 0.5f, 1.0f, 0, 62, 74 },
        { "offset down seven degrees", 24, 0.5f, 0.0f, 0, 62, 50 },
        { "no transpose keeps an off-scale note", 24, 0.5f, 0.5f, 0, 61, 61 },
        { "octave up", 24, 0.5f, 0.5f, 1, 62, 74 },
        { "octave clamps at 104", 24, 0.5f, 0.5f, 2, 100, 104 },
        { "inversion around D4", 29, 0.5f, 0.5f, 0, 55, 45 },
        { "inversion snaps a tie down", 29, 0.5f, 0.5f, 0, 53, 46 },
        { "inversion keeps the chord root", 29, 0.5f, 0.5f, 0, 50, 50 },
    };
    for (const auto& c : cases)
    {
        NoteRig rig (neutralEffect (c.kind));
        rig.P.activity = c.activity;
        rig.P.offset = c.offset;
        rig.P.octave = c.octave;
        const auto out = rig.piece (0, true, { noteEvent (c.note) });
        ASSERT_EQ (out.size(), 1u) << c.what;
        EXPECT_EQ (out[0].note, c.expected) << c.what;
    }
}

// The event that already has its flag set arrives second. The mono rig must drop it and set the
// flag on the first event instead, while the poly rig must pass the flag on without spreading it
// to the neighbours.
TEST (NotesStage, MonoPassesOnlyTheFirstEventAndMarksIt)
{
    NoteEvent marked = noteEvent (57);
    marked.mono = 1;
    const std::vector<NoteEvent> arriving { noteEvent (50), marked, noteEvent (53) };

    NoteRig mono (neutralEffect (24));
    mono.P.mono = true;
    const auto one = mono.piece (0, true, arriving);
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].note, 50);
    EXPECT_EQ (one[0].mono, 1);
    EXPECT_EQ (mono.state.eventCounter, 1); // the others are not even counted

    NoteRig poly (neutralEffect (24));
    const auto all = poly.piece (0, true, arriving);
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].mono, 0);
    EXPECT_EQ (all[1].mono, 1); // an event keeps its own flag
    EXPECT_EQ (all[2].mono, 0);
}

// A hash equal to the chance has to count as a pass, which is what seed 0 shows. Hashes stay below
// 1, so chance 1 drops nothing.
TEST (NotesStage, ChanceZeroDropsAllButAnExactlyZeroHash)
{
    struct Case { int seed; float chance; int expected; };
    // Seed 0 with counter 0 hashes to exactly 0, so that one event survives chance 0.
    const Case cases[] = { { 1, 0.0f, 0 }, { 0, 0.0f, 1 }, { 1, 1.0f, 40 } };
    for (const auto& c : cases)
    {
        NoteRig rig (neutralEffect (24));
        rig.P.seed = c.seed;
        rig.P.chance = c.chance;
        int passed = 0;
        for (int t = 0; t < 40; ++t)
            passed += (int) rig.piece (t, true, { noteEvent (62) }).size();
        EXPECT_EQ (passed, c.expected) << "seed " << c.seed << " chance " << c.chance;
    }
}

// The event from step 10 is due at 10 + 1 + 0.25 x 16 = 15. The dormant run puts the node to sleep
// at step 11, while the event is still waiting.
TEST (NotesStage, DormantNodeLosesItsDelayedEvents)
{
    for (const bool dormant : { false, true })
    {
        NoteRig rig (neutralEffect (27)); // Note Delay: span 0.25 and J = 1 delay by 5 sixteenths
        rig.P.span = 0.25f;
        EXPECT_TRUE (rig.piece (10, true, { noteEvent (62) }).empty());
        ASSERT_EQ (rig.state.delayedCount, 1);

        if (dormant)
        {
            rig.state.activation = 0.01f;
            EXPECT_TRUE (rig.piece (11, true, { noteEvent (64) }).empty());
            EXPECT_EQ (rig.state.delayedCount, 0);
            EXPECT_EQ (rig.state.asleep, 1);
            EXPECT_EQ (rig.state.eventCounter, 1); // the arriving event was dropped, not counted
            // The node is woken before the listening starts, so the silence must come from the
            // emptied queue and not from a node still asleep.
            rig.state.activation = 1.0f;
        }
        int heard = 0;
        for (int64_t t = 12; t <= 30; ++t)
            heard += (int) rig.piece (t, true).size();
        EXPECT_EQ (heard, dormant ? 0 : 1) << (dormant ? "dormant" : "awake");
    }
}

// Five pieces of 24 make 120 events, so the queue is full after the fourth and the fifth is
// dropped whole. At step 6 all 96 fall due together: 24 fit the list and the other 72 are lost.
TEST (NotesStage, FullListsDropSilently)
{
    // Note Delay aims five pieces of 24 events at step 6: the queue holds 96, the list 24.
    NoteRig rig (neutralEffect (27));
    const std::vector<NoteEvent> arriving (VoiceSlots::capacity, noteEvent (62));
    for (int t = 0; t <= 4; ++t)
    {
        // The delay is 1 + span x 16: step 0 uses 5/16 for six steps and step 4 uses 1/16 for two,
        // so all of them land on step 6.
        rig.P.span = (float) (5 - t) / 16.0f; // delay 6 - t with J = 1
        EXPECT_TRUE (rig.piece (t, true, arriving).empty());
    }
    EXPECT_EQ (rig.state.delayedCount, VoiceState::delayCapacity);
    EXPECT_TRUE (rig.piece (5, true).empty());
    EXPECT_EQ (rig.piece (6, true).size(), (size_t) VoiceSlots::capacity);
    EXPECT_EQ (rig.state.delayedCount, 0); // released or dropped, nothing lingers
}
