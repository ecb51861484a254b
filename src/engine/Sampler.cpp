#include "engine/Sampler.h"
#include "engine/NoteEvent.h"
#include "engine/RenderWorkers.h"
#include "engine/SampleData.h"
#include "map/document/LiveMap.h"
#include "map/document/Units.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
const juce::StringArray Sampler::playModeNames { "Granular Drone", "Granular Keys", "One-Shot", "Loop" };

namespace
{
// Frame index of a window edge; NaN and out-of-range fractions cannot reach the int conversion.
int windowFrame (int frames, float fraction)
{
    const double v = frames * (double) fraction;
    if (! (v >= 0.0))
        return 0;
    return v >= frames ? frames : (int) v;
}

// Into 0 <= x < W; anything else (NaN, rounding up to W) lands on 0, which is the same point.
double wrapInto (double x, double W)
{
    if (x >= W)
        x -= W;
    else if (x < 0.0)
        x += W;
    if (x >= 0.0 && x < W)
        return x;
    x -= W * std::floor (x / W);
    return (x >= 0.0 && x < W) ? x : 0.0;
}

// One window of the sample: interpolated reads with a short fade at both edges.
struct Window
{
    const float* left;
    const float* right;
    int W;
    double fadeLength, fadeScale; // fadeScale = 1 / fadeLength

