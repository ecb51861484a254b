#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

namespace korvel
{
struct NodeParams;

// One voice of the built-in instruments (Synth Pad, Sub Bass, FM Pluck, Soft Bell, Drum Kit,
// Percussion, FM Pulse): two sine phases under an attack, decay and release envelope.
struct SynthVoice
{
    float phase1 = 0.0f;     // radians
    float phase2 = 0.0f;     // radians
    float increment = 0.0f;  // radians per sample
    float envelope = 0.0f;   // 0..1
    float elapsed = 0.0f;    // seconds since the note started
    float gate = 0.0f;       // seconds; held while elapsed < gate
    float velocity = 0.0f;
    int variant = 0;         // 0 tonal, 1 kick, 2 snare, 3 tick
    uint8_t active = 0;

    // audio thread: adds n frames to both channels; clears `active` once the voice has died.
    // drift is sin(seed + 0.31 x seconds), brightness the sound's tone level, dt = 1 / rate.
    void render (juce::AudioBuffer<float>& output, int n, int kind, float brightness, float dt, float drift,
                 juce::Random& random, const NodeParams& P);
};
}
