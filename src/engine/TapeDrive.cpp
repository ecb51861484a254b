#include "engine/TapeDrive.h"
#include "engine/VectorMath.h"

namespace korvel
{
void saturate (float* x, int n, float k, float makeup)
{
    // The tail goes through the same operations one by one.
    using V = vmath::Vec4;
    int i = 0;
    for (; i + vmath::lanesOf<V> <= n; i += vmath::lanesOf<V>)
        vmath::store (x + i, vmath::tanh (vmath::load<V> (x + i) * k) * makeup);
    for (; i < n; ++i)
        x[i] = vmath::tanh (x[i] * k) * makeup;
}

void TapeDrive::process (float* left, float* right, int n, float activity)
{
    const float k = 3.0f * activity + 1.0f, makeup = 1.0f - 0.66f * activity;
    saturate (left, n, k, makeup);
    saturate (right, n, k, makeup);
}
}
