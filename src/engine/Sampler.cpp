#include "engine/Sampler.h"
#include "engine/NoteEvent.h"
#include "engine/RenderWorkers.h"
#include "engine/SampleData.h"
#include "engine/VectorMath.h"
#include "map/document/LiveMap.h"
#include "map/document/Units.h"
#include <algorithm>
#include <cmath>
#include <immintrin.h>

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
    int readable;                 // frames of the sample from left on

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
bool stepEnvelope (float& envelope, double& gate, const Piece& piece)
{
    if (piece.gated && gate <= 0.0)
    {
        envelope *= piece.release;
        if (envelope < 0.0001f)
            return false;
    }
    else
    {
        envelope = std::min (envelope + piece.attackStep, 1.0f);
    }
    gate -= piece.dt;
    return true;
}

// One-Shot and Loop: the voice reads the window itself. Its state stays in locals while the
// piece runs.
void renderPlayback (SamplerVoice& voice, const Piece& piece, double v, bool oneShot, float amplitude,
                     float* outL, float* outR, int n)
{
    float envelope = voice.envelope;
    double gate = voice.gate, position = voice.position;
    const double move = v / piece.W;
    for (int i = 0; i < n; ++i)
    {
        if (! stepEnvelope (envelope, gate, piece))
        {
            voice.active = 0;
            break;
        }
        float l, r;
        piece.window.read (piece.W * position, l, r);
        const float level = amplitude * envelope;
        outL[i] += level * l;
        outR[i] += level * r;
        position += move;
        if (position < 0.0 || position > 1.0)
        {
            if (oneShot)
            {
                voice.active = 0;
                break;
            }
            position -= std::floor (position);
        }
    }
    voice.envelope = envelope;
    voice.gate = gate;
    voice.position = position;
}

// The frames of a voice's piece at the most.
constexpr int maxFrames = 256;

// A grain's frames through the window once its position and Hann weight per frame are known: the
// same reads, fades and products as Window::read, added into the per-frame sums, with no chain
// from frame to frame. Two builds give the same bits: eight frames at a time in the compiler's
// vectors, with the reads one by one; and with AVX-512, where the reads of eight frames that
// fall within sixteen samples are one load and a permute.
// These vectors only live inside functions that inline the helpers taking them: the note about
// passing them without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
using Doubles = double __attribute__ ((vector_size (64)));
using Longs = long long __attribute__ ((vector_size (64)));
using Floats = float __attribute__ ((vector_size (32)));
using Ints = int __attribute__ ((vector_size (32)));

// Where eight frames read and how they fade: the selections of jlimit, min and smoothstep,
// each side computed first so that no floating-point step is conditional.
struct GrainLanes
{
    Ints first, second;
    Floats frac;
    Doubles edge; // distance to the nearer end of the window
};

KORVEL_VECTOR_INLINE Floats fadeOf (const Window& w, Doubles edge)
{
    Floats t = __builtin_convertvector (edge * w.fadeScale, Floats);
    t = t < 0.0f ? Floats {} : t;
    t = t > 1.0f ? Floats {} + 1.0f : t;
    const Floats smooth = t * t * (3.0f - 2.0f * t);
    const Ints inFade = __builtin_convertvector ((Longs) (edge < w.fadeLength), Ints);
    return inFade != 0 ? smooth : Floats {} + 1.0f;
}

KORVEL_VECTOR_INLINE GrainLanes grainLanes (const Window& w, Doubles position)
{
    const double last = w.W - 1, width = w.W;
    Doubles x = position < 0.0 ? Doubles {} : position;
    x = last < x ? Doubles {} + last : x;
    GrainLanes g;
    g.first = __builtin_convertvector (x, Ints);
    const Ints next = g.first + 1;
    g.second = next < w.W - 1 ? next : Ints {} + (w.W - 1);
    g.frac = __builtin_convertvector (x - __builtin_convertvector (g.first, Doubles), Floats);
    g.edge = width - x < x ? width - x : x;
    return g;
}

