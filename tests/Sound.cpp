/*
 * Drives a sound node one piece at a time and checks what it sends to a hosted plug-in, what it
 * renders and what it publishes. Apart from the saturation test, each test builds a SoundRig for a
 * node kind, sets fields of the node, map or clock, queues notes and calls rig.piece(), which
 * hands over the queued events and moves song time on. Results are then read from the rig's sound
 * or from the fake plug-in's log. Settings and notes have to be in place before the piece that
 * should react to them, and the gain fades, so level checks preset gainLevel or run several
 * pieces.
 */
#include "engine/Sampler.h"
#include "engine/TapeDrive.h"
#include "engine/VectorMath.h"
#include "support/AllocationCounter.h"
#include "support/FakePlugin.h"
#include "support/SoundRig.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;
using namespace korvel::test;

namespace
{
// At 48000 Hz a piece lasts 256 / 48000 s, about 5.33 ms; the piece numbers and time limits in the
// tests follow from this.
constexpr int piece = 256;

// A VST3 Instrument node hosting the fake plug-in.
struct HostedInstrument : ::testing::Test
{
    // The rig receives this same object in a unique_ptr, so the pointer here only observes and
    // must not be deleted. Members are initialised in declaration order, so it has to stay above
    // rig.
    FakePlugin* fake = new FakePlugin();
    SoundRig rig { 9, std::unique_ptr<juce::AudioPluginInstance> (fake) };

    // Block numbers start at 0 with the first piece the plug-in processes, so block 1 is the
    // second rig.piece() as long as the plug-in is awake. The logged order is kept, because the
    // sequence checks depend on it.
    std::vector<FakePlugin::MidiRecord> notesOf (int block) const
    {
        std::vector<FakePlugin::MidiRecord> result;
        for (auto& r : fake->notes())
            if (r.block == block)
                result.push_back (r);
        return result;
    }
};

struct Sent
{
    bool on;
    int note;
};

// Checks order as well as content: Offs and Ons are compared position by position, and each has to
// lie on channel 1 at sample 0, the very start of its piece.
void expectSequence (const std::vector<FakePlugin::MidiRecord>& got, std::initializer_list<Sent> wanted)
{
    // A different count leaves this function at once, so the loop below can't index past the end
    // of got. The calling test still goes on.
    ASSERT_EQ (got.size(), wanted.size());
    size_t i = 0;
    for (auto& w : wanted)
    {
        EXPECT_EQ (got[i].isNoteOn(), w.on) << "event " << i;
        EXPECT_EQ (got[i].note(), w.note) << "event " << i;
        EXPECT_EQ (got[i].channel(), 1);
        EXPECT_EQ (got[i].sample, 0);
        ++i;
    }
}

// Song time of silent pieces until the sound stops rendering (at most about 5 s).
double secondsUntilAsleep (SoundRig& rig)
{
    // Counts rendered pieces only; the piece that first comes back unrendered is added in the
    // return value. The limit of 1000 keeps a sound that never sleeps from hanging the test: it
    // then returns 1001 pieces, about 5.34 s, which fails the callers' upper bound.
    int pieces = 0;
    do
        rig.piece();
    while (rig.sound.voice.rendered && ++pieces < 1000);
    return (pieces + 1) * piece / SoundRig::rate;
}

// Looks at the first n frames of each channel, so n must not exceed the buffer's length.
bool allFinite (const juce::AudioBuffer<float>& b, int n)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}
}

// The last argument of note() marks the event as mono. Both Offs must come before the new On
// within the same piece, and the off time of an ended note returns to 0, which stands for "not
// sounding".
TEST_F (HostedInstrument, MonoEventEndsEveryOtherSoundingNoteFirst)
{
    rig.note (60, 0.8f, 2.0f);
    rig.note (64, 0.8f, 2.0f);
    rig.piece();
    rig.note (67, 0.8f, 2.0f, 0, true);
    rig.piece();
    expectSequence (notesOf (0), { { true, 60 }, { true, 64 } });
    expectSequence (notesOf (1), { { false, 60 }, { false, 64 }, { true, 67 } });
    EXPECT_EQ (rig.sound.hosted.noteOffTimes[60], 0.0);
    EXPECT_GT (rig.sound.hosted.noteOffTimes[67], 0.0);
}

