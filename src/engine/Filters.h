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
        using Pair = vmath::Pair;
        bool active = false;     // false: the samples pass unchanged
        bool smoothing = false;  // damping, wet amount and gain still move this piece
        float k = 0, mix = 0, g = 0, kTarget = 0, mixTarget = 0, gTarget = 0, c = 0;
        float a = 0, u = 0, w = 0, wet = 0;   // the step's coefficients while settled
        Pair s1 {}, s2 {};                     // the integrator states of both channels

        KORVEL_VECTOR_INLINE void step (Pair& frame)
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
            const Pair x = frame;
            const Pair d = x - s2;
            const Pair next2 = s2 + stepU * s1 + stepW * d;
            s1 = stepA * s1 + stepU * d;
            const Pair lp = 0.5f * (s2 + next2);
            s2 = next2;
            frame = x + (lp - x) * stepWet;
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

    // One piece frame by frame (as LowPass::Run): the four bands of both channels side by side in
    // one vector, left's then right's, in the state form of the low-pass step.
    struct Run
    {
        using V = vmath::Vec8;
        using Pair = vmath::Pair;
        bool active = false;    // false: nothing happens this piece
        bool cutting = false;   // with no cut the output is the input exactly; the bands still measure
        V h, halfU, a, u, w, gain, s1, s2;
        vmath::Vec4 bandSums {};
        float inputSum = 0.0f;

        KORVEL_VECTOR_INLINE void step (Pair& frame)
        {
            const V in = __builtin_shufflevector (frame, frame, 0, 0, 0, 0, 1, 1, 1, 1);
            const V d = in - s2;
            const V bp = h * s1 + halfU * d;
            s2 = s2 + u * s1 + w * d;
            s1 = a * s1 + u * d;
            const V part = damping * bp;
            const V square = part * part;
            bandSums = (bandSums + __builtin_shufflevector (square, square, 0, 1, 2, 3))
                       + __builtin_shufflevector (square, square, 4, 5, 6, 7);
            inputSum += frame[0] * frame[0] + frame[1] * frame[1];
            if (cutting)
            {
                // Each channel's ((b0 + b1) + b2) + b3, in lanes 0 and 4.
                const V removed = bp * gain;
                V sum = removed + __builtin_shufflevector (removed, removed, 1, 1, 1, 1, 5, 5, 5, 5);
                sum = sum + __builtin_shufflevector (removed, removed, 2, 2, 2, 2, 6, 6, 6, 6);
                sum = sum + __builtin_shufflevector (removed, removed, 3, 3, 3, 3, 7, 7, 7, 7);
                frame = frame - damping * __builtin_shufflevector (sum, sum, 0, 4, 1, 5);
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