// position holds whole groups of eight (the caller pads it).
void addGrainFramesNarrow (const Window& w, const double* position, const float* hann, int count,
                           float gainLeft, float gainRight, float* sumL, float* sumR)
{
    alignas (32) int first[maxFrames], second[maxFrames];
    alignas (32) float fracs[maxFrames], fades[maxFrames];
    for (int i = 0; i < count; i += 8)
    {
        Doubles x;
        __builtin_memcpy (&x, position + i, sizeof x);
        const auto g = grainLanes (w, x);
        __builtin_memcpy (first + i, &g.first, sizeof g.first);
        __builtin_memcpy (second + i, &g.second, sizeof g.second);
        __builtin_memcpy (fracs + i, &g.frac, sizeof g.frac);
        const Floats fade = fadeOf (w, g.edge);
        __builtin_memcpy (fades + i, &fade, sizeof fade);
    }
    for (int i = 0; i < count; ++i)
    {
        const float l0 = w.left[first[i]], l1 = w.left[second[i]];
        const float r0 = w.right[first[i]], r1 = w.right[second[i]];
        const float l = (l0 + (l1 - l0) * fracs[i]) * fades[i];
        const float r = (r0 + (r1 - r0) * fracs[i]) * fades[i];
        sumL[i] += l * hann[i] * gainLeft;
        sumR[i] += r * hann[i] * gainRight;
    }
}

#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && ! defined (__SANITIZE_THREAD__)
 #define KORVEL_GRAIN_WIDE 1
__attribute__ ((target ("arch=x86-64-v4"))) void addGrainFramesWide (const Window& w, const double* position,
                                                                    const float* hann, int count, float gainLeft,
                                                                    float gainRight, float* sumL, float* sumR)
{
    const __m256i sixteen = _mm256_set1_epi32 (16);
    for (int i = 0; i < count; i += 8)
    {
        const __mmask8 lanes = (__mmask8) (count - i >= 8 ? 0xff : (1u << (count - i)) - 1u);
        const auto g = grainLanes (w, (Doubles) _mm512_maskz_loadu_pd (lanes, position + i));
        const Floats weight = (Floats) _mm256_maskz_loadu_ps (lanes, hann + i);
        const __m256i first = (__m256i) g.first, second = (__m256i) g.second;
        Floats l0, l1, r0, r1;
        // Positions move by the grain's step, so eight frames usually read within sixteen samples.
        const int base = std::min (g.first[0], g.first[7]);
        const __m256i from = _mm256_sub_epi32 (first, _mm256_set1_epi32 (base));
        const __m256i to = _mm256_sub_epi32 (second, _mm256_set1_epi32 (base));
        if (base + 16 <= w.readable
            && (_mm256_cmplt_epu32_mask (from, sixteen) & _mm256_cmplt_epu32_mask (to, sixteen)) == 0xff)
        {
            const __m256 leftLow = _mm256_loadu_ps (w.left + base), leftHigh = _mm256_loadu_ps (w.left + base + 8);
            const __m256 rightLow = _mm256_loadu_ps (w.right + base), rightHigh = _mm256_loadu_ps (w.right + base + 8);
            l0 = (Floats) _mm256_permutex2var_ps (leftLow, from, leftHigh);
            l1 = (Floats) _mm256_permutex2var_ps (leftLow, to, leftHigh);
            r0 = (Floats) _mm256_permutex2var_ps (rightLow, from, rightHigh);
            r1 = (Floats) _mm256_permutex2var_ps (rightLow, to, rightHigh);
        }
        else
        {
            for (int k = 0; k < 8; ++k)
            {
                l0[k] = w.left[g.first[k]];
                l1[k] = w.left[g.second[k]];
                r0[k] = w.right[g.first[k]];
                r1[k] = w.right[g.second[k]];
            }
        }
        Floats l = l0 + (l1 - l0) * g.frac;
        Floats r = r0 + (r1 - r0) * g.frac;
        // Away from the window's ends the fade is exactly 1, and multiplying by it changes nothing.
        if (_mm512_mask_cmp_pd_mask (lanes, (__m512d) g.edge, _mm512_set1_pd (w.fadeLength), _CMP_LT_OQ) != 0)
        {
            const Floats fade = fadeOf (w, g.edge);
            l = l * fade;
            r = r * fade;
        }
        const __m256 addL = (__m256) (l * weight * gainLeft), addR = (__m256) (r * weight * gainRight);
        _mm256_mask_storeu_ps (sumL + i, lanes, _mm256_add_ps (_mm256_maskz_loadu_ps (lanes, sumL + i), addL));
        _mm256_mask_storeu_ps (sumR + i, lanes, _mm256_add_ps (_mm256_maskz_loadu_ps (lanes, sumR + i), addR));
    }
}
#endif

