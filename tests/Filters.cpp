/*
 * Sends sine waves through the low-pass and the resonance tamer in short blocks, then measures the
 * level once the filter has settled or reads the filter's own state. A Sine is overwritten in
 * place, so its input level or a copy has to be taken before the run. The filters carry state from
 * block to block: a response test takes a new filter per case, while the fade and release tests
 * feed several signals to one filter as successive stretches of time.
 */
#include "engine/Filters.h"
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <vector>

using namespace korvel;

namespace
{
constexpr float rate = 48000.0f;
constexpr float pi = 3.14159265358979f;

// A stereo sine of the given amplitude, `seconds` long.
struct Sine
{
    std::vector<float> left, right;

    Sine (float frequency, float seconds, float amplitude = 0.3f)
    {
        const auto n = (size_t) (seconds * rate);
        for (size_t i = 0; i < n; ++i)
        {
            const float x = amplitude * std::sin (2.0f * pi * frequency * (float) i / rate);
            left.push_back (x);
            right.push_back (x);
        }
    }
};

// Skips the first `from` samples, where the filter is still settling. `from` must be below the
// length, or the division has no samples to count.
float rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (x.size() - from));
}

// For amplitudes, not powers: a ratio of 0.5 is about -6 dB. The ratio must be above 0.
float decibels (float ratio) { return 20.0f * std::log10 (ratio); }

// The trapezoidal state-variable low-pass: the analogue 1 / (s^2 + k s + 1), prewarped.
float lowPassGain (float f, float cutoff, float k)
{
    // At the cutoff w is 1 and the real part vanishes, leaving a gain of 1 / k. With k = 0.41 that
    // is about +7.7 dB.
    const float w = std::tan (pi * f / rate) / std::tan (pi * cutoff / rate);
    return 1.0f / std::abs (std::complex<float> (1.0f - w * w, k * w));
}

template <typename Process>
void inPieces (Sine& s, Process process)
{
    for (size_t done = 0; done < s.left.size(); done += 256)
    {
        // The last piece may be shorter: 48000 samples make 187 pieces of 256 and one of 128.
        const int n = (int) std::min<size_t> (256, s.left.size() - done);
        process (s.left.data() + done, s.right.data() + done, n);
    }
}
}

TEST (Filters, LowPassResponseFollowsTheStateVariableFormula)
{
    struct Case
    {
        float cutoff, resonance, frequency;
    };
    // Below, at and above the cutoff with little resonance, then full resonance at the cutoff,
    // none three octaves above it, and a cutoff high enough for the prewarping to matter.
    const Case cases[] { { 1000.0f, 0.08f, 250.0f },  { 1000.0f, 0.08f, 1000.0f }, { 1000.0f, 0.08f, 4000.0f },
                         { 5000.0f, 1.0f, 5000.0f },  { 300.0f, 0.0f, 2400.0f },   { 12000.0f, 0.5f, 9000.0f } };
    for (auto& c : cases)
    {
        LowPass filter;
        Sine s (c.frequency, 1.0f);
        const float in = rms (s.left, 24000);
        inPieces (s, [&] (float* l, float* r, int n) { filter.process (l, r, n, rate, c.cutoff, c.resonance, 1.0f); });
        // Resonance lowers the damping: 0.08 gives k = 1.4128 and 1.0 gives 0.41.
        const float k = 1.5f - 1.09f * c.resonance;
        EXPECT_NEAR (decibels (rms (s.left, 24000) / in), decibels (lowPassGain (c.frequency, c.cutoff, k)), 0.05f)
            << c.cutoff << " Hz at " << c.frequency;
        EXPECT_NEAR (filter.k, k, 1.0e-4f); // float smoothing settles within about 6e-5
    }
}

TEST (Filters, LowPassLimitsItsFrequencyBelowNyquist)
{
    LowPass filter;
    Sine s (1000.0f, 0.1f);
    inPieces (s, [&] (float* l, float* r, int n) { filter.process (l, r, n, rate, 30000.0f, 0.5f, 1.0f); });
    // The cutoff is held at 0.44 of the rate, 21120 Hz here. At 30000 Hz the tangent would be
    // negative. Dividing by the expected value makes the tolerance relative.
    EXPECT_NEAR (filter.g / std::tan (pi * 0.44f), 1.0f, 1.0e-4f);
    EXPECT_TRUE (std::isfinite (s.left.back()));
}