// Without the Off in between, the plug-in would get two Ons for key 60 and later a single Off. The
// first note still has almost 2 s to run here, so the Off comes from the new strike and not from
// expiry.
TEST_F (HostedInstrument, ReStruckNoteGetsItsOffBeforeTheNewOn)
{
    rig.note (60, 0.8f, 2.0f);
    rig.piece();
    rig.note (60, 0.5f, 2.0f);
    rig.piece();
    expectSequence (notesOf (1), { { false, 60 }, { true, 60 } });
}

// Offs are not placed inside a piece. Piece 19 starts at 19 x 256 / 48000 = 0.1013 s, the first
// start past the note's end, so the Off lands there at sample 0, slightly late but never early.
TEST_F (HostedInstrument, ExpiredNoteGetsItsOffAtTheStartOfTheNextPiece)
{
    rig.note (60, 0.8f, 0.1f); // ends at 0.1 s: inside piece 18 (0.096..0.101 s)
    for (int k = 0; k < 25; ++k)
        rig.piece();
    const auto log = fake->notes();
    ASSERT_EQ (log.size(), 2u);
    EXPECT_TRUE (log[1].isNoteOff());
    EXPECT_EQ (log[1].block, 19); // the first piece that starts at or after 0.1 s
    EXPECT_EQ (log[1].sample, 0);
    EXPECT_EQ (rig.sound.hosted.noteOffTimes[60], 0.0);
}

TEST_F (HostedInstrument, ResetEndsEverySoundingNoteAtOnce)
{
    rig.note (50, 0.8f, 5.0f);
    rig.note (70, 0.8f, 5.0f);
    rig.piece();
    // The flag is picked up by the next piece, so the Offs appear in block 1 although both notes
    // have almost 5 s left.
    rig.sound.resetPending = 1;
    rig.piece();
    expectSequence (notesOf (1), { { false, 50 }, { false, 70 } });
    for (double t : rig.sound.hosted.noteOffTimes)
        EXPECT_EQ (t, 0.0);
}

// In MIDI a note-on with velocity 0 means note-off, so a very soft note has to be raised to 1.
// Example: 0.004 x 0.79 x 127 = 0.4 would round to 0, while 0.5 x 0.79 x 127 = 50.2 is sent as 50.
TEST_F (HostedInstrument, NoteOnNeverCarriesVelocityZero)
{
    rig.P.variation = 0.0f; // velocity = event velocity (accent 0.5, activity 0.6 give factors of 1)
    struct Case
    {
        float velocity;
        int midi; // what is sent, after the 0.79 of hosted notes
    };
    const Case cases[] { { 0.0001f, 1 }, { 0.004f, 1 }, { 0.5f, 50 }, { 1.0f, 100 } };
    for (auto& c : cases)
    {
        fake->clearLog();
        rig.note (60, c.velocity, 1.0f);
        rig.piece();
        // From the second case on, note 60 is still sounding and its Off comes first, so the On
        // under test is the last entry and not the first.
        const auto log = fake->notes();
        ASSERT_FALSE (log.empty());
        EXPECT_TRUE (log.back().isNoteOn()) << c.velocity;
        EXPECT_EQ (log.back().velocity(), c.midi) << c.velocity;
        // What is stored is the velocity really sent, after rounding and the lower limit, and not
        // the one asked for.
        EXPECT_FLOAT_EQ (rig.sound.hosted.noteVelocities[60], (float) c.midi / 127.0f);
    }
}

// A held note carries the velocity and the seconds it has left. It is sent at 0.7 x 127 = 88.9, so
// 89, without the factor of 0.79 that new notes get, and its off time is the song time of 0 plus
// the remaining 1.5 s. The list is emptied, so nothing is replayed twice.
TEST_F (HostedInstrument, HeldNotesOfACrossfadeAreReplayedWithTheirLengths)
{
    rig.sound.hosted.heldNotes.add ({ 62, 0.7f, 1.5f, 0, 0, 0 });
    rig.sound.hosted.heldNotes.add ({ 65, 0.7f, 0.0f, 0, 0, 0 }); // no time left: not replayed
    rig.piece();
    expectSequence (notesOf (0), { { true, 62 } });
    EXPECT_EQ (notesOf (0)[0].velocity(), 89);
    EXPECT_DOUBLE_EQ (rig.sound.hosted.noteOffTimes[62], 1.5);
    EXPECT_EQ (rig.sound.hosted.heldNotes.count, 0);
}

