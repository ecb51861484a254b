#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{
// Decoded sample audio, shared by a sampler's Sound, the audition and the browser.
struct SampleData
{
    juce::AudioBuffer<float> audio; // stereo; a mono file fills both channels
    double sourceRate = 44100.0;
    float gain = 1.0f;              // loudness gain
};
}
