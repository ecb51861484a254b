#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

namespace korvel
{
// The ring that always holds the last two minutes of the master, with a peak overview.
struct RecentMaster
{
    static constexpr int overviewSize = 600; // 120 s at 5 entries a second
    static constexpr int chunkFrames = 4096; // most frames copied per lock

    juce::AudioBuffer<float> ring;
    int64_t written = 0;
    int generation = 0;
    int hop = 1;                          // frames per overview entry
    float overview[overviewSize] {};

    // Under the engine lock, at device start.
    void prepare (double rate);
    // audio thread, under the engine lock.
    void write (const juce::AudioBuffer<float>& bus, int n);
    // Message thread: the last min(120 s, written) frames into capture. Takes the lock once
    // per chunk; false when nothing was played or the ring was reset or overrun meanwhile.
    bool copyRecent (juce::AudioBuffer<float>& capture, double& rate, juce::CriticalSection& lock,
                     const std::atomic<double>& sampleRate) const;
};
}
