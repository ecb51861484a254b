#include "engine/Reverb.h"
#include "engine/VectorMath.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace korvel;

namespace
{
// Bits of a float, so that a difference of a single rounding fails the comparison.
uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

juce::Reverb::Parameters randomParameters (juce::Random& random)
{
    juce::Reverb::Parameters p;
    p.roomSize = random.nextFloat();
    p.damping = random.nextFloat();
    p.wetLevel = random.nextFloat();
    // Without the dry signal every rounding of the wet one shows in the output.
    p.dryLevel = random.nextBool() ? 0.0f : random.nextFloat();
    p.width = random.nextFloat();
    p.freezeMode = random.nextInt (8) == 0 ? 1.0f : 0.0f;
    return p;
}

struct Case
{
    double rate;
    int maxBlock;      // blocks of 1..maxBlock frames
    int changeEvery;   // blocks between parameter changes, 0 = never
    juce::Reverb::Parameters start;
};

// Four seconds of noise, with blocks of random length (also beyond a piece), new parameters
// now and then (including freeze), a reset and a new sample rate on the way.
void expectSameAsJuce (const Case& c)
{
    juce::Reverb reference;
    Reverb ours;
    reference.setSampleRate (c.rate);
    ours.setSampleRate (c.rate);
    reference.setParameters (c.start);
    ours.setParameters (c.start);
    juce::Random random (4711);
    const int total = (int) (4.0 * c.rate);
    std::vector<float> left (2048), right (2048), leftOurs (2048), rightOurs (2048);
    int blocks = 0;
    for (int done = 0; done < total; ++blocks)
    {
        if (c.changeEvery > 0 && blocks % c.changeEvery == 0)
        {
            const auto p = randomParameters (random);
            reference.setParameters (p);
            ours.setParameters (p);
        }
        if (blocks == 1500)
        {
            reference.reset();
            ours.reset();
        }
        if (blocks == 2500)
        {
            reference.setSampleRate (c.rate);
            ours.setSampleRate (c.rate);
        }
        const int n = std::min (1 + random.nextInt (c.maxBlock), total - done);
        for (int i = 0; i < n; ++i)
        {
            // Quiet stretches let the tails decay towards the denormal range.
            const float level = (done / 24000) % 4 == 3 ? 0.0f : 1.0f;
            left[(size_t) i] = leftOurs[(size_t) i] = level * (random.nextFloat() * 2.0f - 1.0f);
            right[(size_t) i] = rightOurs[(size_t) i] = level * (random.nextFloat() * 2.0f - 1.0f);
        }
        reference.processStereo (left.data(), right.data(), n);
        ours.processStereo (leftOurs.data(), rightOurs.data(), n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (bitsOf (leftOurs[(size_t) i]), bitsOf (left[(size_t) i]))
                << "left frame " << done + i << " at " << c.rate << " Hz, wide " << vmath::wideVectors << ": " << leftOurs[(size_t) i] << " vs "
                << left[(size_t) i];
            ASSERT_EQ (bitsOf (rightOurs[(size_t) i]), bitsOf (right[(size_t) i]))
                << "right frame " << done + i << " at " << c.rate << " Hz";
        }
        done += n;
    }
}
}

TEST (Reverb, MatchesJuceReverbBitForBit)
{
    const juce::Reverb::Parameters room { 0.84f, 0.79f, 0.42f, 0.0f, 0.94f, 0.0f }; // the shared room's
    const Case cases[] {
        { 48000.0, 256, 7, {} },   // pieces of the engine, parameters moving while the ramps run
        { 48000.0, 256, 0, room },
        { 44100.0, 2048, 3, {} },  // blocks longer than the shortest comb
        { 96000.0, 64, 0, {} },
        { 22050.0, 300, 40, room },
    };
    // Both vector widths, where the processor has AVX2.
    const bool wide = vmath::wideVectors;
    for (const bool useWide : { false, true })
    {
        vmath::wideVectors = wide && useWide;
        for (const auto& c : cases)
            expectSameAsJuce (c);
    }
    vmath::wideVectors = wide;
}
