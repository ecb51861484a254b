#pragma once
#include "engine/Reverb.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{
// The shared send reverb of all instruments: the node graph fills the bus, process adds
// the low-passed wet signal to the master bus at the map's room level.
struct Room
{
    juce::AudioBuffer<float> bus { 2, 256 };   // send bus
    Reverb reverb;
    float wetLeft = 0.0f, wetRight = 0.0f;     // wet low-pass states
    float level = 0.0f;                        // smoothed room level
    float lowPassCoefficient = 0.0f;           // 3850 Hz
    float levelCoefficient = 0.0f;             // 120 ms

    void prepare (double rate);
    // audio thread: adds the room to the master bus.
    void process (juce::AudioBuffer<float>& masterBus, int n, float room);

    // How much of an instrument's output goes to the bus (distance and roomSend 0..1).
    static float sendGain (float distance, float roomSend) { return (distance * 0.95f + 0.25f) * roomSend; }
};
}