    // x is a position in 0..W; reads never pass frame W - 1.
    void read (double x, float& l, float& r) const
    {
        x = juce::jlimit (0.0, (double) (W - 1), x);
        const int i0 = (int) x;
        const int i1 = std::min (i0 + 1, W - 1);
        const float frac = (float) (x - i0);
        const double edge = std::min (x, W - x);
        const float fade = edge < fadeLength ? smoothstep ((float) (edge * fadeScale)) : 1.0f;
        l = (left[i0] + (left[i1] - left[i0]) * frac) * fade;
        r = (right[i0] + (right[i1] - right[i0]) * frac) * fade;
    }
};

// What every voice of one piece shares.
struct Piece
{
    Window window;
    double W, dt, rate, sr;
    float release, attackStep;
    bool gated;
    const NodeParams& P;
    double grainLength, grainRate, sprayWidth;
    float grainGain;
};

// The envelope step of one frame; false when the voice has faded out.
bool stepEnvelope (SamplerVoice& voice, const Piece& piece)
{
    if (piece.gated && voice.gate <= 0.0)
    {
        voice.envelope *= piece.release;
        if (voice.envelope < 0.0001f)
        {
            voice.active = 0;
            return false;
        }
    }
    else
    {
        voice.envelope = std::min (voice.envelope + piece.attackStep, 1.0f);
    }
    voice.gate -= piece.dt;
    return true;
}

// One-Shot and Loop: the voice reads the window itself.
void renderPlayback (SamplerVoice& voice, const Piece& piece, double v, bool oneShot, float amplitude,
                     float* outL, float* outR, int n)
{
    for (int i = 0; i < n; ++i)
    {
        if (! stepEnvelope (voice, piece))
            return;
        float l, r;
        piece.window.read (piece.W * voice.position, l, r);
        const float level = amplitude * voice.envelope;
        outL[i] += level * l;
        outR[i] += level * r;
        voice.position += v / piece.W;
        if (voice.position < 0.0 || voice.position > 1.0)
        {
            if (oneShot)
            {
                voice.active = 0;
                return;
            }
            voice.position -= std::floor (voice.position);
        }
    }
}

// A grain slot that starts a new grain at a frame of the piece.
struct Spawn { int frame; int slot; SamplerGrain grain; };
constexpr int maxFrames = 256;

// The granular modes, in two passes that give the same sums as a frame-by-frame walk:
// the voice pass steps envelope, scan and grain timer and notes each spawn; the grain pass
// then runs each grain slot through the piece on its own, adding into per-frame sums in
// slot order. The voice pass makes every random draw, so the grain passes of different
// voices are independent of each other.

// Returns the frames the voice sounds (at most maxFrames); level holds each frame's level.
int voicePass (SamplerVoice& voice, juce::Random& random, const Piece& piece, double v, double p,
               float amplitude, int n, Spawn* spawns, int& spawnCount, float* level)
{
    float phases[SamplerVoice::grainCount], increments[SamplerVoice::grainCount];
    for (int k = 0; k < SamplerVoice::grainCount; ++k)
    {
        phases[k] = voice.grains[k].phase;
        increments[k] = voice.grains[k].increment;
    }
    const auto& P = piece.P;
    const double W = piece.W;
    spawnCount = 0;
    int frames = 0;

    for (const int limit = std::min (n, maxFrames); frames < limit; ++frames)
    {
        if (! stepEnvelope (voice, piece))
            break;
        voice.grainTimer -= piece.dt;
        if (voice.grainTimer <= 0.0)
        {
            const float u1 = random.nextFloat(), u2 = random.nextFloat(), u3 = random.nextFloat();
            const float u4 = random.nextFloat(), u5 = random.nextFloat(), u6 = random.nextFloat();
            const double D = (1.0 + 0.25 * (2.0 * u1 - 1.0)) * piece.grainLength;
            voice.grainTimer = (1.0 + 0.16 * (2.0 * u2 - 1.0)) * D / piece.grainRate;
            for (int k = 0; k < SamplerVoice::grainCount; ++k)
            {
                if (phases[k] < 1.0f)
                    continue;
                SamplerGrain grain;
                grain.phase = 0.0f;
                grain.increment = (float) (piece.dt / D);
                grain.step = std::exp2 ((2.0 * u4 - 1.0) * P.drift * 0.025) * p;
                if (u3 < P.scatter)
                    grain.step = -grain.step;
                grain.position = wrapInto ((2.0 * u5 - 1.0) * piece.sprayWidth + (P.offset + voice.position) * W
                                               + (v - grain.step) * D * 0.5 * piece.rate,
                                           W);
                const float a = (2.0f * u6 - 1.0f) * P.spread;
                grain.left = piece.grainGain * std::sqrt (std::max (0.0f, 1.0f - a));
                grain.right = piece.grainGain * std::sqrt (std::max (0.0f, 1.0f + a));
                spawns[spawnCount++] = { frames, k, grain };
                phases[k] = 0.0f;
                increments[k] = grain.increment;
                break;
            }
        }
        for (int k = 0; k < SamplerVoice::grainCount; ++k)
            if (phases[k] < 1.0f)
                phases[k] += increments[k];
        level[frames] = amplitude * voice.envelope;
        voice.position += v / W;
        if (voice.position < 0.0 || voice.position > 1.0)
            voice.position -= std::floor (voice.position);
    }
    return frames;
}

// Adds the voice's grains over frames into sumL and sumR; touches only the voice's grain slots.
void grainPass (SamplerVoice& voice, const Piece& piece, const Spawn* spawns, int spawnCount, int frames,
                float* sumL, float* sumR)
{
    const double W = piece.W;
    for (int k = 0; k < SamplerVoice::grainCount; ++k)
    {
        SamplerGrain grain = voice.grains[k];
        int from = 0;
        for (int s = 0; s <= spawnCount; ++s)
        {
            const bool last = s == spawnCount;
            if (! last && spawns[s].slot != k)
                continue;
            const int to = last ? frames : spawns[s].frame;
            // Hann window 0.5 - 0.5 sin(2 pi (phase + 0.25)), its sine stepped by rotation.
            const double angle = juce::MathConstants<double>::twoPi * (grain.phase + 0.25);
            const double turn = juce::MathConstants<double>::twoPi * grain.increment;
            double sine = std::sin (angle), cosine = std::cos (angle);
            const double turnSine = std::sin (turn), turnCosine = std::cos (turn);
            for (int i = from; i < to && grain.phase < 1.0f; ++i)
            {
                float l, r;
                piece.window.read (grain.position, l, r);
                const float hann = (float) (0.5 - 0.5 * sine);
                sumL[i] += l * hann * grain.left;
                sumR[i] += r * hann * grain.right;
                grain.phase += grain.increment;
                grain.position = wrapInto (grain.position + grain.step, W);
                const double nextSine = sine * turnCosine + cosine * turnSine;
                cosine = cosine * turnCosine - sine * turnSine;
                sine = nextSine;
            }
            if (last)
                break;
            grain = spawns[s].grain;
            from = to;
        }
        voice.grains[k] = grain;
    }
}

void addVoice (const float* level, const float* sumL, const float* sumR, int frames, float* outL, float* outR)
{
    for (int i = 0; i < frames; ++i)
    {
        outL[i] += level[i] * sumL[i];
        outR[i] += level[i] * sumR[i];
    }
}

void renderGranular (SamplerVoice& voice, juce::Random& random, const Piece& piece, double v, double p,
                     float amplitude, float* outL, float* outR, int n)
{
    Spawn spawns[maxFrames];
    float level[maxFrames], sumL[maxFrames] {}, sumR[maxFrames] {};
    int spawnCount = 0;
    const int frames = voicePass (voice, random, piece, v, p, amplitude, n, spawns, spawnCount, level);
    grainPass (voice, piece, spawns, spawnCount, frames, sumL, sumR);
    addVoice (level, sumL, sumR, frames, outL, outR);
}

int positiveModulo (int value, int divisor)
{
    return ((value % divisor) + divisor) % divisor;
}
}

