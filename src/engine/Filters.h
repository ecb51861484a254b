#pragma once
#include "engine/VectorMath.h"
#include <atomic>

namespace korvel
{
// A smoothed stereo state-variable low-pass (trapezoidal integration) with a wet/dry mix:
// an instrument's cutoff and the Low-pass Filter node.
struct LowPass
{
    static constexpr float resetDamping = 1.414f;

    float s1[2] {}, s2[2] {};  // integrator states, left and right
    float g = 0.0f;            // smoothed gain; 0 after a reset
    float k = resetDamping;    // smoothed damping
    float mix = 0.0f;          // smoothed wet amount

    // One piece frame by frame, for a caller that runs several stages in one loop: start,
    // then step for every frame, then finish. process is the same for a piece on its own.
    struct Run
    {
        bool active = false;     // false: the samples pass unchanged
        bool smoothing = false;  // damping, wet amount and gain still move this piece
        float k = 0, mix = 0, g = 0, kTarget = 0, mixTarget = 0, gTarget = 0, c = 0;
        float a = 0, u = 0, w = 0, wet = 0;   // the step's coefficients while settled
        float l1 = 0, l2 = 0, r1 = 0, r2 = 0;

        KORVEL_VECTOR_INLINE void step (float& left, float& right)
        {
            float stepA = a, stepU = u, stepW = w, stepWet = wet;
            if (smoothing)
            {
                k += (kTarget - k) * c;
                mix += (mixTarget - mix) * c;
                g += (gTarget - g) * c;
                const float h = 1.0f / (1.0f + g * (g + k));
                stepA = 2.0f * h - 1.0f;
                stepU = 2.0f * g * h;
                stepW = g * stepU;
                stepWet = mix;
            }
            const float x = left, y = right;
            const float dl = x - l2, dr = y - r2;
            const float nl2 = l2 + stepU * l1 + stepW * dl, nr2 = r2 + stepU * r1 + stepW * dr;
            l1 = stepA * l1 + stepU * dl;
            r1 = stepA * r1 + stepU * dr;
            const float lpLeft = 0.5f * (l2 + nl2), lpRight = 0.5f * (r2 + nr2);
            l2 = nl2;
            r2 = nr2;
            left = x + (lpLeft - x) * stepWet;
            right = y + (lpRight - y) * stepWet;
        }
    };

    void clear();
    // audio thread: filters in place; frequency in Hz, resonance and mix 0..1.
    void process (float* left, float* right, int n, float rate, float frequency, float resonance, float mixTarget);
    Run start (float rate, float frequency, float resonance, float mixTarget);
    void finish (const Run& run);
};

// A four-band adaptive cut that lowers the one presence band dominating an instrument by at
// most about 3 dB, as far as the map's adaptive amount allows.
struct ResonanceTamer
{
    static constexpr int bandCount = 4;
    static constexpr float centres[bandCount] { 2150.0f, 2980.0f, 4050.0f, 5540.0f };
    static constexpr float damping = 0.32f;
    static constexpr float maximumCut = 0.29205f; // gain sum of a 3 dB cut

    struct Band
    {
        float s1[2] {}, s2[2] {};
        float g = 0.0f;
        float h = 1.0f;        // 1 / (1 + g (g + k))
        float energy = 0.0f;   // smoothed
        float gain = 0.0f;     // cut gain
    };

    // One piece frame by frame (as LowPass::Run): the four bands side by side in one short
    // vector per channel, in the state form of the low-pass step.
    struct Run
    {
        using V = vmath::Vec4;
        bool active = false;    // false: nothing happens this piece
        bool cutting = false;   // with no cut the output is the input exactly; the bands still measure
        V h, halfU, a, u, w, gain, s1[2], s2[2];
        V bandSums {};
        float inputSum = 0.0f;

        KORVEL_VECTOR_INLINE void step (float& left, float& right)
        {
            const float in[2] { left, right };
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
                left = in[0] - damping * (removed[0][0] + removed[0][1] + removed[0][2] + removed[0][3]);
                right = in[1] - damping * (removed[1][0] + removed[1][1] + removed[1][2] + removed[1][3]);
            }
        }
    };

    Band bands[bandCount];
    float energy = 0.0f;       // smoothed input energy
    float rate = 48000.0f;
    std::atomic<float> reduction { 0.0f }; // dB, positive; read by the sound panel
    std::atomic<int> centre { 0 };         // Hz of the last winning band; kept across prepare

    void prepare (float sampleRate);
    // audio thread: filters in place; returns the previously published reduction.
    float process (float* left, float* right, int n, float adaptive);
    Run start (float adaptive) const;
    // After the n frames of a run: the bands' energies, the winner, the cut and what is published.
    void finish (const Run& run, int n, float adaptive);
};
}