TEST_F (HostedInstrument, PlugInSeesTheSongClockAndTheParameterLfo)
{
    rig.map.bpm = 120;
    rig.arc.seconds = 3.0;
    rig.arc.beats = 6.5;
    rig.P.param = 0; // "Mix"
    rig.P.centre = 0.5f;
    rig.P.depth = 1.0f;
    rig.P.period = 0.0f; // a 5 s cycle: at 3 s the sine is at 0.6 of it
    // The position is derived from the arc: beat 6.5 lies in the bar that starts at beat 4, and
    // 3.0 s x 48000 gives 144000 samples.
    rig.piece();
    ASSERT_TRUE (fake->hadPosition);
    EXPECT_EQ (fake->lastPlayHead, &rig.sound.hosted.clock);
    EXPECT_EQ (fake->lastPosition.getBpm().orFallback (0.0), 120.0);
    EXPECT_EQ (fake->lastPosition.getPpqPosition().orFallback (0.0), 6.5);
    EXPECT_EQ (fake->lastPosition.getPpqPositionOfLastBarStart().orFallback (-1.0), 4.0);
    EXPECT_EQ (fake->lastPosition.getTimeInSamples().orFallback (0), 144000);
    EXPECT_TRUE (fake->lastPosition.getIsPlaying());
    // The LFO swings around the centre by 0.48 at full depth: sin (216 degrees) = -0.588, so the
    // parameter should stand near 0.218.
    const float expected = 0.5f + (float) std::sin (juce::MathConstants<double>::twoPi * 0.6) * 0.48f;
    EXPECT_NEAR (fake->mix->getValue(), expected, 1.0e-4f);
    EXPECT_NEAR (rig.sound.voice.pluginValue, expected, 1.0e-4f);

    rig.P.param = 7; // no such parameter
    rig.piece();
    // -1 marks "no parameter driven"; it lies outside the 0..1 range of real parameter values.
    EXPECT_EQ (rig.sound.voice.pluginValue, -1.0f);
}

TEST_F (HostedInstrument, OutputOfNaNAndInfinityIsSanitised)
{
    fake->nanOutput = true;
    rig.map.adaptive = 0.0f; // nothing after the sanitiser may raise the level
    // Starting at full gain keeps the fade-in from hiding an output that is too loud in the first
    // pieces.
    rig.sound.gainLevel = 1.0f;
    for (int k = 0; k < 4; ++k)
    {
        rig.piece();
        ASSERT_TRUE (allFinite (rig.sound.output, piece));
        EXPECT_TRUE (std::isfinite (rig.sound.level.load()));
        EXPECT_LE (rig.sound.output.getMagnitude (0, piece), 3.0f + 1.0e-5f);
    }
}

// Sleeping must save the plug-in's work and not just mute it, so the test counts process calls:
// none while asleep, and exactly one for the piece that brings the note.
TEST_F (HostedInstrument, SilentPlugInStopsBeingProcessedAfterTwoSecondsAndWakesOnANote)
{
    rig.sound.voice.activation = 0.0f;
    rig.P.gain = 0.0f; // the node graph scales the gain by the activation
    const double slept = secondsUntilAsleep (rig);
    // 2 s are 375 pieces, and the count includes the first unrendered piece, so the window from
    // 2.0 to 2.02 s allows 376 to 378 pieces.
    EXPECT_GT (slept, 2.0);
    EXPECT_LT (slept, 2.02);
    const int blocks = fake->blocks;
    rig.piece();
    EXPECT_EQ (fake->blocks.load(), blocks);

    rig.sound.voice.activation = 1.0f;
    rig.P.gain = 0.68f;
    rig.note (60);
    rig.piece();
    EXPECT_TRUE (rig.sound.voice.rendered);
    EXPECT_EQ (fake->blocks.load(), blocks + 1);
}

