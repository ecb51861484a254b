/*
 * Tests SynthVoice by rendering single voices offline and measuring pitch, loudness, envelope and
 * phases from the result. voiceFor sets up a voice, render advances it in pieces and returns the
 * left channel, and fundamental, rms and finite judge the samples. A voice keeps its envelope and
 * phases between render calls, so a test may render it further and compare two moments. The last
 * two tests ask for exact equality, between vector widths and between RandomRun and juce::Random.
 */
#include "engine/SynthVoice.h"
#include "engine/VectorMath.h"
#include "engine/RandomRun.h"
#include "map/document/Node.h"
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <vector>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr float dt = (float) (1.0 / rate);

float frequencyOf (int note)
{
    return (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
}

// The increment is in radians per frame: note 57 is 220 Hz, and at 48 kHz that gives about 0.0288.
// Fields not set here keep SynthVoice's defaults.
SynthVoice voiceFor (int note, int variant, float gate)
{
    SynthVoice v;
    v.active = 1;
    v.variant = variant;
    v.velocity = 0.8f;
    v.gate = gate;
    v.increment = juce::MathConstants<float>::twoPi * frequencyOf (note) / (float) rate;
    return v;
}

// Renders the voice for `frames` frames in pieces of 256; returns the left channel.
std::vector<float> render (SynthVoice& v, int kind, const NodeParams& P, int frames, float brightness = 0.5f)
{
    // A fixed seed on every call makes two renders of equal voices comparable sample by sample.
    // Rendering a voice further restarts the random sequence but not the voice.
    juce::Random random (5883);
    juce::AudioBuffer<float> buffer (2, 256);
    std::vector<float> out;
    for (int done = 0; done < frames; done += 256)
    {
        const int n = std::min (256, frames - done);
        buffer.clear();
        v.render (buffer, n, kind, brightness, dt, 0.3f, random, P);
        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

// The lowest spectral peak of x[from..to) that reaches 30 % of the strongest one (20 Hz to 6 kHz).
float fundamental (const std::vector<float>& x, size_t from, size_t to)
{
    // 65536 points at 48 kHz make bins of about 0.73 Hz. JUCE's frequency-only transform works in
    // place and needs twice the transform size.
    constexpr int order = 16, size = 1 << order;
    std::vector<float> data (2 * size, 0.0f);
    const size_t count = std::min (to - from, (size_t) size);
    // The Hann window spans only the samples given, and the rest of data stays zero. For 960 to
    // 16800 that is 15840 samples, padded to 65536.
    for (size_t i = 0; i < count; ++i)
        data[i] = x[from + i] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) count));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    const double binHz = rate / size;
    const int lo = (int) (20.0 / binHz), hi = (int) (6000.0 / binHz);
    float strongest = 0.0f;
    for (int k = lo; k < hi; ++k)
        strongest = std::max (strongest, data[(size_t) k]);
    // The first qualifying local maximum wins rather than the strongest, so a louder overtone does
    // not hide the fundamental.
    for (int k = lo + 1; k < hi; ++k)
    {
        const float a = data[(size_t) k - 1], b = data[(size_t) k], c = data[(size_t) k + 1];
        if (b >= 0.3f * strongest && b >= a && b >= c)
        {
            // A parabola through the three bins places the peak between them: a = 0.5, b = 1, c =
            // 0.7 gives a shift of 0.125 bin.
            const float shift = 0.5f * (a - c) / (a - 2.0f * b + c);
            return (float) ((k + shift) * binHz);
        }
    }
    return 0.0f;
}

float rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

bool finite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
}

TEST (Voices, EachTonalVoiceSoundsAtItsNotesPitch)
{
    struct Case
    {
        const char* name;
        int kind, note;
    };
    const Case cases[] { { "Synth Pad", 0, 57 },  { "Sub Bass", 1, 45 },   { "FM Pluck", 2, 57 },
                         { "Soft Bell", 3, 69 },  { "Drum Kit", 4, 57 },   { "Percussion", 6, 64 },
                         { "FM Pulse", 7, 57 },   { "Synth Pad high", 0, 93 }, { "Sub Bass low", 1, 28 } };
    for (auto& c : cases)
    {
        for (float brightness : { 0.0f, 1.0f })
        {
            NodeParams P;
            P.attack = 0.0f;
            auto v = voiceFor (c.note, 0, 2.0f);
            const auto x = render (v, c.kind, P, (int) (0.5 * rate), brightness);
            ASSERT_TRUE (finite (x)) << c.name;
            EXPECT_GT (rms (x, 960, 16800), 1.0e-3f) << c.name;
            const float f = fundamental (x, 960, 16800); // 20 to 350 ms
            EXPECT_NEAR (f / frequencyOf (c.note), 1.0f, 0.01f) << c.name << " brightness " << brightness;
        }
    }
}

TEST (Voices, KickPitchFallsFromAboveThreeTimesTheNoteTowards089)
{
    NodeParams P;
    auto v = voiceFor (45, 1, 2.0f);
    const float increment = v.increment;
    // After one frame phase1 has advanced by a single step, so it shows the starting pitch
    // directly.
    render (v, 4, P, 1);
    EXPECT_NEAR (v.phase1, 3.14f * increment, 1.0e-6f * increment); // 2.25 + 0.89 at t = 0

    auto kick = voiceFor (45, 1, 2.0f);
    const auto x = render (kick, 4, P, (int) (0.45 * rate));
    ASSERT_TRUE (finite (x));
    EXPECT_NEAR (fundamental (x, 7200, x.size()) / frequencyOf (45), 0.89f, 0.02f); // after 150 ms
}

