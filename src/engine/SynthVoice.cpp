// The waveform pass is instantiated for AVX2, where its Vec8 values are inlined: the note about
// passing them without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/SynthVoice.h"
#include "engine/RandomRun.h"
#include "engine/VectorMath.h"
#include "map/document/Node.h"
#include "map/document/Vocabulary.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
enum Variant { tonal = 0, kick = 1, snare = 2, tick = 3 };

constexpr int maxPiece = 256;
constexpr int maxLanes = 8;

// The per-frame values of one piece: the envelope pass fills the inputs, the waveform pass the
// two channels before velocity and envelope. Lanes after the piece are zero and never added out.
struct Frames
{
    static constexpr int capacity = maxPiece + maxLanes;
    alignas (32) float envelope[capacity];
    alignas (32) float kickPhase[capacity];
    alignas (32) float noise[capacity];
    alignas (32) float left[capacity];
    alignas (32) float right[capacity];
};

// What the waveform pass needs of one call.
struct Wave
{
    int kind, variant, frames;
    float brightness, drift;
    float phase1, phase2;         // at the first frame
    float increment1, increment2; // per frame
};

// sin and cos of a phase and the harmonics the waveforms use, by the multiple-angle identities.
template <typename V>
struct Harmonics
{
    V s1, c1, s2, c2, s3, c3, s5, s8;

    KORVEL_VECTOR_INLINE explicit Harmonics (V phase)
    {
        const V r = vmath::wrap (phase);
        s1 = vmath::sinWrapped (r);
        c1 = vmath::cosWrapped (r);
        const V ss = s1 * s1;
        s2 = 2.0f * s1 * c1;
        c2 = 1.0f - 2.0f * ss;
        s3 = s1 * (3.0f - 4.0f * ss);
        c3 = c1 * (4.0f * c1 * c1 - 3.0f);
        s5 = s1 * ((16.0f * ss - 20.0f) * ss + 5.0f);
        const V s4 = 2.0f * s2 * c2;
        const V c4 = 1.0f - 2.0f * s2 * s2;
        s8 = 2.0f * s4 * c4;
    }
};

// sin (k h + m) = sin (k h) cos m + cos (k h) sin m
template <typename V>
KORVEL_VECTOR_INLINE V shifted (V sinKh, V cosKh, V sinM, V cosM)
{
    return sinKh * cosM + cosKh * sinM;
}

// The phase at frames i .. i + lanes - 1 of a steady oscillator. A function rather than a lambda:
// a lambda does not take the caller's vector target, and outside an optimised build it is then
// called across two vector ABIs.
template <typename V>
KORVEL_VECTOR_INLINE V phaseAt (V step, int i, float start, float increment)
{
    return start + (step + (float) i) * increment;
}

// The waveforms by variant and kind, a vector of frames at a time. The steady phases are
// start + i x increment at frame i, so no recurrence is left.
template <typename V>
KORVEL_VECTOR_INLINE void waveform (const Wave& w, Frames& f)
{
    constexpr int lanes = vmath::lanesOf<V>;
    const V step = vmath::ramp<V>();
    const float b = w.brightness;
    float* outL = f.left;
    float* outR = f.right;

    if (w.variant == kick)
    {
        for (int i = 0; i < w.frames; i += lanes)
            vmath::store (outL + i, 0.67f * vmath::sin (vmath::load<V> (f.kickPhase + i)));
    }
    else if (w.variant == snare || w.variant == tick)
    {
        const float tone = w.variant == snare ? 0.079f : 0.0f;
        for (int i = 0; i < w.frames; i += lanes)
            vmath::store (outL + i, vmath::load<V> (f.noise + i) * 0.29f
                                        + tone * vmath::sin (phaseAt (step, i, w.phase1, w.increment1)));
    }
    else if (w.kind == kindSynthPad)
    {
        const float L = 0.42f * w.drift;
        const float sinL = std::sin (L), cosL = std::cos (L);
        const float U = 0.56f * b + 0.31f;
        for (int i = 0; i < w.frames; i += lanes)
        {
            const Harmonics<V> x (phaseAt (step, i, w.phase1, w.increment1)), y (phaseAt (step, i, w.phase2, w.increment2));
            const V l = 0.133f * (U * (x.s2 * cosL + x.c2 * sinL) + x.s1 + 0.58f * y.s1 + 0.28f * y.s3
                                  + b * (0.2f * y.s8 + 0.24f * x.s5));
            const V r = 0.133f * (U * (y.s2 * cosL - y.c2 * sinL) + y.s1 + 0.58f * x.s1 + 0.28f * x.s3
                                  + b * (0.24f * y.s5 + 0.2f * x.s8));
            vmath::store (outL + i, l);
            vmath::store (outR + i, r);
        }
    }
    else if (w.kind == kindSubBass)
    {
        for (int i = 0; i < w.frames; i += lanes)
        {
            const Harmonics<V> x (phaseAt (step, i, w.phase1, w.increment1));
            const V e = vmath::load<V> (f.envelope + i);
            const V s4 = 2.0f * x.s2 * x.c2;
            vmath::store (outL + i, 0.49f * vmath::tanh ((0.37f * x.s3 + 0.57f * x.s2 + 0.18f * s4) * (0.64f * e + 0.36f) * b
                                                         + 1.34f * x.s1));
        }
    }
    else
    {
        const bool pulse = w.kind == kindFmPulse;
        const float depth = pulse ? 1.6f * b + 0.44f : 1.62f * b + 0.32f;
        for (int i = 0; i < w.frames; i += lanes)
        {
            const Harmonics<V> x (phaseAt (step, i, w.phase1, w.increment1)), y (phaseAt (step, i, w.phase2, w.increment2));
            const V m = depth * vmath::load<V> (f.envelope + i) * x.s2; // |m| <= 1.94: inside -pi..pi
            const V sm = vmath::sinWrapped (m), cm = vmath::cosWrapped (m);
            if (pulse)
            {
                vmath::store (outL + i, 0.34f * (0.42f * shifted (x.s2, x.c2, sm, cm) + shifted (x.s1, x.c1, sm, cm)
                                                 + 0.19f * shifted (x.s3, x.c3, sm, cm)));
                vmath::store (outR + i, 0.34f * (0.42f * shifted (y.s2, y.c2, sm, cm) + shifted (y.s1, y.c1, sm, cm)
                                                 + 0.19f * shifted (y.s3, y.c3, sm, cm)));
            }
            else
            {
                vmath::store (outL + i, 0.34f * (shifted (x.s1, x.c1, sm, cm) + 0.32f * y.s1 + 0.15f * b * x.s3));
                vmath::store (outR + i, 0.34f * (shifted (y.s1, y.c1, sm, cm) + 0.32f * x.s1 + 0.15f * b * y.s3));
            }
        }
    }
}