// The plug-in offers one output channel. With the pan in the middle and no drift, both sides must
// match at the last frame; the check against 0.01 rules out that they match only because both are
// silent.
TEST (Sound, MonoPlugInOutputIsCopiedToTheRightChannel)
{
    auto* fake = new FakePlugin (FakePlugin::Options { "Mono", true, 1 });
    fake->constant = 0.25f;
    SoundRig rig (9, std::unique_ptr<juce::AudioPluginInstance> (fake));
    rig.P.pan = 0.5f;
    rig.map.motion = 0.0f; // no pan drift
    for (int k = 0; k < 4; ++k)
        rig.piece();
    EXPECT_GT (rig.sound.output.getSample (1, piece - 1), 0.01f);
    EXPECT_FLOAT_EQ (rig.sound.output.getSample (1, piece - 1), rig.sound.output.getSample (0, piece - 1));
}

// Two runs that differ only in the audition switch are divided, so the gain, the pan and the
// unfinished fade-in cancel out and the trim alone remains: 10^(-6 / 20), about 0.501.
TEST (Sound, MeasuredVstInstrumentIsTrimmedWhenAuditionIsOn)
{
    // peak -2 dB and RMS -14 dB: min (-4 + 2, -20 + 14) = -6 dB.
    auto levelWith = [] (bool audition)
    {
        auto* fake = new FakePlugin();
        fake->constant = 0.25f;
        SoundRig rig (9, std::unique_ptr<juce::AudioPluginInstance> (fake));
        rig.map.audition = audition;
        rig.P.key = 60;
        rig.P.centroid = 900.0f;
        rig.P.peak = -2.0f;
        rig.P.rms = -14.0f;
        for (int k = 0; k < 8; ++k)
            rig.piece();
        return rig.sound.output.getSample (0, piece - 1);
    };
    EXPECT_NEAR (levelWith (true) / levelWith (false), std::pow (10.0f, -6.0f / 20.0f), 1.0e-4f);
}

// Octave shift and folding of incoming notes, read from the published last note.
TEST (Sound, OctaveShiftIsFoldedIntoTheNoteRangeAndBassLockExemptsRhythmVoices)
{
    struct Case
    {
        int globalOctave, octave;
        bool bassLock, rhythmVoice;
        int in, out;
    };
    const Case cases[] {
        { 2, 0, false, false, 100, 100 }, // 124 folds down to 100
        { -2, 0, false, false, 20, 20 },  // -4 folds up to 20
        { 0, 2, false, false, 100, 104 }, // the node's octave is clamped first
        { 0, -2, false, false, 20, 12 },
        { 1, -1, false, false, 60, 60 },
        { 2, 0, true, true, 40, 40 },     // a rhythm voice ignores the global octave under bass lock
        { 2, 0, true, false, 40, 64 },    // other instruments follow it
        { 2, 0, false, true, 40, 64 },
    };
    for (auto& c : cases)
    {
        SoundRig rig (0);
        rig.map.globalOctave = c.globalOctave;
        rig.map.bassLock = c.bassLock;
        rig.P.octave = c.octave;
        rig.P.rhythmVoice = c.rhythmVoice;
        rig.note (c.in);
        rig.piece();
        EXPECT_EQ (rig.sound.voice.lastNote.load(), c.out) << c.in << " octave " << c.globalOctave;
        // Equal temperament around A4 = note 69 = 440 Hz; the voice stores the phase step per
        // sample in radians, so this shows that the oscillator follows the folded note and not
        // only the published number.
        const double f = 440.0 * std::pow (2.0, (c.out - 69) / 12.0);
        EXPECT_FLOAT_EQ (rig.sound.voices[0].increment, (float) (juce::MathConstants<double>::twoPi * f / 48000.0));
        EXPECT_EQ (rig.played.count, 1);
    }
}

// At chance 0 none of the ten events may play, yet each still advances eventCounter. Skipped
// events therefore count as events too, unlike the notes a noise node ignores.
TEST (Sound, ChanceSkipsEventsByTheRepeatableHash)
{
    SoundRig rig (2);
    rig.P.chance = 0.0f;
    for (int k = 0; k < 10; ++k)
        rig.note (60 + k);
    rig.piece();
    EXPECT_EQ (rig.played.count, 0);
    EXPECT_EQ (rig.sound.voice.eventCounter, 10);
}

