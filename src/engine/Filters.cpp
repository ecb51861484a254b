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
        const float h = 1.0f / (1.0f + g * (g + k));
        a = 2.0f * h - 1.0f;
        u = 2.0f * g * h;
        w = g * u;
    }
};

constexpr float smoothingSeconds = 0.022f;
}

void LowPass::clear()
{
    s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
    g = 0.0f;
    k = resetDamping;
    mix = 0.0f;
}

void LowPass::process (float* left, float* right, int n, float rate, float frequency, float resonance,
                       float mixTarget)
{
    if (mixTarget == 0.0f && mix < 1.0e-5f)
    {
        clear();
        return;
    }
    const float target = std::tan (juce::MathConstants<float>::pi * std::min (0.44f * rate, frequency) / rate);
    if (g == 0.0f)
    {
        g = target;
        mix = mixTarget;
    }
    const float c = 1.0f - std::exp (-1.0f / (smoothingSeconds * rate));
    const float dampingTarget = 1.5f - 1.09f * resonance;

    // The 22 ms smoothing of damping, wet amount and gain, frame by frame; once every step is a
    // no-op in float the coefficients stay for the piece.
    const bool settled = k + (dampingTarget - k) * c == k && mix + (mixTarget - mix) * c == mix
                         && g + (target - g) * c == g;
    alignas (16) float as[256], us[256], ws[256], wets[256];
    n = std::min (n, 256);
    if (settled)
    {
        const SvfStep step (g, k);
        std::fill (as, as + n, step.a);
        std::fill (us, us + n, step.u);
        std::fill (ws, ws + n, step.w);
        std::fill (wets, wets + n, mix);
    }
    else
    {
        float smoothK = k, smoothMix = mix, smoothG = g;
        for (int i = 0; i < n; ++i)
        {
            smoothK += (dampingTarget - smoothK) * c;
            smoothMix += (mixTarget - smoothMix) * c;
            smoothG += (target - smoothG) * c;
            us[i] = smoothG;
            ws[i] = smoothK;
            wets[i] = smoothMix;
        }
        k = smoothK;
        mix = smoothMix;
        g = smoothG;
        for (int i = 0; i < n; ++i) // the coefficients, a vector at a time
        {
            const float gi = us[i], h = 1.0f / (1.0f + gi * (gi + ws[i]));
            as[i] = 2.0f * h - 1.0f;
            us[i] = 2.0f * gi * h;
            ws[i] = gi * us[i];
        }
    }

    float l1 = s1[0], l2 = s2[0], r1 = s1[1], r2 = s2[1];
    for (int i = 0; i < n; ++i)
    {
        const float x = left[i], y = right[i];
        const float dl = x - l2, dr = y - r2;
        const float nl2 = l2 + us[i] * l1 + ws[i] * dl, nr2 = r2 + us[i] * r1 + ws[i] * dr;
        l1 = as[i] * l1 + us[i] * dl;
        r1 = as[i] * r1 + us[i] * dr;
        const float lpLeft = 0.5f * (l2 + nl2), lpRight = 0.5f * (r2 + nr2);
        l2 = nl2;
        r2 = nr2;
        left[i] = x + (lpLeft - x) * wets[i];
        right[i] = y + (lpRight - y) * wets[i];
    }
    s1[0] = l1;
    s2[0] = l2;
    s1[1] = r1;
    s2[1] = r2;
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

float ResonanceTamer::process (float* left, float* right, int n, float adaptive)
{
    const float previous = reduction.load (std::memory_order_relaxed);
    if ((adaptive == 0.0f && previous < 1.0e-4f) || n <= 0)
        return previous;

    // The four bands side by side in one short vector per channel, in the state form of SvfStep.
    using V = vmath::Vec4;
    V h, halfU, a, u, w, gain, s1[2], s2[2];
    for (int j = 0; j < bandCount; ++j)
    {
        const SvfStep step (bands[j].g, damping);
        h[j] = bands[j].h;
        a[j] = step.a;
        u[j] = step.u;
        halfU[j] = 0.5f * step.u;
        w[j] = step.w;
        gain[j] = bands[j].gain;
        for (int ch = 0; ch < 2; ++ch)
        {
            s1[ch][j] = bands[j].s1[ch];
            s2[ch][j] = bands[j].s2[ch];
        }
    }
    V bandSums {};
    float inputSum = 0.0f;
    // With no cut the output is the input exactly; the bands still run to measure.
    const bool cutting = gain[0] != 0.0f || gain[1] != 0.0f || gain[2] != 0.0f || gain[3] != 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float in[2] { left[i], right[i] };
        V removed[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const V d = in[ch] - s2[ch];
            const V bp = h * s1[ch] + halfU * d;
            s2[ch] = s2[ch] + u * s1[ch] + w * d;
            s1[ch] = a * s1[ch] + u * d;
            const V part = damping * bp;
            bandSums += part * part;
            removed[ch] = bp * gain;
        }
        inputSum += in[0] * in[0] + in[1] * in[1];
        if (cutting)
        {
            left[i] = in[0] - damping * (removed[0][0] + removed[0][1] + removed[0][2] + removed[0][3]);
            right[i] = in[1] - damping * (removed[1][0] + removed[1][1] + removed[1][2] + removed[1][3]);
        }
    }
    for (int j = 0; j < bandCount; ++j)
        for (int ch = 0; ch < 2; ++ch)
        {
            bands[j].s1[ch] = s1[ch][j];
            bands[j].s2[ch] = s2[ch][j];
        }

    const float T = (float) n / rate;
    const float smoothing = 1.0f - std::exp (-T / 0.145f);
    const float frames = 2.0f * (float) n;
    energy += (inputSum / frames - energy) * smoothing;
    for (int j = 0; j < bandCount; ++j)
        bands[j].energy += (bandSums[j] / frames - bands[j].energy) * smoothing;

    const float d = energy + 1.0e-10f;
    const float l = bands[0].energy + bands[1].energy + bands[2].energy + bands[3].energy + 1.0e-10f;
    int winner = 0;
    float best = 0.0f;
    for (int j = 0; j < bandCount; ++j)
    {
        const float e = bands[j].energy;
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
        const float q = j == winner ? adaptive * maximumCut * L : 0.0f;
        band.gain += (1.0f - std::exp (-T / (q > band.gain ? 0.22f : 0.92f))) * (q - band.gain);
        sum += band.gain;
    }
    if (sum > maximumCut)
    {
        for (auto& band : bands)
            band.gain *= maximumCut / sum;
        sum = 0.0f;
        for (auto& band : bands)
            sum += band.gain;
    }

    if (L > 0.0f)
        centre.store ((int) centres[winner], std::memory_order_relaxed);
    reduction.store (sum >= 1.0f ? 100.0f : -20.0f * std::log10 (1.0f - sum), std::memory_order_relaxed);
    return previous;
}
}
