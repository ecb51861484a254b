#pragma once
#include <cmath>

// Geometry for everything that writes map positions.
namespace korvel
{
// The session reader refuses a coordinate beyond this, so nothing may write one.
constexpr float maxPosition = 1000000.0f;

inline float clampPosition (float v)
{
    return v < -maxPosition ? -maxPosition : (v > maxPosition ? maxPosition : v);
}

struct SinCos
{
    double sin = 0.0, cos = 1.0;
};

// Sine and cosine from fixed polynomials rather than the maths library, whose last bits
// may change from one version to the next: layouts must repeat bit for bit on every machine.
// Within about 1e-16 of the true values for |angle| below 1e6.
inline SinCos sinCos (double angle)
{
    if (! std::isfinite (angle))
        return { NAN, NAN };

    // angle = k pi/2 + r with |r| <= pi/4; pi/2 in two parts, the first exact in 33 bits,
    // so k x the first part has no rounding error for |k| below 2^20.
    const double k = std::floor (angle * 0.63661977236758134308 + 0.5);
    const double r = (angle - k * 1.57079632673412561417) - k * 6.07710050650619224932e-11;
    const double z = r * r;

    const double s = r + r * z * (-1.66666666666666324348e-01 + z * (8.33333333332248946124e-03
                     + z * (-1.98412698298579493134e-04 + z * (2.75573137070700676789e-06
                     + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double c = 1.0 - 0.5 * z + z * z * (4.16666666666666019037e-02 + z * (-1.38888888888741095749e-03
                     + z * (2.48015872894767294178e-05 + z * (-2.75573143513906633035e-07
                     + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));

    switch ((int) (k - 4.0 * std::floor (k * 0.25)))
    {
        case 1: return { c, -s };
        case 2: return { -s, -c };
        case 3: return { -c, s };
        default: return { s, c };
    }
}
}