void addGrainFrames (const Window& w, const double* position, const float* hann, int count, float gainLeft,
                     float gainRight, float* sumL, float* sumR)
{
#if KORVEL_GRAIN_WIDE
    if (vmath::wideVectors512)
        return addGrainFramesWide (w, position, hann, count, gainLeft, gainRight, sumL, sumR);
#endif
    addGrainFramesNarrow (w, position, hann, count, gainLeft, gainRight, sumL, sumR);
}

// One grain's run through frames from..to of a piece (or until it ends): its position and
// Hann weight per frame, noted by stepRuns, then read by addGrainFrames.
struct GrainRun
{
    SamplerGrain grain;
    int slot = 0, from = 0, to = 0, count = 0;
    double positions[maxFrames + 8]; // whole groups of eight
    float hann[maxFrames + 8];

    void add (const Window& window, float* sumL, float* sumR)
    {
        for (int i = count; i % 8 != 0; ++i)
        {
            positions[i] = 0.0;
            hann[i] = 0.0f;
        }
        addGrainFrames (window, positions, hann, count, grain.left, grain.right, sumL + from, sumR + from);
    }
};

// The sequential chains of several runs (position with its wrap, phase, the Hann window's sine
// stepped by rotation), one run per vector lane so that they go side by side; each lane takes
// the steps a run takes on its own, and stops where it would.
using Doubles4 = double __attribute__ ((vector_size (32)));
using Longs4 = long long __attribute__ ((vector_size (32)));
using Floats4 = float __attribute__ ((vector_size (16)));
using Ints4 = int __attribute__ ((vector_size (16)));

// Whether any or every lane of a mask is set, through SSE2's sign-bit gathering (any build).
KORVEL_VECTOR_INLINE bool anySet (Ints4 mask) { return _mm_movemask_ps ((__m128) mask) != 0; }

KORVEL_VECTOR_INLINE bool allSet (Longs4 mask)
{
    __m128d low, high;
    __builtin_memcpy (&low, &mask, sizeof low);
    __builtin_memcpy (&high, (const char*) &mask + sizeof low, sizeof high);
    return (_mm_movemask_pd (low) & _mm_movemask_pd (high)) == 3;
}

// 4 x 4 turned: row u, lane r goes to row r, lane u.
template <typename V, typename M>
KORVEL_VECTOR_INLINE void transpose (V (&rows)[4])
{
    const M even { 0, 4, 2, 6 }, odd { 1, 5, 3, 7 }, low { 0, 1, 4, 5 }, high { 2, 3, 6, 7 };
    const V t0 = __builtin_shuffle (rows[0], rows[1], even), t1 = __builtin_shuffle (rows[0], rows[1], odd);
    const V t2 = __builtin_shuffle (rows[2], rows[3], even), t3 = __builtin_shuffle (rows[2], rows[3], odd);
    rows[0] = __builtin_shuffle (t0, t2, low);
    rows[1] = __builtin_shuffle (t1, t3, low);
    rows[2] = __builtin_shuffle (t0, t2, high);
    rows[3] = __builtin_shuffle (t1, t3, high);
}

