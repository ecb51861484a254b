#include "engine/Filters.h"
#include "map/Vocabulary.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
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
    const float c = 1.0f - std::exp (-1.0f / (0.022f * rate));
    const float dampingTarget = 1.5f - 1.09f * resonance;
    float* channels[2] { left, right };
    for (int i = 0; i < n; ++i)
    {
        k += (dampingTarget - k) * c;
        mix += (mixTarget - mix) * c;
        g += (target - g) * c;
        const float h = 1.0f / (1.0f + g * (g + k));
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = channels[ch][i];
            const float bp = ((x - s2[ch]) * g + s1[ch]) * h;
            const float lp = s2[ch] + g * bp;
            s1[ch] = 2.0f * bp - s1[ch];
            s2[ch] = 2.0f * lp - s2[ch];
            channels[ch][i] = x + (lp - x) * mix;
        }
    }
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

    // The four bands side by side, so that one sample of all of them is one short vector.
    float g[bandCount], h[bandCount], gain[bandCount], s1[2][bandCount], s2[2][bandCount];
    for (int j = 0; j < bandCount; ++j)
    {
        g[j] = bands[j].g;
        h[j] = bands[j].h;
        gain[j] = bands[j].gain;
        for (int ch = 0; ch < 2; ++ch)
        {
            s1[ch][j] = bands[j].s1[ch];
            s2[ch][j] = bands[j].s2[ch];
        }
    }
    float inputSum = 0.0f, bandSums[bandCount] {};
    float* channels[2] { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = channels[ch];
        float* a = s1[ch];
        float* b = s2[ch];
        for (int i = 0; i < n; ++i)
        {
            const float in = x[i];
            float removed = 0.0f;
            for (int j = 0; j < bandCount; ++j)
            {
                const float bp = ((in - b[j]) * g[j] + a[j]) * h[j];
                const float lp = b[j] + g[j] * bp;
                a[j] = 2.0f * bp - a[j];
                b[j] = 2.0f * lp - b[j];
                const float part = damping * bp;
                bandSums[j] += part * part;
                removed += bp * gain[j];
            }
            inputSum += in * in;
            x[i] = in - damping * removed;
        }
    }
    for (int j = 0; j < bandCount; ++j)
        for (int ch = 0; ch < 2; ++ch)
        {
            bands[j].s1[ch] = s1[ch][j];
            bands[j].s2[ch] = s2[ch][j];
        }

    const float T = (float) n / rate;
    const float w = 1.0f - std::exp (-T / 0.145f);
    const float frames = 2.0f * (float) n;
    energy += (inputSum / frames - energy) * w;
    for (int j = 0; j < bandCount; ++j)
        bands[j].energy += (bandSums[j] / frames - bands[j].energy) * w;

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