// One voice's piece between its voice pass and the sum: what its grain pass needs and makes.
struct GrainShare::Voice
{
    // Spawns beyond this many (only at very low rates) have the grain pass run at once.
    static constexpr int maxSpawns = 16;

    SamplerVoice* voice = nullptr;
    const Piece* piece = nullptr;
    int frames = 0, spawnCount = 0;
    bool pending = false; // the grain pass is left to a side task
    Spawn spawns[maxSpawns];
    float level[maxFrames], sumL[maxFrames], sumR[maxFrames];

    static void run (void* share, int index)
    {
        auto& v = static_cast<GrainShare*> (share)->voices[index];
        if (v.pending)
            grainPass (*v.voice, *v.piece, v.spawns, v.spawnCount, v.frames, v.sumL, v.sumR);
    }
};

GrainShare::GrainShare (RenderWorkers& helpers)
    : workers (helpers), voices (std::make_unique<Voice[]> (Sampler::voiceCount))
{
}

GrainShare::~GrainShare() = default;

Sampler::Sampler()
{
    initVoices (voices, voiceCount);
}

void Sampler::initVoices (SamplerVoice* list, int count)
{
    for (int i = 0; i < count; ++i)
        list[i] = SamplerVoice();
}

void Sampler::reset (const NodeParams& P)
{
    initVoices (voices, voiceCount);
    playMode = P.playback;
    random.setSeed (P.seed);
    if (playMode == granularDrone)
    {
        NoteEvent drone;
        drone.note = P.rootNote;
        drone.velocity = 0.83f;
        drone.length = 1.0f;
        allocateVoice (drone, P);
    }
}

void Sampler::allocateVoice (const NoteEvent& event, const NodeParams& P)
{
    int chosen = -1;
    for (int i = 0; i < voiceCount && chosen < 0; ++i)
        if (! voices[i].active)
            chosen = i;
    if (chosen < 0)
    {
        chosen = 0;
        for (int i = 0; i < voiceCount; ++i)
        {
            const auto& v = voices[i];
            const auto& r = voices[chosen];
            if (v.gate <= 0.0 || v.velocity * v.envelope < r.velocity * r.envelope)
                chosen = i;
        }
    }
    auto& voice = voices[chosen];
    initVoices (&voice, 1);
    voice.note = event.note;
    voice.velocity = event.velocity;
    voice.gate = event.length;
    voice.active = 1;
    voice.position = P.reverse ? 1.0 : 0.0;
}