// groups x 4 lanes: the groups' chains run side by side too.
template <int groups>
KORVEL_VECTOR_INLINE void stepRunsIn (GrainRun* runs, int count, double W)
{
    Doubles4 position[groups] {}, step[groups] {}, sine[groups] {}, cosine[groups] {}, turnSine[groups] {},
        turnCosine[groups] {};
    Floats4 phase[groups], increment[groups] {};
    Ints4 length[groups] {}, steps[groups] {};
    for (auto& p : phase)
        p = Floats4 {} + 1.0f;
    int longest = 0;
    for (int r = 0; r < count; ++r)
    {
        const auto& g = runs[r].grain;
        const int k = r / 4, lane = r % 4;
        // Hann window 0.5 - 0.5 sin(2 pi (phase + 0.25)).
        const double angle = juce::MathConstants<double>::twoPi * (g.phase + 0.25);
        const double turn = juce::MathConstants<double>::twoPi * g.increment;
        position[k][lane] = g.position;
        step[k][lane] = g.step;
        sine[k][lane] = std::sin (angle);
        cosine[k][lane] = std::cos (angle);
        turnSine[k][lane] = std::sin (turn);
        turnCosine[k][lane] = std::cos (turn);
        phase[k][lane] = g.phase;
        increment[k][lane] = g.increment;
        length[k][lane] = runs[r].to - runs[r].from;
        longest = std::max (longest, length[k][lane]);
    }
    // Four steps at a time, their positions and Hann weights then turned from one vector per
    // step into one per run, each stored whole (what lies past a run's end, or in a lane with no
    // run, is never read).
    for (int j = 0; j < longest; j += 4)
    {
        Doubles4 positions[groups][4];
        Floats4 hann[groups][4];
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u)
        {
#pragma GCC unroll 2
            for (int k = 0; k < groups; ++k)
            {
                const Ints4 active = (Ints4 {} + (j + u) < length[k]) & (phase[k] < 1.0f);
                positions[k][u] = position[k];
                hann[k][u] = __builtin_convertvector (0.5 - 0.5 * sine[k], Floats4);
                steps[k] -= active;
                const Floats4 nextPhase = phase[k] + increment[k];
                phase[k] = active ? nextPhase : phase[k];
                Doubles4 next = position[k] + step[k];
                const Longs4 inside = (next >= 0.0) & (next < W);
                if (! allSet (inside))
                    for (int r = 0; r < 4; ++r)
                        if (! inside[r])
                            next[r] = wrapInto (next[r], W);
                position[k] = __builtin_convertvector (active, Longs4) ? next : position[k];
                const Doubles4 nextSine = sine[k] * turnCosine[k] + cosine[k] * turnSine[k];
                cosine[k] = cosine[k] * turnCosine[k] - sine[k] * turnSine[k];
                sine[k] = nextSine;
            }
        }
        bool going = false;
        for (int k = 0; k < groups; ++k)
        {
            transpose<Doubles4, Longs4> (positions[k]);
            transpose<Floats4, Ints4> (hann[k]);
            for (int lane = 0; lane < 4; ++lane)
            {
                __builtin_memcpy (runs[4 * k + lane].positions + j, &positions[k][lane], sizeof positions[k][lane]);
                __builtin_memcpy (runs[4 * k + lane].hann + j, &hann[k][lane], sizeof hann[k][lane]);
            }
            going = going || anySet ((Ints4 {} + (j + 4) < length[k]) & (phase[k] < 1.0f));
        }
        if (! going)
            break;
    }
    for (int r = 0; r < count; ++r)
    {
        runs[r].grain.position = position[r / 4][r % 4];
        runs[r].grain.phase = phase[r / 4][r % 4];
        runs[r].count = steps[r / 4][r % 4];
    }
}