TEST (Sound, TwentyFifthNoteTakesOverTheQuietestVoice)
{
    SoundRig rig (2); // FM Pluck
    for (int k = 0; k < 24; ++k)
        rig.note (40 + k, 0.8f, k == 7 ? 0.01f : 2.0f); // voice 7 is released almost at once
    rig.piece();
    // 31 pieces are about 165 ms. Note 7 ended after 10 ms and has been fading since, so it is the
    // quietest, but its voice must still be active.
    for (int k = 0; k < 30; ++k)
        rig.piece();
    // With a free voice left, the new note would not have to take one over and the test would
    // prove nothing.
    for (auto& v : rig.sound.voices)
        ASSERT_TRUE (v.active);
    // The phase step identifies the note a voice plays, so comparing it before and after shows
    // which voice was replaced and that the other 23 were left alone.
    float increments[24];
    for (int k = 0; k < 24; ++k)
        increments[k] = rig.sound.voices[k].increment;
    rig.note (90);
    rig.piece();
    for (int k = 0; k < 24; ++k)
        if (k == 7)
            EXPECT_NE (rig.sound.voices[k].increment, increments[k]);
        else
            EXPECT_EQ (rig.sound.voices[k].increment, increments[k]) << k;
    EXPECT_EQ (rig.sound.voice.lastNote.load(), 90);
}

// For kinds 4 and 6, variant 0 means "not chosen" and becomes 1 or 3, while a chosen variant
// passes through. The other two kinds tested have no variants, so theirs is forced to 0.
TEST (Sound, DrumVariantsDefaultByKind)
{
    struct Case
    {
        int kind, in, out;
    };
    const Case cases[] { { 4, 0, 1 }, { 6, 0, 3 }, { 4, 2, 2 }, { 6, 1, 1 }, { 2, 3, 0 }, { 0, 1, 0 } };
    for (auto& c : cases)
    {
        SoundRig rig (c.kind);
        rig.note (60, 0.8f, 0.5f, c.in);
        rig.piece();
        EXPECT_EQ (rig.sound.voices[0].variant, c.out) << c.kind << " " << c.in;
    }
}

TEST (Sound, GranularDroneIgnoresIncomingNotes)
{
    struct Case
    {
        int playback, played;
    };
    const Case cases[] { { 0, 0 }, { 1, 1 }, { 2, 1 }, { 3, 1 } }; // Granular Drone, Keys, One-Shot, Loop
    for (auto& c : cases)
    {
        SoundRig rig (8);
        rig.P.playback = c.playback;
        rig.note (64);
        rig.piece();
        EXPECT_EQ (rig.played.count, c.played) << c.playback;
        EXPECT_EQ (rig.sound.bank->playMode, c.playback);
    }
}

// Effects have no notes to wake them, so a piece with input has to do it. The count of silent
// frames must return to 0 then, otherwise the node would fall asleep again before two new seconds
// of silence.
TEST (Sound, EffectSleepsAfterTwoSecondsOfSilenceAndWakesOnInput)
{
    for (int kind : { 10, 11, 12, 13, 35 })
    {
        SoundRig rig (kind);
        const double slept = secondsUntilAsleep (rig);
        EXPECT_GT (slept, 2.0) << kind;
        EXPECT_LT (slept, 2.02) << kind;
        rig.piece (piece, true, 0.3f, 0.3f);
        EXPECT_TRUE (rig.sound.voice.rendered) << kind;
        EXPECT_EQ (rig.sound.silentFrames, 0) << kind;
    }
}

TEST (Sound, StereoDelayPingPongsOneSixteenthAtSpanZero)
{
    SoundRig rig (10);
    rig.map.bpm = 120;
    rig.P.span = 0.0f;
    rig.P.activity = 1.0f;
    rig.sound.gainLevel = rig.P.gain * 1.28f; // already faded in
    std::vector<float> left, right;
    // 40 pieces are 10240 samples: enough for the first echo at 6000, too short for a second one
    // at 12000.
    for (int k = 0; k < 40; ++k)
    {
        const bool impulse = k == 0;
        // Effects render in place: the buffer holds the input before render() and the output after
        // it. Without clearing, the previous piece's output would be fed back in as new input.
        rig.sound.output.clear();
        if (impulse)
            rig.sound.output.setSample (1, 0, 1.0f); // into the right line only
        // The impulse can't be given as a constant level for piece(), so the test renders directly
        // and has to advance the song time itself.
        rig.sound.render (rig.P, rig.map, rig.arc, piece, true, rig.hrtf);
        rig.advance (piece);
        for (int i = 0; i < piece; ++i)
        {
            left.push_back (rig.sound.output.getSample (0, i));
            right.push_back (rig.sound.output.getSample (1, i));
        }
    }
    // 6000 samples = 15 x 48000 / 120: the right line's echo comes out on the left.
    float before = 0.0f, after = 0.0f;
    for (int i = 200; i < 5990; ++i)
        before = std::max (before, std::abs (left[(size_t) i]));
    for (int i = 6000; i < 6200; ++i)
        after = std::max (after, std::abs (left[(size_t) i]));
    EXPECT_LT (before, 1.0e-6f);
    EXPECT_GT (after, 0.01f);
    EXPECT_GT (after, 10.0f * std::abs (right[6050]));
}

