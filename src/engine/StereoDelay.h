#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{
struct NodeParams;
struct LiveMap;

// The Stereo Delay node: a ping-pong delay of 1 + 4 x span sixteenths whose two lines feed back
// through a low-pass on the other side.
struct StereoDelay
{
    juce::AudioBuffer<float> lines;   // 2 x (2 x rate) samples while prepared
    float time = 0.0f;                // smoothed delay in samples, 0 = not set
    int write = 0;                    // write position in the lines
    float first = 0.0f, second = 0.0f; // filtered feedback read from the right and the left line

    // Message thread (or the audio thread on device start): two seconds of lines at the rate.
    void prepare (double rate);
    // Frees the lines: the node is of another kind now.
    void release();
    // audio thread: adds the delayed signal to both channels in place; activity is the wet amount.
    void process (float* left, float* right, int n, float rate, float toneLevel, const NodeParams& P,
                  const LiveMap& map);
};
}
