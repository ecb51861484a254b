#include "engine/SynthVoice.h"
#include "engine/VectorMath.h"
#include "map/Node.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
enum VoiceKind { synthPad = 0, subBass = 1, fmPluck = 2, softBell = 3, drumKit = 4, percussion = 6, fmPulse = 7 };
enum Variant { tonal = 0, kick = 1, snare = 2, tick = 3 };

constexpr int maxPiece = 256;

// The per-frame values of one piece that the waveform pass needs, computed by the envelope pass.
struct Frames
{
    alignas (32) float envelope[maxPiece];
    alignas (32) float phase1[maxPiece];
    alignas (32) float phase2[maxPiece];
    alignas (32) float noise[maxPiece];
};

// sin and cos of a phase and the harmonics the waveforms use, by the multiple-angle identities.
struct Harmonics
{
    float s1, c1, s2, c2, s3, c3, s5, s8;

    explicit Harmonics (float phase)
    {
        const float r = vmath::wrap (phase);
        s1 = vmath::sinWrapped (r);
        c1 = vmath::cosWrapped (r);
        const float ss = s1 * s1;
        s2 = 2.0f * s1 * c1;
        c2 = 1.0f - 2.0f * ss;
        s3 = s1 * (3.0f - 4.0f * ss);
        c3 = c1 * (4.0f * c1 * c1 - 3.0f);
        s5 = s1 * ((16.0f * ss - 20.0f) * ss + 5.0f);
        const float s4 = 2.0f * s2 * c2;
        const float c4 = 1.0f - 2.0f * s2 * s2;
        s8 = 2.0f * s4 * c4;
    }
};
}

