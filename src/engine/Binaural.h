#pragma once
#include "engine/VectorMath.h"
#include <cstddef>
#include <vector>

namespace korvel
{
struct NodeParams;
struct FftPlans;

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

    static constexpr int maxFftSize = 1024;
    static constexpr int maxBins = maxFftSize / 2 + 1;

    std::vector<Entry> entries;     // directionCount once prepared at a supported rate
    int taps = 0;                   // per ear at the prepared rate; 0 = binaural unavailable
    double preparedRate = 0.0;

    // The same responses as spectra for pieces convolved by FFT: per direction and ear, bins
    // complex values (re, im), scaled by 1 / fftSize so the inverse transform needs no pass of its own.
    std::vector<float> spectra;
    int fftSize = 0;                // 0 = every piece convolved directly
    int bins = 0;
    int fftFrom = 128;              // pieces of at least this many frames go through the FFT
    const FftPlans* plans = nullptr; // the transforms of fftSize, shared by every set

    // The four grid entries a direction blends and their weights; mirrored: the ears swap.
    struct Blend
    {
        int entry[4] {};
        float weight[4] {};
        bool mirrored = false;
    };
    Blend blendFor (float azimuthDegrees, float elevationDegrees) const;

    // Device start (not the callback): may allocate.
    void prepare (double rate);
    // audio thread: writes the taps for the left ear to out[0..] and for the right ear to out[560..].
    void interpolate (float azimuthDegrees, float elevationDegrees, float* out) const;
    // audio thread: adds the spectrum x times the blended spectra of both ears to left and right,
    // all interleaved (re, im) over `bins` bins.
    void multiplyBlended (float azimuthDegrees, float elevationDegrees, const float* x, float* left,
                          float* right) const;
    const float* spectrum (int entry, int ear) const { return spectra.data() + (std::size_t) (2 * entry + ear) * 2 * bins; }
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

    // The input channels' low lift and air filter, frame by frame.
    struct Run
    {
        using Pair = vmath::Pair;
        float lowCoefficient = 0.0f, airCoefficient = 0.0f, level = 0.0f;
        Pair low {}, air {};   // both channels

        // y is what goes to the convolution for the frame x.
        KORVEL_VECTOR_INLINE Pair filter (Pair x)
        {
            low += (x - low) * lowCoefficient;
            air += (1.65f * low + x - air) * airCoefficient;
            return air * level;
        }
    };

    // audio thread: renders one piece (n <= 256) in place.
    void render (const HrtfSet& hrtf, float* left, float* right, int n, const NodeParams& P, bool on, float pan);
    // The same in three parts, for a caller that filters the frames in a loop of its own: start
    // (false: nothing to render this piece) glides direction and distance; the run filters each
    // frame of the piece into y; finish convolves y, blends it in and moves the tails on.
    bool start (const HrtfSet& hrtf, int n, const NodeParams& P, bool on, float pan, Run& run);
    void finish (const HrtfSet& hrtf, const Run& run, float* left, float* right, const float* yLeft,
                 const float* yRight, int n, bool on);
};
}