TEST (Voices, NoiseVariantsAreFiniteAndTicksShorterThanSnares)
{
    NodeParams P;
    float tail[2] {};
    for (int variant : { 2, 3 })
    {
        auto v = voiceFor (60, variant, 2.0f);
        const auto x = render (v, 4, P, (int) (0.2 * rate));
        ASSERT_TRUE (finite (x));
        const float head = rms (x, 0, 480);
        EXPECT_GT (head, 0.01f) << variant;
        // Dividing by the head cancels each variant's own loudness and leaves only how fast it
        // fades. Variant 2 lands in tail[0], variant 3 in tail[1].
        tail[variant - 2] = rms (x, 2400, 4800) / head; // 50 to 100 ms against the first 10
    }
    EXPECT_LT (tail[1], 0.5f * tail[0]); // 31 ms against 81 ms
}

TEST (Voices, AttackTimesFollowTheKind)
{
    struct Case
    {
        int kind;
        int risingFrames, peakFrames; // envelope still below 0.99, and at least 0.999
    };
    // The two frame counts bracket the end of the attack: 0.392 s is 18816 frames, between 18240
    // and 18960, and 0.64 ms is about 31 frames, between 24 and 32.
    const Case cases[] {
        { 0, (int) (0.38 * rate), (int) (0.395 * rate) }, // Synth Pad: 0.16 x 2.45 = 0.392 s
        { 2, 24, 32 },                                     // FM Pluck: 0.64 ms
    };
    for (auto& c : cases)
    {
        NodeParams P;
        P.attack = 0.0f;
        auto rising = voiceFor (60, 0, 5.0f);
        render (rising, c.kind, P, c.risingFrames);
        EXPECT_LT (rising.envelope, 0.99f) << c.kind;
        EXPECT_GT (rising.envelope, 0.5f) << c.kind;
        auto peak = voiceFor (60, 0, 5.0f);
        render (peak, c.kind, P, c.peakFrames);
        EXPECT_GT (peak.envelope, 0.999f) << c.kind;
    }
}

TEST (Voices, KickDecaysWith112MillisecondsWhileHeldAndFasterAfter)
{
    NodeParams P;
    auto held = voiceFor (45, 1, 5.0f);
    render (held, 4, P, (int) (0.1 * rate));
    const float at100 = held.envelope;
    // Goes on from 100 ms to 212 ms. Two readings one time constant apart must have a ratio of
    // 1/e, whatever level the decay started from.
    render (held, 4, P, (int) (0.112 * rate));
    EXPECT_NEAR (held.envelope / at100, std::exp (-1.0f), 0.005f);

    auto released = voiceFor (45, 1, 0.1f);
    render (released, 4, P, (int) (0.212 * rate));
    EXPECT_LT (released.envelope, 0.9f * held.envelope);
}

TEST (Voices, ReleasedVoiceEndsButNeverWithinItsFirst20Milliseconds)
{
    NodeParams P;
    auto v = voiceFor (60, 0, 0.0f); // released from the start
    render (v, 2, P, (int) (0.019 * rate));
    EXPECT_TRUE (v.active);
    render (v, 2, P, (int) (0.002 * rate));
    EXPECT_FALSE (v.active);

    auto note = voiceFor (60, 0, 0.05f);
    int frames = 0;
    // The 20 s bound makes a voice that never ends fail the test instead of hanging it.
    while (note.active && frames < (int) (20 * rate))
    {
        render (note, 2, P, 256);
        frames += 256;
    }
    EXPECT_FALSE (note.active);
    EXPECT_LT (note.envelope, 0.00015f);
}

TEST (Voices, WithoutDriftBothPhasesRunTogether)
{
    NodeParams P;
    P.drift = 0.0f;
    for (int kind : { 0, 2, 7 })
    {
        auto v = voiceFor (60, 0, 2.0f);
        render (v, kind, P, (int) rate);
        // Exact equality is meant: without drift both phases must take the same rounded steps over
        // all 48000 frames.
        EXPECT_EQ (v.phase1, v.phase2) << kind;
    }
    P.drift = 1.0f;
    auto v = voiceFor (60, 0, 2.0f);
    render (v, 0, P, (int) rate);
    EXPECT_NE (v.phase1, v.phase2);
}

TEST (Voices, EveryVectorWidthRendersTheSameSamples)
{
    // The flag outlives this test, so its value is saved and put back. The comparison is an
    // EXPECT, which does not leave the test, so the restoring line is reached.
    const bool wide = vmath::wideVectors;
    struct Case
    {
        int kind, variant;
    };
    const Case cases[] { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 1 }, { 4, 2 }, { 6, 3 }, { 7, 0 } };
    for (auto& c : cases)
    {
        NodeParams P;
        std::vector<float> results[2];
        for (int width = 0; width < 2; ++width)
        {
            vmath::wideVectors = width == 1;
            auto v = voiceFor (50, c.variant, 0.3f);
            results[width] = render (v, c.kind, P, 20000 + 77, 0.7f); // ends in a partial vector
        }
        EXPECT_EQ (results[0], results[1]) << c.kind << " variant " << c.variant;
    }
    vmath::wideVectors = wide;
}

TEST (Voices, InlineNoiseDrawsJuceRandomsOwnSequence)
{
    juce::Random reference (5883), drawn (5883);
    {
        // The scope destroys run before drawn is inspected, so the seed is compared as the
        // finished run leaves it.
        RandomRun run (drawn);
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ (run.nextFloat(), reference.nextFloat()) << i;
    }
    EXPECT_EQ (drawn.getSeed(), reference.getSeed());
    EXPECT_EQ (drawn.nextInt(), reference.nextInt());
}
