/*
 * Checks a sampler bank by rendering synthetic samples through it and measuring the output, or by
 * reading the state of its voices and grains. A test fills NodeParams, calls reset with them,
 * usually allocates notes, renders blocks and then compares. Two sources make the output readable:
 * sines give a pitch that can be counted, and a ramp gives the frame number itself. Parameters,
 * map and sample data are passed to each render call, so a test can change them between blocks
 * while the bank keeps its voices.
 */
#include "engine/NoteEvent.h"
#include "engine/SampleData.h"
#include "engine/Sampler.h"
#include "engine/VectorMath.h"
#include "map/document/LiveMap.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace korvel;

namespace
{
// Left 0.55 sin(220 Hz), right 0.23 sin(440 Hz), sampled at `rate`.
SampleData sines (int frames, double rate)
{
    // Different pitches and levels keep the two channels apart. At 24000 frames and a rate of
    // 24000 the left channel holds 220 periods in one second, so a change of playback speed shows
    // as a different number of periods per second.
    SampleData data;
    data.sourceRate = rate;
    data.audio.setSize (2, frames);
    for (int k = 0; k < frames; ++k)
    {
        data.audio.setSample (0, k, 0.55f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * k / rate));
        data.audio.setSample (1, k, 0.23f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * k / rate));
    }
    return data;
}

// Frame k holds k on the left and -k on the right: the output shows which frame was read.
SampleData ramp (int frames, double rate)
{
    SampleData data;
    data.sourceRate = rate;
    data.audio.setSize (2, frames);
    for (int k = 0; k < frames; ++k)
    {
        // Whole numbers of this size are exact in a float, so at unity gain a rendered 102 on the
        // left means that frame 102 was read.
        data.audio.setSample (0, k, (float) k);
        data.audio.setSample (1, k, (float) -k);
    }
    return data;
}

NoteEvent note (int number, float velocity, float length)
{
    NoteEvent e;
    e.note = number;
    e.velocity = velocity;
    e.length = length;
    return e;
}

// Counts steps from below zero to zero or above, which is one per period of a sine. A first sample
// of exactly zero is not counted, and silence gives 0.
int upwardCrossings (const float* x, int n)
{
    int count = 0;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            ++count;
    return count;
}

// Renders `blocks` pieces of 256 frames into one long buffer (left, right).
juce::AudioBuffer<float> renderBlocks (Sampler& bank, int blocks, double rate, const SampleData& data,
                                       const NodeParams& P, const LiveMap& map)
{
    // The bank sees the same block length whatever the total, and its state carries on from block
    // to block: 220 blocks become 56320 continuous frames.
    juce::AudioBuffer<float> all (2, blocks * 256), piece (2, 256);
    for (int b = 0; b < blocks; ++b)
    {
        // The piece is reused. Without clearing it, a bank that adds to the buffer, or leaves it
        // alone once its voices have ended, would repeat the previous block.
        piece.clear();
        bank.render (piece, 256, rate, data, P, map);
        for (int c = 0; c < 2; ++c)
            all.copyFrom (c, b * 256, piece, c, 0, 256);
    }
    return all;
}
}