// How many runs go side by side: eight with AVX-512 (two vectors of four, in registers), else four.
int runLanes()
{
#if KORVEL_GRAIN_WIDE
    if (vmath::wideVectors512)
        return 8;
#endif
    return 4;
}

#if KORVEL_GRAIN_WIDE
__attribute__ ((target ("arch=x86-64-v4"))) void stepRunsWide (GrainRun* runs, int count, double W)
{
    stepRunsIn<2> (runs, count, W);
}
#endif

// runs holds runLanes() runs, the first count of them in use.
void stepRuns (GrainRun* runs, int count, double W)
{
#if KORVEL_GRAIN_WIDE
    if (vmath::wideVectors512)
        return stepRunsWide (runs, count, W);
#endif
    stepRunsIn<1> (runs, count, W);
}

// A grain slot that starts a new grain (its phase at 0) at a frame of the piece. Plain fields,
// so that arrays of spawns are not cleared.
struct Spawn
{
    int frame, slot;
    double position, step;
    float increment, left, right;

    SamplerGrain grain() const
    {
        SamplerGrain g;
        g.position = position;
        g.step = step;
        g.phase = 0.0f;
        g.increment = increment;
        g.left = left;
        g.right = right;
        return g;
    }
};

// The granular modes, in two passes that give the same sums as a frame-by-frame walk:
// the voice pass steps envelope, scan and grain timer and notes each spawn; the grain pass
// then runs each grain slot through the piece on its own, adding into per-frame sums in
// slot order. The voice pass makes every random draw, so the grain passes of different
// voices are independent of each other; the grain pass touches neither the random generator
// nor the voice's scan.

// Returns the frames the voice sounds (at most maxFrames); level holds each frame's level.
int voicePass (SamplerVoice& voice, juce::Random& random, const Piece& piece, double v, double p,
               float amplitude, int n, Spawn* spawns, int& spawnCount, float* level)
{
    // Each slot's phase is only needed when a spawn looks for an idle slot: it is stepped
    // there, frame by frame as the grain pass steps it, up to the frame of the spawn.
    float phases[SamplerVoice::grainCount], increments[SamplerVoice::grainCount];
    int phaseFrames[SamplerVoice::grainCount];
    for (int k = 0; k < SamplerVoice::grainCount; ++k)
    {
        phases[k] = voice.grains[k].phase;
        increments[k] = voice.grains[k].increment;
        phaseFrames[k] = 0;
    }
    const auto& P = piece.P;
    const double W = piece.W;
    spawnCount = 0;
    int frames = 0;

    // The voice's state stays in locals while the piece runs.
    float envelope = voice.envelope;
    double gate = voice.gate, timer = voice.grainTimer, position = voice.position;
    const double scan = v / W;
    for (const int limit = std::min (n, maxFrames); frames < limit; ++frames)
    {
        if (! stepEnvelope (envelope, gate, piece))
        {
            voice.active = 0;
            break;
        }
        timer -= piece.dt;
        if (timer <= 0.0)
        {
            const float u1 = random.nextFloat(), u2 = random.nextFloat(), u3 = random.nextFloat();
            const float u4 = random.nextFloat(), u5 = random.nextFloat(), u6 = random.nextFloat();
            const double D = (1.0 + 0.25 * (2.0 * u1 - 1.0)) * piece.grainLength;
            timer = (1.0 + 0.16 * (2.0 * u2 - 1.0)) * D / piece.grainRate;
            for (int k = 0; k < SamplerVoice::grainCount; ++k)
            {
                for (; phaseFrames[k] < frames && phases[k] < 1.0f; ++phaseFrames[k])
                    phases[k] += increments[k];
                if (phases[k] < 1.0f)
                    continue;
                Spawn& spawn = spawns[spawnCount++];
                spawn.frame = frames;
                spawn.slot = k;
                spawn.increment = (float) (piece.dt / D);
                spawn.step = std::exp2 ((2.0 * u4 - 1.0) * P.drift * 0.025) * p;
                if (u3 < P.scatter)
                    spawn.step = -spawn.step;
                spawn.position = wrapInto ((2.0 * u5 - 1.0) * piece.sprayWidth + (P.offset + position) * W
                                               + (v - spawn.step) * D * 0.5 * piece.rate,
                                           W);
                const float a = (2.0f * u6 - 1.0f) * P.spread;
                spawn.left = piece.grainGain * std::sqrt (std::max (0.0f, 1.0f - a));
                spawn.right = piece.grainGain * std::sqrt (std::max (0.0f, 1.0f + a));
                phases[k] = 0.0f;
                increments[k] = spawn.increment;
                phaseFrames[k] = frames;
                break;
            }
        }
        level[frames] = amplitude * envelope;
        position += scan;
        if (position < 0.0 || position > 1.0)
            position -= std::floor (position);
    }
    voice.envelope = envelope;
    voice.gate = gate;
    voice.grainTimer = timer;
    voice.position = position;
    return frames;
}