// Input 1.0 and 0.2 is a mid of 0.6 and a side of 0.4. The side is scaled by twice the width: 0
// gives mono, 0.5 leaves the signal as it is, and 1 gives 0.6 + 0.8 = 1.4 and 0.6 - 0.8 = -0.2.
TEST (Sound, WidthScalesTheSideSignal)
{
    struct Case
    {
        float width, left, right;
    };
    const Case cases[] { { 0.0f, 0.6f, 0.6f }, { 0.5f, 1.0f, 0.2f }, { 1.0f, 1.4f, -0.2f } };
    for (auto& c : cases)
    {
        SoundRig rig (35); // the Low-pass Filter node has no tone filter
        rig.P.activity = 0.0f; // and its own filter bypassed
        // 0.78125 x 1.28 = 1, so the levels can be compared directly; presetting gainLevel to that
        // target leaves nothing to fade.
        rig.P.gain = 0.78125f;
        rig.P.width = c.width;
        rig.sound.gainLevel = rig.P.gain * 1.28f;
        rig.piece (piece, true, 1.0f, 0.2f);
        EXPECT_NEAR (rig.sound.output.getSample (0, 100), c.left, 1.0e-5f) << c.width;
        EXPECT_NEAR (rig.sound.output.getSample (1, 100), c.right, 1.0e-5f) << c.width;
    }
}

// The comparison is exact on purpose: a sample's result must not depend on whether it falls into a
// whole vector or into the remainder, or the sound would change with the piece length.
TEST (Sound, SaturationTreatsEverySampleAlikeAtEitherVectorWidth)
{
    // Lengths around whole vectors of both widths, values across the clamp of the tanh.
    const bool wide = vmath::wideVectors;
    for (const int n : { 1, 3, 4, 7, 8, 9, 13, 256 })
        for (int width = 0; width < 2; ++width)
        {
            vmath::wideVectors = width == 1;
            std::vector<float> x ((size_t) n);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = 3.1f * std::sin (0.9f * (float) i) - (i % 5 == 0 ? 6.0f : 0.0f);
            const std::vector<float> input = x;
            saturate (x.data(), n, 1.9f, 0.7f);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (x[(size_t) i], vmath::tanh (input[(size_t) i] * 1.9f) * 0.7f)
                    << "frame " << i << " of " << n << ", wide " << width;
        }
    vmath::wideVectors = wide;
}

// Both times are time constants of an exponential approach: after one of them, 1/e of the distance
// is left, so the gain stands near 0.632 on the way in and 0.368 on the way out.
TEST (Sound, GainFadesInOver230MillisecondsAndOutOver22)
{
    struct Case
    {
        bool audible;
        double seconds;
        float from, to;
    };
    const Case cases[] { { true, 0.23, 0.0f, 1.0f }, { false, 0.022, 1.0f, 0.0f } };
    for (auto& c : cases)
    {
        SoundRig rig (35);
        rig.P.activity = 0.0f;
        rig.P.gain = 0.78125f; // target 1
        rig.sound.gainLevel = c.from;
        const int frames = (int) std::lround (c.seconds * SoundRig::rate);
        // The last piece is shortened so that the time fits exactly: 11040 frames are 43 whole
        // pieces and one of 32. The step repeats the length just rendered because done changes
        // only after the body.
        for (int done = 0; done < frames; done += std::min (piece, frames - done))
            rig.piece (std::min (piece, frames - done), c.audible, 0.5f, 0.5f);
        const float expected = c.to + (c.from - c.to) * std::exp (-1.0f);
        EXPECT_NEAR (rig.sound.gainLevel, expected, 2.0e-3f) << c.audible;
    }
}

