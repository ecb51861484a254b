// One 256-frame piece through the engine's reverb and through juce::Reverb, whose output it
// reproduces, with the damping ramp moving as a Reverb node's tone makes it.
#include "engine/Reverb.h"
#include <benchmark/benchmark.h>

using namespace korvel;

namespace
{
template <typename R>
void reverbPiece (benchmark::State& state)
{
    R reverb;
    reverb.setSampleRate (48000.0);
    juce::Reverb::Parameters parameters;
    // Noise made beforehand: drawing it would cost as much as the reverb.
    constexpr int pieces = 16;
    static float noise[2][pieces * 256];
    juce::Random random (17);
    for (auto& channel : noise)
        for (auto& x : channel)
            x = random.nextFloat() - 0.5f;
    float left[256], right[256];
    int piece = 0;
    for (auto _ : state)
    {
        std::copy_n (noise[0] + piece % pieces * 256, 256, left);
        std::copy_n (noise[1] + piece % pieces * 256, 256, right);
        parameters.damping = 0.5f + 0.1f * (float) (++piece % 7);
        reverb.setParameters (parameters);
        reverb.processStereo (left, right, 256);
        benchmark::DoNotOptimize (left);
    }
}
}

BENCHMARK_TEMPLATE (reverbPiece, Reverb);
BENCHMARK_TEMPLATE (reverbPiece, juce::Reverb);
