/*
 * Holds two stereo filters built on the same state-variable step: a smoothed low-pass, and a tamer
 * that turns down whichever of four bands stands out. Both work in three stages: start copies
 * state and coefficients into a Run, the Run steps through the frames, and finish writes the state
 * back. The process methods do all three for one piece. The tamer measures during a piece and
 * changes its gains in finish, so a cut takes effect from the next piece on.
 */
#include "engine/Filters.h"
#include "engine/VectorMath.h"
#include "map/document/Vocabulary.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
// One trapezoidal state-variable step, bp = ((x - s2) g + s1) h, lp = s2 + g bp, s1' = 2 bp - s1,
// s2' = 2 lp - s2 with h = 1 / (1 + g (g + k)), rearranged so that each new state depends on the
// old ones through one multiply and add: with d = x - s2, u = 2 g h and w = 2 g^2 h,
//   s1' = (2h - 1) s1 + u d,   s2' = s2 + u s1 + w d,   bp = h s1 + (u / 2) d,   lp = (s2 + s2') / 2.
struct SvfStep
{
    float a, u, w; // 2h - 1, 2gh, 2g^2 h

    SvfStep (float g, float k)
    {
        // With g and k both 1, h is 1/3, a is -1/3, and u and w are 2/3.
        const float h = 1.0f / (1.0f + g * (g + k));
        a = 2.0f * h - 1.0f;
        u = 2.0f * g * h;
        w = g * u;
    }
};

constexpr float smoothingSeconds = 0.022f;

// A run over a piece on its own.
template <typename Run>
void stepFrames (Run& run, float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        vmath::Pair frame = vmath::pair (left[i], right[i]);
        run.step (frame);
        left[i] = frame[0];
        right[i] = frame[1];
    }
}
}

void LowPass::clear()
{
    s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
    // Zero marks the filter as not yet started, so the next active start jumps to its target
    // frequency and wet amount instead of gliding there.
    g = 0.0f;
    k = resetDamping;
    mix = 0.0f;
}

LowPass::Run LowPass::start (float rate, float frequency, float resonance, float mixTarget)
{
    Run run;
    // A filter that is turned off keeps running until its wet amount has faded out. Only then is
    // the state dropped, and finish ignores the inactive run.
    if (mixTarget == 0.0f && mix < 1.0e-5f)
    {
        clear();
        return run;
    }
    run.active = true;
    // The tangent grows without bound towards half the rate, so the frequency is held to 0.44 of
    // it, 21120 Hz at 48000.
    const float target = std::tan (juce::MathConstants<float>::pi * std::min (0.44f * rate, frequency) / rate);
    if (g == 0.0f)
    {
        g = target;
        mix = mixTarget;
    }
    const float c = 1.0f - std::exp (-1.0f / (smoothingSeconds * rate));
    // More resonance means less damping: 1.5 at resonance 0 and 0.41 at 1.
    const float dampingTarget = 1.5f - 1.09f * resonance;

    // The 22 ms smoothing of damping, wet amount and gain, frame by frame; once every step is a
    // no-op in float the coefficients stay for the piece.
    run.smoothing = ! (k + (dampingTarget - k) * c == k && mix + (mixTarget - mix) * c == mix
                       && g + (target - g) * c == g);
    run.k = k;
    run.mix = mix;
    run.g = g;
    run.kTarget = dampingTarget;
    run.mixTarget = mixTarget;
    run.gTarget = target;
    run.c = c;
    const SvfStep step (g, k);
    run.a = step.a;
    run.u = step.u;
    run.w = step.w;
    run.wet = mix;
    run.s1 = vmath::pair (s1[0], s1[1]);
    run.s2 = vmath::pair (s2[0], s2[1]);
    return run;
}

void LowPass::finish (const Run& run)
{
    // An inactive run holds no state; copying it back would overwrite what start has just cleared.
    if (! run.active)
        return;
    k = run.k;
    mix = run.mix;
    g = run.g;
    for (int ch = 0; ch < 2; ++ch)
    {
        s1[ch] = run.s1[ch];
        s2[ch] = run.s2[ch];
    }
}

void LowPass::process (float* left, float* right, int n, float rate, float frequency, float resonance,
                       float mixTarget)
{
    Run run = start (rate, frequency, resonance, mixTarget);
    if (! run.active)
        return;
    stepFrames (run, left, right, n);
    finish (run);
}

void ResonanceTamer::prepare (float sampleRate)
{
    rate = sampleRate;
    energy = 0.0f;
    for (int j = 0; j < bandCount; ++j)
    {
        auto& b = bands[j];
        b = Band {};
        b.g = std::tan (juce::MathConstants<float>::pi * std::min (centres[j] / rate, 0.43f));
        b.h = 1.0f / ((b.g + damping) * b.g + 1.0f);
    }
    reduction.store (0.0f, std::memory_order_relaxed);
}

