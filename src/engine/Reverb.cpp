#include "engine/Reverb.h"
#include "engine/VectorMath.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
using V = vmath::Vec4;
constexpr int lanes = vmath::lanesOf<V>;
constexpr int combLines = 2 * Reverb::combCount;

// juce::Reverb's tunings at 44100 Hz and its spread between the channels.
constexpr short combTunings[Reverb::combCount] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr short allPassTunings[Reverb::allPassCount] { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;

// JUCE_UNDENORMALISE, which rounds away everything below about 1e-9 and so is part of the sound.
template <typename T>
inline T undenormalised (T x)
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}

// Rows to columns: f[k] holds lanes frames of line k; afterwards f[s] holds frame s of the lanes lines.
inline void transpose (V (&f)[lanes])
{
    const V t0 = __builtin_shufflevector (f[0], f[1], 0, 4, 1, 5);
    const V t1 = __builtin_shufflevector (f[0], f[1], 2, 6, 3, 7);
    const V t2 = __builtin_shufflevector (f[2], f[3], 0, 4, 1, 5);
    const V t3 = __builtin_shufflevector (f[2], f[3], 2, 6, 3, 7);
    f[0] = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
    f[1] = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
    f[2] = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
    f[3] = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
}

// out = ((0 + line 0) + line 1) + ... over the frames, as the per-sample loop accumulates the combs.
void sumCombs (float* const* rows, float* out, int n)
{
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        V sum {};
        for (int j = 0; j < Reverb::combCount; ++j)
            sum += vmath::load<V> (rows[j] + i);
        vmath::store (out + i, sum);
    }
    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j < Reverb::combCount; ++j)
            sum += rows[j][i];
        out[i] = sum;
    }
}

// One comb frame: its damped state, and what goes back into its line.
template <typename T>
inline T combStep (T output, T& state, float keep, float damp, float input, float feedback)
{
    state = undenormalised ((output * keep) + (state * damp));
    return undenormalised (input + (state * feedback));
}

// All sixteen combs over n frames: each row holds the line's output for the block on entry and
// what is written back on return. The combs run four to a vector, four frames at a time.
void runCombs (float* const* rows, float* states, const float* input, const float* keep, const float* damp,
               const float* feedback, int n)
{
    constexpr int groups = combLines / lanes;
    V state[groups];
    for (int g = 0; g < groups; ++g)
        state[g] = vmath::load<V> (states + g * lanes);

    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        V f[groups][lanes];
        for (int g = 0; g < groups; ++g)
        {
            for (int k = 0; k < lanes; ++k)
                f[g][k] = vmath::load<V> (rows[g * lanes + k] + i);
            transpose (f[g]);
        }
        for (int s = 0; s < lanes; ++s)
            for (int g = 0; g < groups; ++g)
                f[g][s] = combStep (f[g][s], state[g], keep[i + s], damp[i + s], input[i + s], feedback[i + s]);
        for (int g = 0; g < groups; ++g)
        {
            transpose (f[g]);
            for (int k = 0; k < lanes; ++k)
                vmath::store (rows[g * lanes + k] + i, f[g][k]);
        }
    }

    for (int g = 0; g < groups; ++g)
        vmath::store (states + g * lanes, state[g]);
    for (int c = 0; c < combLines; ++c)
        for (int t = i; t < n; ++t)
            rows[c][t] = combStep (rows[c][t], states[c], keep[t], damp[t], input[t], feedback[t]);
}

// One all-pass over n frames of x, in place. Frames of a block never meet again inside it,
// so the frames go a vector at a time.
void runAllPass (float* line, Reverb::Line& l, float* x, int n)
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

void Reverb::Ramp::fill (float* out, int n)
{
    int i = 0;
    for (; i < n && countdown > 0; ++i)
    {
        --countdown;
        current = countdown > 0 ? current + step : target;
        out[i] = current;
    }
    std::fill (out + i, out + n, target);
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
    const auto place = [&offset] (Line& line, int tuning, int whole)
    {
        line.size = std::max (1, whole * tuning / 44100);
        line.offset = offset;
        offset += line.size;
    };
    for (int i = 0; i < combCount; ++i)
    {
        place (combs[i], combTunings[i], whole);
        place (combs[combCount + i], combTunings[i] + stereoSpread, whole);
    }
    for (int i = 0; i < allPassCount; ++i)
    {
        place (allPasses[i], allPassTunings[i], whole);
        place (allPasses[allPassCount + i], allPassTunings[i] + stereoSpread, whole);
    }
    int shortest = blockFrames;
    for (const auto& line : combs)
        shortest = std::min (shortest, line.size);
    framesPerBlock = shortest;
    storage.assign ((size_t) (offset + combLines * blockFrames), 0.0f);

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
    alignas (16) float input[blockFrames], damp[blockFrames], keep[blockFrames], feed[blockFrames];
    alignas (16) float outLeft[blockFrames], outRight[blockFrames];
    for (int i = 0; i < n; ++i)
        input[i] = (left[i] + right[i]) * gain;
    damping.fill (damp, n);
    feedback.fill (feed, n);
    for (int i = 0; i < n; ++i)
        keep[i] = 1.0f - damp[i];

    // Each comb's output for the block is what it wrote size frames ago; a line that wraps
    // inside the block is worked on in a copy.
    float* lines = storage.data();
    float* wrapped = lines + storage.size() - (size_t) (combLines * blockFrames);
    float* rows[combLines];
    for (int c = 0; c < combLines; ++c)
    {
        const Line& line = combs[c];
        float* data = lines + line.offset;
        const int first = line.size - line.index;
        if (n <= first)
            rows[c] = data + line.index;
        else
        {
            rows[c] = wrapped + c * blockFrames;
            std::copy (data + line.index, data + line.size, rows[c]);
            std::copy (data, data + (n - first), rows[c] + first);
        }
    }
    sumCombs (rows, outLeft, n);
    sumCombs (rows + combCount, outRight, n);
    runCombs (rows, combStates, input, keep, damp, feed, n);
    for (int c = 0; c < combLines; ++c)
    {
        Line& line = combs[c];
        float* data = lines + line.offset;
        const int first = line.size - line.index;
        if (n > first)
        {
            std::copy (rows[c], rows[c] + first, data + line.index);
            std::copy (rows[c] + first, rows[c] + n, data);
        }
        line.index += n;
        if (line.index >= line.size)
            line.index -= line.size;
    }

    for (int j = 0; j < allPassCount; ++j)
    {
        runAllPass (lines + allPasses[j].offset, allPasses[j], outLeft, n);
        runAllPass (lines + allPasses[allPassCount + j].offset, allPasses[allPassCount + j], outRight, n);
    }

    alignas (16) float dry[blockFrames], wet1[blockFrames], wet2[blockFrames];
    dryGain.fill (dry, n);
    wetGain1.fill (wet1, n);
    wetGain2.fill (wet2, n);
    for (int i = 0; i < n; ++i)
    {
        left[i] = outLeft[i] * wet1[i] + outRight[i] * wet2[i] + left[i] * dry[i];
        right[i] = outRight[i] * wet1[i] + outLeft[i] * wet2[i] + right[i] * dry[i];
    }
}
}
