// The block's vector work is instantiated for AVX2 too, where its Vec8 values are inlined: the
// note about passing them without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/Reverb.h"
#include "engine/VectorMath.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
constexpr int combLines = 2 * Reverb::combCount;
constexpr int blockFrames = Reverb::blockFrames;

// juce::Reverb's tunings at 44100 Hz and its spread between the channels.
constexpr short combTunings[Reverb::combCount] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr short allPassTunings[Reverb::allPassCount] { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;

// JUCE_UNDENORMALISE, which rounds away everything below about 1e-9 and so is part of the sound.
template <typename T>
KORVEL_VECTOR_INLINE T undenormalised (T x)
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}

// Rows to columns: f[k] holds a vector of frames of line k; afterwards f[s] holds frame s of
// as many lines. Its own inverse.
KORVEL_VECTOR_INLINE void transpose (vmath::Vec4 (&f)[4])
{
    const auto t0 = __builtin_shufflevector (f[0], f[1], 0, 4, 1, 5);
    const auto t1 = __builtin_shufflevector (f[0], f[1], 2, 6, 3, 7);
    const auto t2 = __builtin_shufflevector (f[2], f[3], 0, 4, 1, 5);
    const auto t3 = __builtin_shufflevector (f[2], f[3], 2, 6, 3, 7);
    f[0] = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
    f[1] = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
    f[2] = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
    f[3] = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
}

