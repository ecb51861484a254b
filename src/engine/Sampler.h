#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{
struct NoteEvent;
struct NodeParams;
struct LiveMap;
struct SampleData;

// One sampler bank with its ten voices (completed with the sampler).
struct Sampler
{
    // Read by the instrument part: the mode of the last reset.
    int playMode = -1; // -1 until the first reset

    void reset (const NodeParams& P);
    void allocateVoice (const NoteEvent& event, const NodeParams& P);
    // audio thread: adds n frames of all active voices.
    void render (juce::AudioBuffer<float>& output, int n, double rate, const SampleData& sample,
                 const NodeParams& P, const LiveMap& map);
};
}