ResonanceTamer::Run ResonanceTamer::start (float adaptive) const
{
    Run run;
    // With the amount at 0 it still runs until the last reduction has died away, so the gains are
    // released gradually.
    run.active = ! (adaptive == 0.0f && reduction.load (std::memory_order_relaxed) < 1.0e-4f);
    if (! run.active)
        return run;
    for (int j = 0; j < bandCount; ++j)
    {
        const SvfStep step (bands[j].g, damping);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Lanes 0 to 3 are the left channel's bands and 4 to 7 the right's: band 2 on the
            // right is lane 6.
            const int lane = 4 * ch + j;
            run.h[lane] = bands[j].h;
            run.a[lane] = step.a;
            run.u[lane] = step.u;
            run.halfU[lane] = 0.5f * step.u;
            run.w[lane] = step.w;
            run.gain[lane] = bands[j].gain;
            run.s1[lane] = bands[j].s1[ch];
            run.s2[lane] = bands[j].s2[ch];
        }
    }
    // Four lanes are enough to check, since both channels of a band share one gain.
    run.cutting = run.gain[0] != 0.0f || run.gain[1] != 0.0f || run.gain[2] != 0.0f || run.gain[3] != 0.0f;
    return run;
}

float ResonanceTamer::process (float* left, float* right, int n, float adaptive)
{
    // Read before finish replaces it: the caller gets the reduction in force during this piece, in
    // decibels.
    const float previous = reduction.load (std::memory_order_relaxed);
    if (n <= 0)
        return previous;
    Run run = start (adaptive);
    if (! run.active)
        return previous;
    stepFrames (run, left, right, n);
    finish (run, n, adaptive);
    return previous;
}

void ResonanceTamer::finish (const Run& run, int n, float adaptive)
{
    if (! run.active || n <= 0)
        return;
    for (int j = 0; j < bandCount; ++j)
        for (int ch = 0; ch < 2; ++ch)
        {
            bands[j].s1[ch] = run.s1[4 * ch + j];
            bands[j].s2[ch] = run.s2[4 * ch + j];
        }

    const float T = (float) n / rate;
    // Worked out from the piece's duration, so the 145 ms response does not depend on how the
    // pieces are cut. 256 frames at 48000 Hz give about 0.036.
    const float smoothing = 1.0f - std::exp (-T / 0.145f);
    const float frames = 2.0f * (float) n;
    energy += (run.inputSum / frames - energy) * smoothing;
    for (int j = 0; j < bandCount; ++j)
        bands[j].energy += (run.bandSums[j] / frames - bands[j].energy) * smoothing;
    // The small term keeps the divisions below defined in silence.
    const float d = energy + 1.0e-10f;
    const float l = bands[0].energy + bands[1].energy + bands[2].energy + bands[3].energy + 1.0e-10f;
    int winner = 0;
    float best = 0.0f;
    for (int j = 0; j < bandCount; ++j)
    {
        const float e = bands[j].energy;
        // A band must stand out against the whole signal and against the other bands, and be above
        // a tiny absolute level. Four equal bands hold 0.25 of l each, which makes the second
        // argument negative.
        const float score = smoothstep ((e / d - 0.045f) * 3.2f) * smoothstep ((e / l - 0.29f) * 4.3f)
                            * smoothstep ((e - 1.0e-7f) * 100000.0f);
        if (j == 0 || score > best)
        {
            best = score;
            winner = j;
        }
    }
    const float L = std::max (0.0f, best);

    float sum = 0.0f;
    for (int j = 0; j < bandCount; ++j)
    {
        auto& band = bands[j];
        // Only the winner gets a target above 0; the other bands are let go. Gains rise with a
        // time constant of 0.22 seconds and fall with 0.92.
        const float q = j == winner ? adaptive * maximumCut * L : 0.0f;
        band.gain += (1.0f - std::exp (-T / (q > band.gain ? 0.22f : 0.92f))) * (q - band.gain);
        sum += band.gain;
    }
    // When the winner changes, the old band is still releasing while the new one rises, so their
    // sum can pass the limit. Scaling all by the same factor keeps their proportions.
    if (sum > maximumCut)
    {
        for (auto& band : bands)
            band.gain *= maximumCut / sum;
        sum = 0.0f;
        for (auto& band : bands)
            sum += band.gain;
    }

    // Without a winner that scores, the last centre stays published.
    if (L > 0.0f)
        centre.store ((int) centres[winner], std::memory_order_relaxed);
    // A summed cut of 0.5 is published as about 6 dB. From 1 on the logarithm has no finite value,
    // so 100 stands in.
    reduction.store (sum >= 1.0f ? 100.0f : -20.0f * std::log10 (1.0f - sum), std::memory_order_relaxed);
}
}