KORVEL_VECTOR_INLINE void transpose (vmath::Vec8 (&f)[8])
{
    vmath::Vec8 t[8], u[8];
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = __builtin_shufflevector (f[k], f[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = __builtin_shufflevector (f[k], f[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int k = 0; k < 8; k += 4)
        for (int h = 0; h < 2; ++h)
        {
            u[k + 2 * h] = __builtin_shufflevector (t[k + h], t[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 2 * h + 1] = __builtin_shufflevector (t[k + h], t[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int k = 0; k < 4; ++k)
    {
        f[k] = __builtin_shufflevector (u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        f[k + 4] = __builtin_shufflevector (u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// One comb frame: its damped state, and what goes back into its line.
template <typename T>
KORVEL_VECTOR_INLINE T combStep (T output, T& state, float keep, float damp, float input, float feedback)
{
    state = undenormalised ((output * keep) + (state * damp));
    return undenormalised (input + (state * feedback));
}

// juce::SmoothedValue::getNextValue n times: the step is added until the last step of the
// ramp, which lands on the target.
KORVEL_VECTOR_INLINE void fillRamp (Reverb::Ramp& ramp, float* out, int n)
{
    const int stepping = std::clamp (ramp.countdown - 1, 0, n);
    float value = ramp.current;
    for (int i = 0; i < stepping; ++i)
        out[i] = value += ramp.step;
    ramp.current = value;
    ramp.countdown -= stepping;
    int i = stepping;
    if (i < n && ramp.countdown > 0)
    {
        ramp.countdown = 0;
        ramp.current = ramp.target;
        out[i++] = ramp.target;
    }
    for (; i < n; ++i)
        out[i] = ramp.target;
}

// What a block works on: per-frame values, the channels' comb sums, the combs' frames.
struct Block
{
    alignas (32) float input[blockFrames], damp[blockFrames], keep[blockFrames], feed[blockFrames];
    alignas (32) float outLeft[blockFrames], outRight[blockFrames];
    float* rows[combLines]; // each comb's output for the block on entry, what goes back on return
    int n;
};

// The damping and feedback of frames i to i + n, with the comb loop: a moving ramp is a chain of
// additions, which runs alongside the combs' own chains there.
KORVEL_VECTOR_INLINE void fillCombRamps (Reverb& r, Block& b, int i, int n)
{
    fillRamp (r.damping, b.damp + i, n);
    fillRamp (r.feedback, b.feed + i, n);
    for (int t = i; t < i + n; ++t)
        b.keep[t] = 1.0f - b.damp[t];
}

// All sixteen combs over the block, a vector of combs at a time and as many frames at once;
// the sums are each channel's ((0 + comb 0) + comb 1) + ..., in the per-sample loop's order.
template <typename V>
KORVEL_VECTOR_INLINE void runCombs (Reverb& r, Block& b)
{
    float* states = r.combStates;
    constexpr int lanes = vmath::lanesOf<V>;
    constexpr int groups = combLines / lanes;
    constexpr int groupsPerChannel = Reverb::combCount / lanes;
    V state[groups];
    for (int g = 0; g < groups; ++g)
        state[g] = vmath::load<V> (states + g * lanes);

    int i = 0;
    for (; i + lanes <= b.n; i += lanes)
    {
        fillCombRamps (r, b, i, lanes);
        V f[groups][lanes];
        V sums[2] {};
        for (int g = 0; g < groups; ++g)
            for (int k = 0; k < lanes; ++k)
            {
                f[g][k] = vmath::load<V> (b.rows[g * lanes + k] + i);
                sums[g / groupsPerChannel] += f[g][k];
            }
        vmath::store (b.outLeft + i, sums[0]);
        vmath::store (b.outRight + i, sums[1]);
        for (int g = 0; g < groups; ++g)
            transpose (f[g]);
        for (int s = 0; s < lanes; ++s)
            for (int g = 0; g < groups; ++g)
                f[g][s] = combStep (f[g][s], state[g], b.keep[i + s], b.damp[i + s], b.input[i + s], b.feed[i + s]);
        for (int g = 0; g < groups; ++g)
        {
            transpose (f[g]);
            for (int k = 0; k < lanes; ++k)
                vmath::store (b.rows[g * lanes + k] + i, f[g][k]);
        }
    }

    for (int g = 0; g < groups; ++g)
        vmath::store (states + g * lanes, state[g]);
    fillCombRamps (r, b, i, b.n - i);
    for (int t = i; t < b.n; ++t)
    {
        float sums[2] {};
        for (int c = 0; c < combLines; ++c)
            sums[c / Reverb::combCount] += b.rows[c][t];
        b.outLeft[t] = sums[0];
        b.outRight[t] = sums[1];
    }
    for (int c = 0; c < combLines; ++c)
        for (int t = i; t < b.n; ++t)
            b.rows[c][t] = combStep (b.rows[c][t], states[c], b.keep[t], b.damp[t], b.input[t], b.feed[t]);
}

// One all-pass over n frames of x, in place. Frames of a block never meet again inside it,
// so the frames go a vector at a time.
KORVEL_VECTOR_INLINE void runAllPass (float* line, Reverb::Line& l, float* x, int n)
{
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, l.size - l.index);
        float* __restrict buffered = line + l.index;
        float* __restrict io = x + done;
        for (int i = 0; i < run; ++i)
        {
            const float value = buffered[i];
            buffered[i] = undenormalised (io[i] + (value * 0.5f));
            io[i] = value - io[i];
        }
        done += run;
        l.index += run;
        if (l.index == l.size)
            l.index = 0;
    }
}

// The vector part of a block: combs, all-passes and the mix, at the width of V.
template <typename V>
KORVEL_VECTOR_INLINE void runBlock (Reverb& r, Block& b, float* left, float* right)
{
    const int n = b.n;
    runCombs<V> (r, b);
    float* lines = r.storage.data();
    for (int j = 0; j < Reverb::allPassCount; ++j)
    {
        auto& leftLine = r.allPasses[j];
        auto& rightLine = r.allPasses[Reverb::allPassCount + j];
        runAllPass (lines + leftLine.offset, leftLine, b.outLeft, n);
        runAllPass (lines + rightLine.offset, rightLine, b.outRight, n);
    }

    alignas (32) float dry[blockFrames], wet1[blockFrames], wet2[blockFrames];
    fillRamp (r.dryGain, dry, n);
    fillRamp (r.wetGain1, wet1, n);
    fillRamp (r.wetGain2, wet2, n);
    const float* __restrict outLeft = b.outLeft;
    const float* __restrict outRight = b.outRight;
    for (int i = 0; i < n; ++i)
    {
        left[i] = outLeft[i] * wet1[i] + outRight[i] * wet2[i] + left[i] * dry[i];
        right[i] = outRight[i] * wet1[i] + outLeft[i] * wet2[i] + right[i] * dry[i];
    }
}

__attribute__ ((target ("avx2"))) void runBlockWide (Reverb& r, Block& b, float* left, float* right)
{
    runBlock<vmath::Vec8> (r, b, left, right);
}

void runBlockNarrow (Reverb& r, Block& b, float* left, float* right) { runBlock<vmath::Vec4> (r, b, left, right); }
}

void Reverb::Ramp::setTarget (float value)
{
    if (value == target)
        return;
    if (steps <= 0)
    {
        current = target = value;
        countdown = 0;
        return;
    }
    target = value;
    countdown = steps;
    step = (target - current) / (float) countdown;
}

void Reverb::Ramp::setSteps (int count)
{
    steps = count;
    current = target;
    countdown = 0;
}

Reverb::Reverb()
{
    setParameters (Parameters());
    for (auto* ramp : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        ramp->setSteps ((int) std::floor (0.01 * 44100.0));
}

void Reverb::setParameters (const Parameters& p)
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;
    const float wet = p.wetLevel * wetScaleFactor;
    dryGain.setTarget (p.dryLevel * dryScaleFactor);
    wetGain1.setTarget (0.5f * wet * (1.0f + p.width));
    wetGain2.setTarget (0.5f * wet * (1.0f - p.width));
    const bool frozen = p.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : 0.015f;
    parameters = p;
    damping.setTarget (frozen ? 0.0f : p.damping * 0.4f);
    feedback.setTarget (frozen ? 1.0f : p.roomSize * 0.28f + 0.7f);
}

void Reverb::setSampleRate (double rate)
{
    const int whole = (int) rate;
    int offset = 0;
    // A comb has a block's room after its line, where a block that wraps finds its first frames again.
    const auto place = [&offset] (Line& line, int tuning, int whole, int room)
    {
        line.size = std::max (1, whole * tuning / 44100);
        line.offset = offset;
        offset += line.size + room;
    };
    for (int i = 0; i < combCount; ++i)
    {
        place (combs[i], combTunings[i], whole, blockFrames);
        place (combs[combCount + i], combTunings[i] + stereoSpread, whole, blockFrames);
    }
    for (int i = 0; i < allPassCount; ++i)
    {
        place (allPasses[i], allPassTunings[i], whole, 0);
        place (allPasses[allPassCount + i], allPassTunings[i] + stereoSpread, whole, 0);
    }
    int shortest = blockFrames;
    for (const auto& line : combs)
        shortest = std::min (shortest, line.size);
    framesPerBlock = shortest;
    storage.assign ((size_t) offset, 0.0f);

    const int steps = (int) std::floor (0.01 * rate);
    for (auto* ramp : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        ramp->setSteps (steps);
    reset();
}

void Reverb::reset()
{
    // Lines of zeros read the same from any position: the positions restart with them.
    std::fill (storage.begin(), storage.end(), 0.0f);
    std::fill (std::begin (combStates), std::end (combStates), 0.0f);
    for (auto& line : combs)
        line.index = 0;
    for (auto& line : allPasses)
        line.index = 0;
}

void Reverb::processStereo (float* left, float* right, int n)
{
    if (storage.empty())
        return;
    for (int done = 0; done < n; done += framesPerBlock)
        processBlock (left + done, right + done, std::min (framesPerBlock, n - done));
}

void Reverb::processBlock (float* left, float* right, int n)
{
    // Every line is read n frames on from where the last block left it. The reverbs of a large
    // map do not stay in the caches between pieces: asking for all their lines at once lets the
    // misses overlap instead of each line stalling on its first frames.
    const auto prefetch = [this, n] (const Line& line)
    {
        const float* data = storage.data() + line.offset;
        const int first = std::min (n, line.size - line.index);
        for (int i = 0; i < first; i += 16)
            __builtin_prefetch (data + line.index + i);
        for (int i = 0; i < n - first; i += 16)
            __builtin_prefetch (data + i);
    };
    for (const auto& line : combs)
        prefetch (line);
    for (const auto& line : allPasses)
        prefetch (line);
    Block b;
    b.n = n;
    for (int i = 0; i < n; ++i)
        b.input[i] = (left[i] + right[i]) * gain;

    // Each comb's output for the block is what it wrote size frames ago. A line that wraps inside
    // the block has the frames from its start copied after its end, and back afterwards.
    float* lines = storage.data();
    for (int c = 0; c < combLines; ++c)
    {
        const Line& line = combs[c];
        float* data = lines + line.offset;
        b.rows[c] = data + line.index;
        const int wrapping = n - (line.size - line.index);
        if (wrapping > 0)
            std::copy (data, data + wrapping, data + line.size);
    }

    if (vmath::wideVectors)
        runBlockWide (*this, b, left, right);
    else
        runBlockNarrow (*this, b, left, right);

    for (int c = 0; c < combLines; ++c)
    {
        Line& line = combs[c];
        float* data = lines + line.offset;
        const int wrapping = n - (line.size - line.index);
        if (wrapping > 0)
            std::copy (data + line.size, data + line.size + wrapping, data);
        line.index += n;
        if (line.index >= line.size)
            line.index -= line.size;
    }
}
}