// Cutoff 0..1 spans 7.7 octaves above 85 Hz: 0.975 x 7.7 = 7.5075 octaves, about 15.5 kHz. At 1
// the filter is out of the path, and 0 is published in place of a frequency.
TEST (Sound, InstrumentLowPassIsBypassedAtCutoffOne)
{
    struct Case
    {
        float cutoff, published;
    };
    const Case cases[] { { 1.0f, 0.0f }, { 0.975f, 85.0f * std::exp2 (7.5075f) }, { 0.0f, 85.0f } };
    for (auto& c : cases)
    {
        SoundRig rig (0);
        rig.P.cutoff = c.cutoff;
        rig.piece();
        EXPECT_NEAR (rig.sound.publishedCutoff.load(), c.published, 0.05f) << c.cutoff;
    }
}

// The kind in the parameters can change before the sound's buffers fit it. Until prepare() has run
// for the new kind, render() must produce silence and not work with the delay's state.
TEST (Sound, NodeWhoseKindChangedStaysSilentUntilPreparedForIt)
{
    SoundRig rig (10); // prepared as a Stereo Delay
    rig.P.kind = 0;    // now a Synth Pad
    rig.note (60);
    rig.piece();
    EXPECT_FALSE (rig.sound.voice.rendered);
    EXPECT_EQ (rig.sound.output.getMagnitude (0, piece), 0.0f);

    rig.sound.prepare (SoundRig::rate, 0); // same rate, other kind: prepared again
    EXPECT_EQ (rig.sound.preparedKind, 0);
    // Preparing also gives up what the old kind needed: the delay lines shrink to nothing, while
    // the binaural stage is now created.
    EXPECT_EQ (rig.sound.delay.lines.getNumSamples(), 0);
    EXPECT_NE (rig.sound.binaural, nullptr);
    rig.note (60);
    for (int k = 0; k < 20; ++k)
        rig.piece();
    EXPECT_TRUE (rig.sound.voice.rendered);
    EXPECT_GT (rig.sound.level.load(), 1.0e-4f);
}

TEST (Sound, VstInstrumentWithoutPlugInIsSilent)
{
    SoundRig rig (9);
    rig.note (60);
    rig.piece();
    EXPECT_FALSE (rig.sound.voice.rendered);
    EXPECT_EQ (rig.sound.level.load(), 0.0f);
}

// Ignored notes do not even reach the event counter, and the noise has to sound without them.
TEST (Sound, FilteredNoiseIgnoresNotesAndSounds)
{
    SoundRig rig (5);
    rig.note (60);
    for (int k = 0; k < 40; ++k)
        rig.piece();
    EXPECT_EQ (rig.played.count, 0);
    EXPECT_EQ (rig.sound.voice.eventCounter, 0);
    EXPECT_GT (rig.sound.level.load(), 1.0e-4f);
    EXPECT_TRUE (allFinite (rig.sound.output, piece));
}

// After warm-up, rendering any sound kind allocates nothing.
TEST (Sound, RenderAllocatesNothingForAnySoundKind)
{
    for (int kind : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 35 })
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        if (kind == 9 || kind == 13)
            plugin = std::make_unique<FakePlugin> (FakePlugin::Options { "Fake", kind == 9, 2 });
        SoundRig rig (kind, std::move (plugin));
        rig.P.cutoff = 0.6f;
        rig.P.drive = 0.4f;
        rig.P.param = 0;
        rig.P.depth = 0.3f;
        // The pattern mixes the cases that could allocate: chords of three, notes that run out
        // after 50 ms, mono events, short pieces of 100 frames and inaudible pieces. It starts
        // again at k = 0 on each call, so the counted run begins with what the warm-up has already
        // done.
        auto run = [&rig] (int pieces)
        {
            for (int k = 0; k < pieces; ++k)
            {
                for (int j = 0; j < 3; ++j)
                    rig.note (48 + 7 * j + k % 5, 0.7f, 0.05f, 0, k % 7 == 0);
                rig.piece (k % 3 == 0 ? 100 : piece, k % 11 != 0, 0.2f, -0.1f);
            }
        };
        run (40);
        // Counting starts here, after the warm-up, so buffers that grow once on first use are not
        // held against the render code.
        AllocationCounter counter;
        run (60);
        EXPECT_EQ (counter.count(), 0) << kindNames[kind];
    }
}
