#pragma once

// Branch-free sine, cosine and tanh for loops over a piece: written with plain arithmetic and
// selects so that the compiler vectorises the loops that call them, without -ffast-math.
// Each is a fixed sequence of IEEE operations, so results repeat bit for bit.
namespace korvel::vmath
{
constexpr float pi = 3.14159265358979f;
constexpr float halfPi = 1.57079632679490f;
constexpr float twoPi = 6.28318530717959f;

// Rounds to the nearest whole number for |x| < 2^22 (adding and removing 1.5 * 2^23).
inline float nearest (float x)
{
    constexpr float magic = 12582912.0f;
    return (x + magic) - magic;
}

// sin(y) for y in -pi/2..pi/2: an odd polynomial, within 2e-7 of the true value.
inline float sinCentral (float y)
{
    const float z = y * y;
    float p = -2.391552378e-08f;
    p = p * z + 2.752671207e-06f;
    p = p * z - 1.984088885e-04f;
    p = p * z + 8.333330974e-03f;
    p = p * z - 1.666666716e-01f;
    p = p * z + 1.0f;
    return y * p;
}

// x reduced to -pi..pi (two-part 2 pi keeps the reduction exact enough for a few hundred radians).
inline float wrap (float x)
{
    const float k = nearest (x * (1.0f / twoPi));
    return (x - k * 6.28125f) - k * 1.9353071795864769e-3f;
}

inline float sinWrapped (float r) // r in -pi..pi
{
    const float folded = r > halfPi ? pi - r : (r < -halfPi ? -pi - r : r);
    return sinCentral (folded);
}

inline float cosWrapped (float r) // r in -pi..pi
{
    return sinCentral (halfPi - (r < 0.0f ? -r : r));
}

inline float sin (float x) { return sinWrapped (wrap (x)); }

inline float cos (float x) { return cosWrapped (wrap (x)); }

// tanh as a rational function on -7.9..7.9 (saturated outside), within 4e-7.
inline float tanh (float x)
{
    constexpr float limit = 7.90531110763549805f;
    x = x > limit ? limit : (x < -limit ? -limit : x);
    const float z = x * x;
    float p = -2.76076847742355e-16f;
    p = p * z + 2.00018790482477e-13f;
    p = p * z - 8.60467152213735e-11f;
    p = p * z + 5.12229709037114e-08f;
    p = p * z + 1.48572235717979e-05f;
    p = p * z + 6.37261928875436e-04f;
    p = p * z + 4.89352455891786e-03f;
    p = x * p;
    float q = 1.19825839466702e-06f;
    q = q * z + 1.18534705686654e-04f;
    q = q * z + 2.26843463243900e-03f;
    q = q * z + 4.89352518554385e-03f;
    return p / q;
}
}
