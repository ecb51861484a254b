// The wide version's Vec8 values are inlined into it: the note about passing them without AVX
// does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/TapeDrive.h"
#include "engine/VectorMath.h"

namespace korvel
{
namespace
{
// The tail goes through the same operations one by one, and every lane through those of a
// single sample: the same bits at either width.
template <typename V>
KORVEL_VECTOR_INLINE void saturateWith (float* x, int n, float k, float makeup)
{
    int i = 0;
    for (; i + vmath::lanesOf<V> <= n; i += vmath::lanesOf<V>)
        vmath::store (x + i, vmath::tanh (vmath::load<V> (x + i) * k) * makeup);
    for (; i < n; ++i)
        x[i] = vmath::tanh (x[i] * k) * makeup;
}

__attribute__ ((target ("avx2"))) void saturateWide (float* x, int n, float k, float makeup)
{
    saturateWith<vmath::Vec8> (x, n, k, makeup);
}
}

void saturate (float* x, int n, float k, float makeup)
{
    if (vmath::wideVectors)
        saturateWide (x, n, k, makeup);
    else
        saturateWith<vmath::Vec4> (x, n, k, makeup);
}

void TapeDrive::process (float* left, float* right, int n, float activity)
{
    const float k = 3.0f * activity + 1.0f, makeup = 1.0f - 0.66f * activity;
    saturate (left, n, k, makeup);
    saturate (right, n, k, makeup);
}
}