TEST (Sampler, EveryModeSoundsFiniteAndOneShotPlaysAnOctaveUpAcrossRates)
{
    // The source runs at 24 kHz and the output at 48 kHz, so a note at the root reads half a
    // source frame per output frame, and note 72, an octave up, reads one.
    const auto data = sines (24000, 24000.0);
    const LiveMap map;
    for (int mode = 0; mode < 4; ++mode)
        for (bool reverse : { false, true })
        {
            NodeParams P;
            P.kind = 8;
            P.start = 0.1f;
            P.end = 0.9f;
            P.offset = 0.0f;
            P.sourceBpm = 96;
            P.attack = 0.0f;
            P.release = 0.01f;
            P.playback = mode;
            P.reverse = reverse;
            P.sync = mode == 3;
            Sampler bank;
            bank.reset (P);
            if (mode == 0)
                bank.allocateVoice (note (P.rootNote, 0.83f, 1.0f), P);
            else
                bank.allocateVoice (note (72, 0.68f, 0.63f), P);

            const auto out = renderBlocks (bank, 220, 48000.0, data, P, map);
            const float* left = out.getReadPointer (0);
            float peak = 0.0f;
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                // An assertion stops at the first bad sample; an expectation could report each of
                // the 56320 frames.
                ASSERT_TRUE (std::isfinite (left[i])) << mode << reverse;
                peak = std::max (peak, std::abs (left[i]));
            }
            EXPECT_GE (peak, 0.01f) << mode << reverse;
            EXPECT_EQ (bank.voices[0].active != 0, mode == 0) << mode << reverse; // the drone holds, the others end
            if (mode == Sampler::oneShot)
            {
                // 60 blocks are 15360 frames or 0.32 s, in which 440 Hz makes 140.8 periods. The
                // window holds 0.8 s of source and lasts 0.4 s an octave up, so the count ends
                // while the voice still plays. Reversing the sine does not change its period.
                EXPECT_NEAR (upwardCrossings (left, 60 * 256), 141, 2) << reverse;
            }
        }
}

TEST (Sampler, OneShotPlaysItsWindowOnceInEitherDirection)
{
    // s0 is the first source frame of the window and W its length, both for 1000 frames: 0.1 to
    // 0.2 gives 100 and 100, while 0.999 gives 999, which moves back to 968 so that 32 frames
    // still fit.
    struct Case { float start, end; int s0, W; };
    const Case cases[] = {
        { 0.999f, 1.0f, 968, 32 },  // start clamped to N - 32
        { 0.5f, 0.2f, 500, 32 },    // end below start: the minimum window
        { 0.1f, 0.2f, 100, 100 },
    };
    // Source and output at 500 Hz: one source frame per output frame, edge fades of 1.5 frames.
    const auto data = ramp (1000, 500.0);
    const LiveMap map;
    for (const auto& c : cases)
        for (bool reverse : { false, true })
        {
            NodeParams P;
            P.playback = Sampler::oneShot;
            P.start = c.start;
            P.end = c.end;
            P.attack = 0.0f;
            P.reverse = reverse;
            Sampler bank;
            bank.reset (P);
            // The long note keeps the gate open well past the window, so it is the end of the
            // window that must stop the voice. Full velocity lets the output equal the source
            // values.
            bank.allocateVoice (note (P.rootNote, 1.0f, 10.0f), P);
            juce::AudioBuffer<float> out (2, c.W + 8);
            out.clear();
            bank.render (out, out.getNumSamples(), 500.0, data, P, map);

            // The frames next to both edges are left out because the fades lower them. In the
            // third case frame 2 must hold 102 forwards and 100 + 100 - 2 = 198 in reverse.
            for (int i = 2; i <= c.W - 2; ++i)
            {
                const float expected = (float) (reverse ? c.s0 + c.W - i : c.s0 + i);
                ASSERT_NEAR (out.getSample (0, i), expected, 0.01f) << c.start << " " << reverse << " frame " << i;
                ASSERT_NEAR (out.getSample (1, i), -expected, 0.01f);
            }
            // The buffer is 8 frames longer than the window, which leaves frames W + 1 to W + 7 to
            // prove exact silence after the end.
            for (int i = c.W + 1; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (0, i), 0.0f) << "voice still playing at " << i;
            EXPECT_EQ (bank.voices[0].active, 0);
        }
}

TEST (Sampler, StretchSetsTheScanRate)
{
    struct Case { float stretch; double rate; };
    // The three rates above zero lie on 4 * 2^(-6 * stretch): 0 gives 4, a third gives 1 and a
    // half gives 0.5. That curve does not reach zero, so the top of the range is a case of its
    // own, and 0.999 already counts as frozen.
    const Case cases[] = { { 1.0f, 0.0 }, { 0.999f, 0.0 }, { 0.0f, 4.0 }, { 1.0f / 3.0f, 1.0 }, { 0.5f, 0.5 } };
    for (const auto& c : cases)
    {
        NodeParams P;
        P.stretch = c.stretch;
        EXPECT_NEAR (Node::stretchRate (P), c.rate, 1e-6) << c.stretch;
    }

    // A frozen granular voice keeps its scan position.
    const auto data = sines (24000, 48000.0);
    NodeParams P;
    P.playback = Sampler::granularKeys;
    P.stretch = 1.0f;
    Sampler bank;
    bank.reset (P);
    bank.allocateVoice (note (60, 1.0f, 5.0f), P);
    renderBlocks (bank, 20, 48000.0, data, P, LiveMap());
    // The comparison is exact on purpose: at a scan rate of 0 nothing may be added during the 5120
    // frames, not even a rounding error.
    EXPECT_EQ (bank.voices[0].position, 0.0);
}

