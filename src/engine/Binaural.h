#pragma once
#include <vector>

namespace korvel
{
struct NodeParams;

// The built-in head-related impulse responses (MIT KEMAR), resampled to the device rate.
// One per Engine, prepared at construction and at every device start.
struct HrtfSet
{
    static constexpr int directionCount = 247;
    static constexpr int maxTaps = 560;   // 558 taps at 192 kHz, rounded up for whole vectors

    // One direction of the table's grid: the responses of both ears at the prepared rate.
    struct Entry
    {
        alignas (32) float left[maxTaps];
        alignas (32) float right[maxTaps];
    };

    std::vector<Entry> entries;     // directionCount once prepared at a supported rate
    int taps = 0;                   // per ear at the prepared rate; 0 = binaural unavailable
    double preparedRate = 0.0;

    // Device start (not the callback): may allocate.
    void prepare (double rate);
    // audio thread: writes the taps for the left ear to out[0..] and for the right ear to out[560..].
    void interpolate (float azimuthDegrees, float elevationDegrees, float* out) const;
};

// Per-instrument binaural renderer state: a new state is all zero.
struct BinauralState
{
    static constexpr int maxPiece = 256;
    static constexpr int accumulatorSize = HrtfSet::maxTaps + maxPiece;

    alignas (32) float accumulatorLeft[accumulatorSize] {};   // overlap-add of the ear signals
    alignas (32) float accumulatorRight[accumulatorSize] {};
    float lowLeft = 0.0f, lowRight = 0.0f;   // low lift, per input channel
    float airLeft = 0.0f, airRight = 0.0f;   // air filter, per input channel
    float azimuth = 0.0f;     // degrees, -180..180, positive to the right (published by the sound)
    float elevation = 0.0f;   // degrees
    float distance = 0.0f;    // 0..1
    float mix = 0.0f;         // binaural share of the output, 0..1
    float spread = 0.0f;      // degrees each input channel lies off the azimuth

    // audio thread: renders one piece (n <= 256) in place.
    void render (const HrtfSet& hrtf, float* left, float* right, int n, const NodeParams& P, bool on, float pan);
};
}