TEST (Filters, LowPassKeepsFilteringUntilItsMixHasFadedThenResets)
{
    LowPass filter;
    Sine warm (1000.0f, 0.2f);
    inPieces (warm, [&] (float* l, float* r, int n) { filter.process (l, r, n, rate, 500.0f, 0.2f, 1.0f); });
    // The mix falls with 22 ms: below 1e-5 after ln (1e5) x 22 ms = 253 ms.
    Sine fade (1000.0f, 0.24f);
    inPieces (fade, [&] (float* l, float* r, int n) { filter.process (l, r, n, rate, 500.0f, 0.2f, 0.0f); });
    // After 240 ms the mix is still about 1.8e-5, so the filter must not have reset yet. The next
    // 40 ms take it below the limit.
    EXPECT_NE (filter.g, 0.0f);
    EXPECT_GT (filter.mix, 0.0f);
    Sine after (1000.0f, 0.04f);
    const auto untouched = after.left;
    inPieces (after, [&] (float* l, float* r, int n) { filter.process (l, r, n, rate, 500.0f, 0.2f, 0.0f); });
    EXPECT_EQ (filter.g, 0.0f);
    EXPECT_EQ (filter.mix, 0.0f);
    EXPECT_EQ (filter.k, LowPass::resetDamping);
    // The filter is still running when this signal starts, so just the last sample has to match
    // the input exactly.
    EXPECT_EQ (after.left.back(), untouched.back());
}

TEST (Filters, TamerCutsADominantPresenceBandByAboutThreeDecibels)
{
    struct Case
    {
        float frequency, lowest, highest; // loss in dB after settling
    };
    const Case cases[] { { 240.0f, 0.0f, 0.1f }, { 2980.0f, 2.5f, 3.1f } };
    for (auto& c : cases)
    {
        ResonanceTamer tamer;
        tamer.prepare (rate);
        Sine s (c.frequency, 4.0f);
        const float in = rms (s.left, (size_t) (3.0f * rate));
        inPieces (s, [&] (float* l, float* r, int n) { tamer.process (l, r, n, 1.0f); });
        // The sign turns a drop in level into a positive loss; a boost would be negative and fail
        // the lower bound.
        const float loss = -decibels (rms (s.left, (size_t) (3.0f * rate)) / in);
        EXPECT_GE (loss, c.lowest) << c.frequency;
        EXPECT_LE (loss, c.highest) << c.frequency;
    }
}

TEST (Filters, TamerReleasesWithoutAdaptiveAndThenStopsProcessing)
{
    ResonanceTamer tamer;
    tamer.prepare (rate);
    Sine s (4050.0f, 3.0f);
    inPieces (s, [&] (float* l, float* r, int n) { tamer.process (l, r, n, 1.0f); });
    EXPECT_EQ (tamer.centre.load(), 4050);
    float gains = 0.0f;
    for (auto& band : tamer.bands)
        gains += band.gain;
    // Makes sure there is a cut to release, and keeps the division below away from zero.
    ASSERT_GT (gains, 0.2f);

    // 0.92 s of release with adaptive 0: the cut falls to 1 / e.
    Sine release (4050.0f, 0.92f);
    inPieces (release, [&] (float* l, float* r, int n) { tamer.process (l, r, n, 0.0f); });
    float left = 0.0f;
    for (auto& band : tamer.bands)
        left += band.gain;
    EXPECT_NEAR (left / gains, std::exp (-1.0f), 0.03f);

    // About 22 further release times, which leave practically nothing of the cut. The idle signal
    // must then come out identical in every sample.
    Sine rest (4050.0f, 20.0f);
    inPieces (rest, [&] (float* l, float* r, int n) { tamer.process (l, r, n, 0.0f); });
    EXPECT_LT (tamer.reduction.load(), 1.0e-4f);
    Sine idle (4050.0f, 0.01f);
    const auto untouched = idle.left;
    inPieces (idle, [&] (float* l, float* r, int n) { tamer.process (l, r, n, 0.0f); });
    EXPECT_EQ (idle.left, untouched);

    tamer.prepare (rate);
    EXPECT_EQ (tamer.reduction.load(), 0.0f);
    EXPECT_EQ (tamer.centre.load(), 4050); // the last winner stays shown
}