TEST (Sampler, SyncedLoopFollowsTheMapTempoWhateverTheNote)
{
    struct Case { bool sync; int note; double hertz; };
    // With sync the speed is map tempo over source tempo, 90 / 120 = 0.75, so 220 Hz becomes 165
    // Hz for note 60 and for note 84 alike. Without it the note sets the speed, and 12 semitones
    // double 220 Hz to 440 Hz.
    const Case cases[] = {
        { true, 60, 165.0 }, { true, 84, 165.0 },   // 90 / 120 of the source speed
        { false, 60, 220.0 }, { false, 72, 440.0 },
    };
    const auto data = sines (24000, 24000.0);
    LiveMap map;
    map.bpm = 90;
    for (const auto& c : cases)
    {
        NodeParams P;
        P.playback = Sampler::loop;
        P.sync = c.sync;
        P.sourceBpm = 120;
        P.attack = 0.0f;
        Sampler bank;
        bank.reset (P);
        bank.allocateVoice (note (c.note, 1.0f, 10.0f), P);
        const auto out = renderBlocks (bank, 187, 48000.0, data, P, map); // about 1 s
        EXPECT_NEAR (upwardCrossings (out.getReadPointer (0), 48000), c.hertz, 3.0) << c.sync << " " << c.note;
    }
}

TEST (Sampler, AFullBankGivesTheNextNoteToAReleasedOrQuieterVoice)
{
    NodeParams P;
    P.playback = Sampler::granularKeys;
    // An index of -1 means that no voice gets that treatment, so the third case leaves all voices
    // equal and tests the tie.
    struct Case { int released; int quietest; int expected; };
    const Case cases[] = {
        { 9, -1, 9 },  // only the tenth is released: it is taken, however loud
        { -1, 4, 4 },  // none released: the quietest
        { -1, -1, 0 }, // all alike: the first
    };
    for (const auto& c : cases)
    {
        Sampler bank;
        bank.reset (P);
        for (int i = 0; i < Sampler::voiceCount; ++i)
        {
            bank.allocateVoice (note (50 + i, 0.5f, 1.0f), P);
            // Set by hand because no block is rendered here and a newly taken voice starts at
            // envelope 0. With equal envelopes the velocities alone make one voice quieter than
            // another. The index also relies on an empty bank filling its voices in order.
            bank.voices[i].envelope = 1.0f;
        }
        if (c.released >= 0)
        {
            bank.voices[c.released].gate = 0.0;
            // The released voice is made louder than the 0.5 of the others, which shows that being
            // released counts before loudness.
            bank.voices[c.released].velocity = 1.0f;
        }
        if (c.quietest >= 0)
            bank.voices[c.quietest].velocity = 0.1f;
        bank.allocateVoice (note (90, 0.7f, 2.0f), P);
        // The whole bank is compared, so a second voice disturbed by the new note would show: in
        // the second case voice 4 holds 90 and voice 9 still holds 59.
        for (int i = 0; i < Sampler::voiceCount; ++i)
            EXPECT_EQ (bank.voices[i].note, i == c.expected ? 90 : 50 + i) << c.expected;
        EXPECT_EQ (bank.voices[c.expected].gate, 2.0);
        // The stolen voice starts over from silence and does not inherit the envelope of 1 from
        // the note it replaces.
        EXPECT_EQ (bank.voices[c.expected].envelope, 0.0f);
    }
}

