#pragma once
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

    void clear();
    // audio thread: filters in place; frequency in Hz, resonance and mix 0..1.
    void process (float* left, float* right, int n, float rate, float frequency, float resonance, float mixTarget);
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

    Band bands[bandCount];
    float energy = 0.0f;       // smoothed input energy
    float rate = 48000.0f;
    std::atomic<float> reduction { 0.0f }; // dB, positive; read by the sound panel
    std::atomic<int> centre { 0 };         // Hz of the last winning band; kept across prepare

    void prepare (float sampleRate);
    // audio thread: filters in place; returns the previously published reduction.
    float process (float* left, float* right, int n, float adaptive);
};
}