__attribute__ ((target ("avx2"))) void waveformWide (const Wave& w, Frames& f) { waveform<vmath::Vec8> (w, f); }

void waveformNarrow (const Wave& w, Frames& f) { waveform<vmath::Vec4> (w, f); }
}

void SynthVoice::render (juce::AudioBuffer<float>& output, int n, int kind, float brightness, float dt, float drift,
                         juce::Random& random, const NodeParams& P)
{
    if (! active || n <= 0)
        return;
    n = std::min (n, maxPiece);

    // Per-call constants.
    const float A = kind == kindSynthPad ? 2.45f : kind == kindSubBass ? 0.009f : kind == kindSoftBell ? 0.056f : 0.004f;
    const float R = kind == kindSynthPad ? 2.5f : kind == kindSubBass ? 0.074f : 0.7f;
    const float r = std::exp (-dt / ((P.release * 2.5f + 0.1f) * R));
    float T = 0.53f, o = 1.0007f;
    if (kind == kindSynthPad)
    {
        T = 26.0f;
        o = 1.0021f + 0.0013f * drift;
    }
    else if (kind == kindSubBass)
        T = 0.59f;
    else
    {
        o = kind == kindSoftBell ? 0.9987f : 1.0007f;
        T = variant == kick ? 0.112f : variant == snare ? 0.081f : variant == tick ? 0.031f
            : kind == kindSoftBell ? 0.92f : kind == kindFmPulse ? 0.115f : 0.53f;
    }
    const float d = std::exp (-dt / T);
    const float dr = d * r;
    const float a = dt / std::max ((P.attack * 3.36f + 0.16f) * A, 0.0003f);
    const float s2 = (o - 1.0f) * 2.0f * P.drift + 1.0f;

    // Envelope pass: what runs frame by frame (the envelope, elapsed time, noise, the kick's
    // falling pitch). The steady phases advance by whole pieces below.
    Frames f;
    float e = envelope, t = elapsed;
    const bool kicked = variant == kick, noisy = variant == snare || variant == tick;
    float h = phase1;
    float fall = kicked ? std::exp (-45.0f * t) : 0.0f;
    const float fallStep = std::exp (-45.0f * dt);
    RandomRun noise (random);
    int frames = 0;
    for (; frames < n; ++frames)
    {
        const bool held = t < gate;
        if (held && e < 1.0f && t * a < dt)
            e = std::min (e + a, 1.0f);
        else
            e = held ? e * d : e * dr;
        if (t > 0.02f && e < 0.00015f)
        {
            active = 0;
            break;
        }
        f.envelope[frames] = e;
        if (kicked)
        {
            f.kickPhase[frames] = h;
            h += (2.25f * fall + 0.89f) * increment;
            fall *= fallStep;
            if (h > vmath::twoPi)
                h -= vmath::twoPi;
        }
        else if (noisy)
            f.noise[frames] = noise.nextFloat() - 0.5f;
        t += dt;
    }
    for (int i = frames; i < frames + maxLanes; ++i)
        f.envelope[i] = f.kickPhase[i] = f.noise[i] = 0.0f;

    const Wave wave { kind, variant, frames, brightness, drift, phase1, phase2, increment, increment * s2 };
    if (vmath::wideVectors)
        waveformWide (wave, f);
    else
        waveformNarrow (wave, f);

    auto advanced = [frames] (float start, float step)
    {
        const float x = start + (float) frames * step;
        return x - vmath::twoPi * std::floor (x * (1.0f / vmath::twoPi));
    };
    phase1 = kicked ? h : advanced (wave.phase1, wave.increment1);
    if (! kicked && ! noisy)
        phase2 = advanced (wave.phase2, wave.increment2);
    envelope = e;
    elapsed = t;

    jassert (output.getNumChannels() >= 2 && output.getNumSamples() >= frames);
    float* __restrict left = output.getWritePointer (0);
    float* __restrict right = output.getWritePointer (1);
    const float v = velocity;
    const bool stereo = variant == tonal && kind != kindSubBass;
    const float* __restrict fromLeft = f.left;
    const float* __restrict fromRight = stereo ? f.right : f.left;
    for (int i = 0; i < frames; ++i)
    {
        left[i] += v * f.envelope[i] * fromLeft[i];
        right[i] += v * f.envelope[i] * fromRight[i];
    }
}
}