TEST (Sampler, DroneMovesItsRootToTheNearestKeyOfTheMap)
{
    // For map root 7 and sample root 60 the nearest keys are 55 and 67, at -5 and +7, so 55 wins.
    // Root 6 is a tie between 54 and 66, which goes down. The voice's note follows the map root
    // and octave even when untracked, while the semitones, which set the grain step, then contain
    // only the octave.
    struct Case { bool tracking; int octave; int mapRoot; int note; int semitones; };
    const Case cases[] = {
        { true, 0, 7, 55, -5 },   // G below, not above
        { false, 0, 7, 55, 0 },   // untracked: only octave and fine move it
        { false, 1, 7, 67, 12 },
        { true, 0, 6, 54, -6 },
        { true, 0, 5, 65, 5 },
        { true, 0, 0, 60, 0 },
    };
    const auto data = sines (48000, 48000.0);
    for (const auto& c : cases)
    {
        LiveMap map;
        map.root = c.mapRoot;
        NodeParams P;
        P.playback = Sampler::granularDrone;
        P.rootNote = 60;
        P.tracking = c.tracking;
        P.octave = c.octave;
        // Drift and scatter are switched off so that the step is the plain pitch ratio; source and
        // output share one rate. Five semitones down gives 2^(-5/12), about 0.749.
        P.drift = 0.0f;
        P.scatter = 0.0f;
        Sampler bank;
        bank.reset (P);
        // reset alone must start the voice of a drone, since no note is allocated in this test.
        ASSERT_EQ (bank.voices[0].active, 1);
        renderBlocks (bank, 1, 48000.0, data, P, map);
        EXPECT_EQ (bank.voices[0].note, c.note) << c.mapRoot;
        EXPECT_NEAR (bank.voices[0].grains[0].step, std::exp2 (c.semitones / 12.0), 1e-9) << c.mapRoot;
    }
}

TEST (Sampler, GrainsNeverLeaveTheWindow)
{
    struct Case { int frames; double sourceRate; double rate; float start; int mode; };
    // In the first case 40 * 0.999 = 39 is moved back to 8, which leaves the minimum of 32 frames.
    // In the second the rates alone give 96 source frames per output frame, and two octaves make
    // that 384 before the pitch of the note is applied.
    const Case cases[] = {
        { 40, 48000.0, 48000.0, 0.999f, Sampler::granularDrone },
        { 1000, 768000.0, 8000.0, 0.0f, Sampler::granularKeys },   // steps far longer than the window
        { 5000, 1000.0, 192000.0, 0.5f, Sampler::granularDrone },
    };
    for (const auto& c : cases)
    {
        const auto data = sines (c.frames, c.sourceRate);
        NodeParams P;
        P.playback = c.mode;
        P.start = c.start;
        P.spray = 1.0f;
        P.offset = 1.0f;
        P.stretch = 0.0f;
        P.octave = 2;
        P.fine = 1.0f;
        P.drift = 1.0f;
        P.scatter = 0.5f;
        P.density = 1.0f;
        P.grain = 0.0f;
        P.reverse = c.mode == Sampler::granularKeys;
        Sampler bank;
        bank.reset (P);
        for (int i = 0; i < 4; ++i)
            bank.allocateVoice (note (40 + 20 * i, 1.0f, 100.0f), P);
        // Repeats the window rule of the bank. Grain positions count from s0, so the valid range
        // is 0 up to but not including W.
        const int s0 = juce::jlimit (0, c.frames - 32, (int) (c.frames * c.start));
        const double W = c.frames - s0;
        juce::AudioBuffer<float> out (2, 256);
        for (int block = 0; block < 200; ++block)
        {
            out.clear();
            bank.render (out, 256, c.rate, data, P, LiveMap());
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (0, i)) && std::isfinite (out.getSample (1, i)));
            for (auto& voice : bank.voices)
                for (auto& grain : voice.grains)
                {
                    // A phase of 1 or more marks a grain that has finished; its position is left
                    // over and not checked.
                    if (grain.phase < 1.0f)
                    {
                        ASSERT_TRUE (grain.position >= 0.0 && grain.position < W) << grain.position << " of " << W;
                    }
                }
        }
    }
}

