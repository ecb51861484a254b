#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{
// The shared send reverb (completed with the spatial stage).
struct Room
{
    void prepare (double rate);
    // audio thread: adds the room to the master bus.
    void process (juce::AudioBuffer<float>& masterBus, int n, float room);

    // Read and filled by the engine's node graph: the send bus and the smoothed level.
    juce::AudioBuffer<float> bus { 2, 256 };
    float level = 0.0f;
};
}
