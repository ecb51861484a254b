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
    float delay = time, fromRight = first, fromLeft = second;
    int at = write;
    for (int i = 0; i < n; ++i)
    {
        delay += (target - delay) * 2.0e-5f;
        const float clamped = juce::jlimit (1.0f, (float) (length - 2), delay);
        const int whole = (int) clamped;
        const float fraction = clamped - (float) whole;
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
        L[i] += P.activity * fromRight;
        R[i] += P.activity * fromLeft;
        at = at + 1 == length ? 0 : at + 1;
    }
    time = delay;
    first = fromRight;
    second = fromLeft;
    write = at;
}
}