// The AVX-512 grain reads (eight frames from one load and a permute where they fall close
// together, one by one where not) give the same bits as the plain build: pitches within and
// beyond the permute's reach, reversed grains, the window's ends, a minimum window faded all
// through, and a window that shrinks under sounding grains.
TEST (Sampler, GrainsSoundTheSameAtEveryVectorWidth)
{
    if (! vmath::wideVectors512)
        GTEST_SKIP() << "no AVX-512 here";
    struct Case { const char* name; int frames; double sourceRate; float start, end, laterStart; int octave; float scatter; };
    const Case cases[] = {
        { "near the source pitch", 48000, 44100.0, 0.1f, 0.9f, 0.1f, 0, 0.0f },
        { "two octaves up, reads spread", 48000, 44100.0, 0.0f, 1.0f, 0.0f, 2, 0.0f },
        { "reversed grains to the sample's end", 20000, 48000.0, 0.5f, 1.0f, 0.5f, 0, 0.6f },
        { "minimum window", 1000, 96000.0, 0.999f, 1.0f, 0.999f, -1, 0.5f },
        { "window shrinks under the grains", 30000, 44100.0, 0.0f, 1.0f, 0.7f, 1, 0.3f },
    };
    // The flag is global to the process. No assertion may return between its first change in the
    // loop and the line that restores it, or later tests would run at the wrong width.
    const bool wide = vmath::wideVectors512;
    for (const auto& c : cases)
    {
        const auto data = sines (c.frames, c.sourceRate);
        NodeParams P;
        P.playback = Sampler::granularKeys;
        P.start = c.start;
        P.end = c.end;
        P.octave = c.octave;
        P.scatter = c.scatter;
        P.spray = 0.8f;
        P.spread = 0.7f;
        P.drift = 0.6f;
        P.density = 1.0f;
        P.grain = 0.05f;
        P.stretch = 0.2f;
        juce::AudioBuffer<float> results[2];
        Sampler banks[2];
        for (int width = 0; width < 2; ++width)
        {
            vmath::wideVectors512 = width == 1;
            auto& bank = banks[width];
            // A copy, because the start moves half-way through and the second width must begin
            // with the first window again. In the last case the start jumps from frame 0 to 21000
            // of 30000 while grains are sounding.
            auto Q = P;
            bank.reset (Q);
            for (int i = 0; i < 6; ++i)
                bank.allocateVoice (note (48 + 5 * i, 0.9f, 100.0f), Q);
            results[width] = renderBlocks (bank, 40, 48000.0, data, Q, LiveMap());
            Q.start = c.laterStart;
            const auto later = renderBlocks (bank, 40, 48000.0, data, Q, LiveMap());
            // Growing with the existing content kept lets the later 40 blocks be placed behind the
            // first 40.
            results[width].setSize (2, 80 * 256, true);
            for (int ch = 0; ch < 2; ++ch)
                results[width].copyFrom (ch, 40 * 256, later, ch, 0, 40 * 256);
        }
        vmath::wideVectors512 = wide;
        // Bytes are compared instead of floats, so that even 0 and -0 count as different. Equality
        // also requires two freshly reset banks to make the same random choices.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (results[0].getReadPointer (ch), results[1].getReadPointer (ch),
                                       sizeof (float) * 80 * 256))
                << c.name << ", channel " << ch;
        for (int v = 0; v < Sampler::voiceCount; ++v)
            for (int k = 0; k < SamplerVoice::grainCount; ++k)
            {
                // Fields are compared one by one because padding inside a grain may differ.
                const auto &a = banks[0].voices[v].grains[k], &b = banks[1].voices[v].grains[k];
                EXPECT_TRUE (std::memcmp (&a.position, &b.position, sizeof a.position) == 0 && std::memcmp (&a.phase, &b.phase, sizeof a.phase) == 0)
                    << c.name << ", voice " << v << " grain " << k;
            }
        // Two silent renders would also match bit for bit, so the output must be audible as well.
        EXPECT_GT (results[1].getMagnitude (0, 80 * 256), 0.01f) << c.name;
    }
}