void Sampler::render (juce::AudioBuffer<float>& output, int n, double rate, const SampleData& sample,
                      const NodeParams& P, const LiveMap& map, GrainShare* share)
{
    const int N = sample.audio.getNumSamples();
    const double sr = sample.sourceRate;
    n = std::min (n, output.getNumSamples());
    if (N < 32 || sample.audio.getNumChannels() < 2 || output.getNumChannels() < 2 || n <= 0
        || ! (rate > 0.0) || ! (sr > 0.0))
        return;

    const int s0 = juce::jlimit (0, N - 32, windowFrame (N, P.start));
    const int s1 = juce::jlimit (s0 + 32, N, windowFrame (N, P.end));
    const double W = s1 - s0;
    const double fadeLength = std::min (0.003 * sr, 0.18 * W);
    const int mode = juce::jlimit (0, 3, playMode >= 0 ? playMode : P.playback);
    const bool granular = mode == granularDrone || mode == granularKeys;
    const double dt = 1.0 / rate;
    const double grainRate = grainsPerSecond (P.density);
    const Piece piece {
        { sample.audio.getReadPointer (0, s0), sample.audio.getReadPointer (1, s0), s1 - s0, fadeLength, 1.0 / fadeLength },
        W, dt, rate, sr,
        (float) std::exp (-6.0 / rate / samplerReleaseSeconds (P.release)),
        (float) (dt / samplerAttackSeconds (P.attack)),
        mode == granularKeys || mode == loop,
        P,
        grainSeconds (P.grain), grainRate, (double) P.spray * P.spray * std::min (3.0 * sr, W * 0.5),
        (float) (1.64 / grainRate)
    };

    const double dir = P.reverse ? -1.0 : 1.0;
    const double g = (P.sync && P.sourceBpm >= 1) ? (double) map.bpm / P.sourceBpm : Node::stretchRate (P);
    const double scan = g * dir * sr / rate;
    float* outL = output.getWritePointer (0);
    float* outR = output.getWritePointer (1);

    // Several granular voices: their grain passes go to the threads that wait, if no other bank
    // holds them.
    int sounding = 0;
    for (const auto& voice : voices)
        sounding += voice.active ? 1 : 0;
    const bool split = share != nullptr && granular && n <= maxFrames && sounding > 1 && share->workers.openSide();
    int shared = 0;
    Spawn spawns[maxFrames];

    for (auto& voice : voices)
    {
        if (! voice.active)
            continue;
        if (mode == granularDrone)
            voice.note = P.rootNote + 12 * P.octave + positiveModulo (map.root - positiveModulo (P.rootNote, 12) + 18, 12) - 6;
        const int semis = P.tracking ? voice.note - P.rootNote : 12 * P.octave;
        const double pitch = std::exp2 (juce::jlimit (-48.0, 48.0, 2.0 * P.fine + semis - 1.0) / 12.0);
        const double p = pitch * dir * sr / rate;
        const bool scanned = granular || (mode == loop && P.sync && P.sourceBpm != 0);
        const double v = scanned ? scan : p;
        const float amplitude = voice.velocity * sample.gain;
        if (split)
        {
            auto& s = share->voices[shared++];
            s.voice = &voice;
            s.piece = &piece;
            s.frames = voicePass (voice, random, piece, v, p, amplitude, n, spawns, s.spawnCount, s.level);
            std::fill (s.sumL, s.sumL + s.frames, 0.0f);
            std::fill (s.sumR, s.sumR + s.frames, 0.0f);
            s.pending = s.spawnCount <= GrainShare::Voice::maxSpawns;
            if (s.pending)
                std::copy (spawns, spawns + s.spawnCount, s.spawns);
            else
                grainPass (voice, piece, spawns, s.spawnCount, s.frames, s.sumL, s.sumR);
            continue;
        }
        for (int done = 0; done < n && voice.active; done += 256)
        {
            const int m = std::min (256, n - done);
            if (granular)
                renderGranular (voice, random, piece, v, p, amplitude, outL + done, outR + done, m);
            else
                renderPlayback (voice, piece, v, mode == oneShot, amplitude, outL + done, outR + done, m);
        }
    }
    if (split)
    {
        share->workers.runSide (shared, GrainShare::Voice::run, share);
        for (int i = 0; i < shared; ++i)
        {
            const auto& s = share->voices[i];
            addVoice (s.level, s.sumL, s.sumR, s.frames, outL, outR);
        }
        share->workers.closeSide();
    }
}
}
