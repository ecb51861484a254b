#include "engine/StereoDelay.h"
#include "map/document/LiveMap.h"
#include <cmath>

namespace korvel
{
void StereoDelay::prepare (double rate)
{
    lines.setSize (2, (int) (2.0 * rate));
    lines.clear();
    time = 0.0f;
    write = 0;
}

void StereoDelay::release()
{
    lines.setSize (0, 0);
    write = 0;
}

void StereoDelay::process (float* L, float* R, int n, float rate, float toneLevel, const NodeParams& P,
                           const LiveMap& map)
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    const int length = lines.getNumSamples();
    const float target = (P.span * 60.0f + 15.0f) * rate / (float) map.bpm;
    if (time == 0.0f)
        time = target;
    const float c = 1.0f - std::exp (-twoPi * (900.0f + 3700.0f * toneLevel) / rate);
    const float feedLeft = map.space * 0.33f + 0.16f + P.span * 0.36f;
    const float feedRight = map.space * 0.34f + 0.11f + P.span * 0.34f;
    float* lineLeft = lines.getWritePointer (0);
    float* lineRight = lines.getWritePointer (1);
    const float wet = P.activity;
    float delay = time, fromRight = first, fromLeft = second;
    int at = write;
    // Reads both lines at delay behind the write position, filters them and writes the frame.
    const auto frame = [&] (int i, int whole, float fraction)
    {
        // whole is 1 to length - 2 and the write position below length: one wrap at most, no division.
        const int back = at - whole;
        const int a = back < 0 ? back + length : back;
        const int before = a == 0 ? length - 1 : a - 1;
        const float readRight = lineRight[a] + (lineRight[before] - lineRight[a]) * fraction;
        const float readLeft = lineLeft[a] + (lineLeft[before] - lineLeft[a]) * fraction;
        fromRight += (readRight - fromRight) * c;
        fromLeft += (readLeft - fromLeft) * c;
        lineLeft[at] = feedLeft * fromRight + L[i];
        lineRight[at] = feedRight * fromLeft + R[i];
        L[i] += wet * fromRight;
        R[i] += wet * fromLeft;
        at = at + 1 == length ? 0 : at + 1;
    };
    const auto split = [length] (float at, int& whole, float& fraction)
    {
        const float clamped = juce::jlimit (1.0f, (float) (length - 2), at);
        whole = (int) clamped;
        fraction = clamped - (float) whole;
    };
    int whole = 0;
    float fraction = 0.0f;
    if (delay + (target - delay) * 2.0e-5f == delay)
    {
        // The glide has arrived: the delay stays the same for the whole piece. The frames it
        // reads were written long ago and are asked for all at once.
        split (delay, whole, fraction);
        for (int i = -1; i < n; i += 16)
        {
            const int back = at + i - whole;
            const int a = back < 0 ? back + length : (back >= length ? back - length : back);
            __builtin_prefetch (lineLeft + a);
            __builtin_prefetch (lineRight + a);
        }
        for (int i = 0; i < n; ++i)
            frame (i, whole, fraction);
    }
    else
        for (int i = 0; i < n; ++i)
        {
            delay += (target - delay) * 2.0e-5f;
            split (delay, whole, fraction);
            frame (i, whole, fraction);
        }
    time = delay;
    first = fromRight;
    second = fromLeft;
    write = at;
}
}
