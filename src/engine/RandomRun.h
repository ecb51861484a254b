#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// juce::Random's own sequence, drawn inline on a local copy of the seed for a run of samples
// (juce::Random::nextFloat is an out-of-line call per sample). The seed goes back at the end.
struct RandomRun
{
    juce::Random& source;
    juce::uint64 seed;

    explicit RandomRun (juce::Random& r) : source (r), seed ((juce::uint64) r.getSeed()) {}
    ~RandomRun() { source.setSeed ((juce::int64) seed); }
    RandomRun (const RandomRun&) = delete;
    RandomRun& operator= (const RandomRun&) = delete;

    // The same value juce::Random::nextFloat would give.
    float nextFloat()
    {
        seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
        const auto bits = (juce::uint32) (int) (juce::int64) (seed >> 16);
        const float result = (float) bits / ((float) std::numeric_limits<juce::uint32>::max() + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }
};
}
