#pragma once

namespace korvel
{
struct NodeParams;

// Binaural impulse responses prepared for the device rate (completed with the spatial stage).
struct HrtfSet
{
    // Read by the sound chain: whether binaural rendering is available at the prepared rate.
    int taps = 0; // per ear; 0 = unavailable

    void prepare (double rate);
    // Writes the taps for the left ear to out[0..] and for the right ear to out[560..].
    void interpolate (float azimuthDegrees, float elevationDegrees, float* out) const;
};

// Per-instrument binaural renderer state (completed with the spatial stage).
struct BinauralState
{
    // Read by the sound chain: the crossfade share and the published direction.
    float azimuth = 0.0f; // degrees
    float mix = 0.0f;     // binaural share of the output, 0..1

    // audio thread: renders one piece in place.
    void render (const HrtfSet& hrtf, float* left, float* right, int n, const NodeParams& P, bool on, float pan);
};
}