void SynthVoice::render (juce::AudioBuffer<float>& output, int n, int kind, float brightness, float dt, float drift,
                         juce::Random& random, const NodeParams& P)
{
    if (! active || n <= 0)
        return;
    n = std::min (n, maxPiece);

    // Per-call constants.
    const float A = kind == synthPad ? 2.45f : kind == subBass ? 0.009f : kind == softBell ? 0.056f : 0.004f;
    const float R = kind == synthPad ? 2.5f : kind == subBass ? 0.074f : 0.7f;
    const float r = std::exp (-dt / ((P.release * 2.5f + 0.1f) * R));
    float T = 0.53f, o = 1.0007f;
    if (kind == synthPad)
    {
        T = 26.0f;
        o = 1.0021f + 0.0013f * drift;
    }
    else if (kind == subBass)
        T = 0.59f;
    else
    {
        o = kind == softBell ? 0.9987f : 1.0007f;
        T = variant == kick ? 0.112f : variant == snare ? 0.081f : variant == tick ? 0.031f
            : kind == softBell ? 0.92f : kind == fmPulse ? 0.115f : 0.53f;
    }
    const float d = std::exp (-dt / T);
    const float dr = d * r;
    const float a = dt / std::max ((P.attack * 3.36f + 0.16f) * A, 0.0003f);
    const float s2 = (o - 1.0f) * 2.0f * P.drift + 1.0f;
    const bool pad = kind == synthPad, bass = kind == subBass;

    // Envelope pass: the recurrences that run frame by frame (envelope, phases, noise).
    Frames f;
    float h = phase1, q = phase2, e = envelope, t = elapsed;
    const float inc = increment, inc2 = increment * s2;
    float fall = variant == kick ? std::exp (-45.0f * t) : 0.0f;
    const float fallStep = std::exp (-45.0f * dt);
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
        f.phase1[frames] = h;
        f.phase2[frames] = q;
        if (variant == kick)
        {
            h += (2.25f * fall + 0.89f) * inc;
            fall *= fallStep;
        }
        else if (variant == snare || variant == tick)
        {
            f.noise[frames] = random.nextFloat() - 0.5f;
            h += inc;
        }
        else
        {
            q += inc2;
            h += inc;
        }
        if (h > vmath::twoPi)
            h -= vmath::twoPi;
        if (q > vmath::twoPi)
            q -= vmath::twoPi;
        t += dt;
    }
    phase1 = h;
    phase2 = q;
    envelope = e;
    elapsed = t;

    // Waveform pass: no recurrences left, so these loops vectorise.
    jassert (output.getNumChannels() >= 2 && output.getNumSamples() >= frames);
    float* __restrict left = output.getWritePointer (0);
    float* __restrict right = output.getWritePointer (1);
    const float b = brightness, v = velocity;
    const float* __restrict env = f.envelope;
    const float* __restrict H = f.phase1;
    const float* __restrict Q = f.phase2;
    const float* __restrict noise = f.noise;

    if (variant == kick)
    {
        for (int i = 0; i < frames; ++i)
        {
            const float x = v * env[i] * (0.67f * vmath::sin (H[i]));
            left[i] += x;
            right[i] += x;
        }
    }
    else if (variant == snare || variant == tick)
    {
        const float tone = variant == snare ? 0.079f : 0.0f;
        for (int i = 0; i < frames; ++i)
        {
            const float x = v * env[i] * (noise[i] * 0.29f + tone * vmath::sin (H[i]));
            left[i] += x;
            right[i] += x;
        }
    }
    else if (pad)
    {
        const float L = 0.42f * drift;
        const float sinL = std::sin (L), cosL = std::cos (L);
        const float U = 0.56f * b + 0.31f;
        for (int i = 0; i < frames; ++i)
        {
            const Harmonics x (H[i]), y (Q[i]);
            const float l = 0.133f * (U * (x.s2 * cosL + x.c2 * sinL) + x.s1 + 0.58f * y.s1 + 0.28f * y.s3
                                      + b * (0.2f * y.s8 + 0.24f * x.s5));
            const float rr = 0.133f * (U * (y.s2 * cosL - y.c2 * sinL) + y.s1 + 0.58f * x.s1 + 0.28f * x.s3
                                       + b * (0.24f * y.s5 + 0.2f * x.s8));
            left[i] += v * env[i] * l;
            right[i] += v * env[i] * rr;
        }
    }
    else if (bass)
    {
        for (int i = 0; i < frames; ++i)
        {
            const Harmonics x (H[i]);
            const float s4 = 2.0f * x.s2 * x.c2;
            const float y = 0.49f * vmath::tanh ((0.37f * x.s3 + 0.57f * x.s2 + 0.18f * s4) * (0.64f * env[i] + 0.36f) * b
                                                 + 1.34f * x.s1);
            left[i] += v * env[i] * y;
            right[i] += v * env[i] * y;
        }
    }
    else if (kind == fmPulse)
    {
        const float depth = 1.6f * b + 0.44f;
        for (int i = 0; i < frames; ++i)
        {
            const Harmonics x (H[i]), y (Q[i]);
            const float m = depth * env[i] * x.s2;
            const float mr = vmath::wrap (m);
            const float sm = vmath::sinWrapped (mr), cm = vmath::cosWrapped (mr);
            // sin (k h + m) = sin (k h) cos m + cos (k h) sin m
            const float l = 0.34f * (0.42f * (x.s2 * cm + x.c2 * sm) + (x.s1 * cm + x.c1 * sm) + 0.19f * (x.s3 * cm + x.c3 * sm));
            const float rr = 0.34f * (0.42f * (y.s2 * cm + y.c2 * sm) + (y.s1 * cm + y.c1 * sm) + 0.19f * (y.s3 * cm + y.c3 * sm));
            left[i] += v * env[i] * l;
            right[i] += v * env[i] * rr;
        }
    }
    else
    {
        const float depth = 1.62f * b + 0.32f;
        for (int i = 0; i < frames; ++i)
        {
            const Harmonics x (H[i]), y (Q[i]);
            const float m = depth * env[i] * x.s2;
            const float mr = vmath::wrap (m);
            const float sm = vmath::sinWrapped (mr), cm = vmath::cosWrapped (mr);
            const float l = 0.34f * ((x.s1 * cm + x.c1 * sm) + 0.32f * y.s1 + 0.15f * b * x.s3);
            const float rr = 0.34f * ((y.s1 * cm + y.c1 * sm) + 0.32f * x.s1 + 0.15f * b * y.s3);
            left[i] += v * env[i] * l;
            right[i] += v * env[i] * rr;
        }
    }
}
}