// Adds the voice's grains over frames into sumL and sumR; touches only the voice's grain slots.
// Every stretch of a slot with a sounding grain is a run of its own: a spawn starts from the
// grain it made, not from where the slot's last grain got to. Runs go several at a time
// (stepRuns), their sums in slot order.
void grainPass (SamplerVoice& voice, const Piece& piece, const Spawn* spawns, int spawnCount, int frames,
                float* sumL, float* sumR)
{
    const double W = piece.W;
    GrainRun runs[8];
    const int lanes = runLanes();
    int pending = 0;
    const auto flush = [&]
    {
        if (pending > 0)
            stepRuns (runs, pending, W);
        for (int r = 0; r < pending; ++r)
        {
            runs[r].add (piece.window, sumL, sumR);
            voice.grains[runs[r].slot] = runs[r].grain;
        }
        pending = 0;
    };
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
            if (grain.phase < 1.0f)
            {
                auto& run = runs[pending++];
                run.grain = grain;
                run.slot = k;
                run.from = from;
                run.to = to;
                if (pending == lanes)
                    flush();
            }
            else if (last)
            {
                if (pending > 0 && runs[pending - 1].slot == k)
                    flush();
                voice.grains[k] = grain;
            }
            if (last)
                break;
            grain = spawns[s].grain();
            from = to;
        }
    }
    flush();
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

    static void run (void* room, int index)
    {
        auto& v = static_cast<Voice*> (room)[index];
        if (v.pending)
            grainPass (*v.voice, *v.piece, v.spawns, v.spawnCount, v.frames, v.sumL, v.sumR);
    }
};

GrainShare::GrainShare (RenderWorkers& helpers)
    : workers (helpers), voices (std::make_unique<Voice[]> (RenderWorkers::sideRooms * Sampler::voiceCount))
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
        { sample.audio.getReadPointer (0, s0), sample.audio.getReadPointer (1, s0), s1 - s0, fadeLength, 1.0 / fadeLength, N - s0 },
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
    const int room = share != nullptr && granular && n <= maxFrames && sounding > 1 ? share->workers.openSide() : -1;
    const bool split = room >= 0;
    GrainShare::Voice* passes = split ? &share->voices[(size_t) (room * voiceCount)] : nullptr;
    int shared = 0;
    Spawn spawns[maxFrames];
    if (split)
        share->workers.beginSide (room, GrainShare::Voice::run, passes);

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
            auto& s = passes[shared++];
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
            share->workers.addSide (room); // its grain pass may start while the next voice's pass runs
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
        share->workers.finishSide (room);
        for (int i = 0; i < shared; ++i)
        {
            const auto& s = passes[i];
            addVoice (s.level, s.sumL, s.sumR, s.frames, outL, outR);
        }
        share->workers.closeSide (room);
    }
}
}
