#pragma once

// Vec8 values only live inside functions compiled for AVX2, where these are inlined: the note
// about passing them without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Sine, cosine and tanh for whole pieces, on the compiler's short vectors (GCC and Clang vector
// extensions) and on single floats alike. Every lane runs the same fixed sequence of IEEE
// operations (no -ffast-math, no fused multiply-add), so results repeat bit for bit and do not
// depend on the vector width: Vec4 is plain SSE, Vec8 is used inside functions compiled for AVX2.
namespace korvel::vmath
{
using Vec4 = float __attribute__ ((vector_size (16)));
using Vec8 = float __attribute__ ((vector_size (32)));
using Bits4 = int __attribute__ ((vector_size (16)));
using Bits8 = int __attribute__ ((vector_size (32)));

// Whether this processor runs the AVX2 versions (decided once at start-up; tests flip it to
// compare both).
extern bool wideVectors;
// Whether it also runs the AVX-512 versions (x86-64-v4; tests flip it likewise).
extern bool wideVectors512;

template <typename V>
constexpr int lanesOf = (int) (sizeof (V) / sizeof (float));

#define KORVEL_VECTOR_INLINE inline __attribute__ ((always_inline))

// A function also built for AVX2, the version picked at load time. Loops that do the same
// operations lane by lane give the same bits either way (nothing is fused: -ffp-contract=off).
// No clones under ThreadSanitizer, whose runtime is not up yet when their resolvers run.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && ! defined (__SANITIZE_THREAD__)
 #define KORVEL_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define KORVEL_VECTOR_CLONES
#endif

constexpr float pi = 3.14159265358979f;
constexpr float halfPi = 1.57079632679490f;
constexpr float twoPi = 6.28318530717959f;

template <typename V>
KORVEL_VECTOR_INLINE V splat (float x) { return V {} + x; }

// A stereo frame in one short vector, so that a stage does to both channels with one operation
// what it did to each: lanes left, right, and two that go along unused.
using Pair = Vec4;
KORVEL_VECTOR_INLINE Pair pair (float left, float right) { return Pair { left, right, 0.0f, 0.0f }; }

template <typename V>
KORVEL_VECTOR_INLINE V load (const float* p)
{
    V v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
KORVEL_VECTOR_INLINE void store (float* p, V v) { __builtin_memcpy (p, &v, sizeof v); }

// 0, 1, 2, ... in the lanes.
template <typename V>
KORVEL_VECTOR_INLINE V ramp()
{
    V v;
    for (int i = 0; i < lanesOf<V>; ++i)
        v[i] = (float) i;
    return v;
}

// Rounds to the nearest whole number for |x| < 2^22 (adding and removing 1.5 x 2^23).
template <typename T>
KORVEL_VECTOR_INLINE T nearest (T x)
{
    constexpr float magic = 12582912.0f;
    return (x + magic) - magic;
}

// sin (y) for y in -pi/2..pi/2: an odd polynomial, within 2e-7 of the true value.
template <typename T>
KORVEL_VECTOR_INLINE T sinCentral (T y)
{
    const T z = y * y;
    T p = z * -2.391552378e-08f + 2.752671207e-06f;
    p = p * z - 1.984088885e-04f;
    p = p * z + 8.333330974e-03f;
    p = p * z - 1.666666716e-01f;
    p = p * z + 1.0f;
    return y * p;
}

// x reduced to -pi..pi (2 pi in two parts, so the reduction stays exact for a few hundred radians).
template <typename T>
KORVEL_VECTOR_INLINE T wrap (T x)
{
    const T k = nearest (x * (1.0f / twoPi));
    return (x - k * 6.28125f) - k * 1.9353071795864769e-3f;
}

// |x|, and |m| with the sign of s, by the sign bit.
KORVEL_VECTOR_INLINE float magnitude (float x) { return __builtin_fabsf (x); }
KORVEL_VECTOR_INLINE Vec4 magnitude (Vec4 x) { return (Vec4) ((Bits4) x & 0x7fffffff); }
KORVEL_VECTOR_INLINE Vec8 magnitude (Vec8 x) { return (Vec8) ((Bits8) x & 0x7fffffff); }
KORVEL_VECTOR_INLINE float withSignOf (float m, float s) { return __builtin_copysignf (m, s); }
KORVEL_VECTOR_INLINE Vec4 withSignOf (Vec4 m, Vec4 s)
{
    return (Vec4) (((Bits4) m & 0x7fffffff) | ((Bits4) s & (int) 0x80000000));
}
KORVEL_VECTOR_INLINE Vec8 withSignOf (Vec8 m, Vec8 s)
{
    return (Vec8) (((Bits8) m & 0x7fffffff) | ((Bits8) s & (int) 0x80000000));
}

template <typename T>
KORVEL_VECTOR_INLINE T clamp (T x, float lo, float hi)
{
    if constexpr (sizeof (T) == sizeof (float))
        return x > hi ? hi : (x < lo ? lo : x);
    else
    {
        x = x > hi ? splat<T> (hi) : x;
        return x < lo ? splat<T> (lo) : x;
    }
}

// sin and cos of r in -pi..pi: sin folds |r| into 0..pi/2 around pi/2; cos (r) = sin (pi/2 - |r|).
template <typename T>
KORVEL_VECTOR_INLINE T sinWrapped (T r)
{
    const T a = magnitude (r);
    const T folded = a > halfPi ? pi - a : a;
    return sinCentral (withSignOf (folded, r));
}

template <typename T>
KORVEL_VECTOR_INLINE T cosWrapped (T r)
{
    return sinCentral (halfPi - magnitude (r));
}

template <typename T>
KORVEL_VECTOR_INLINE T sin (T x) { return sinWrapped (wrap (x)); }

template <typename T>
KORVEL_VECTOR_INLINE T cos (T x) { return cosWrapped (wrap (x)); }

// tanh as a rational function on -7.9..7.9 (saturated outside), within 4e-7.
template <typename T>
KORVEL_VECTOR_INLINE T tanh (T x)
{
    x = clamp (x, -7.90531110763549805f, 7.90531110763549805f);
    const T z = x * x;
    T p = z * -2.76076847742355e-16f + 2.00018790482477e-13f;
    p = p * z - 8.60467152213735e-11f;
    p = p * z + 5.12229709037114e-08f;
    p = p * z + 1.48572235717979e-05f;
    p = p * z + 6.37261928875436e-04f;
    p = p * z + 4.89352455891786e-03f;
    p = x * p;
    T q = z * 1.19825839466702e-06f + 1.18534705686654e-04f;
    q = q * z + 2.26843463243900e-03f;
    q = q * z + 4.89352518554385e-03f;
    return p / q;
}
}

#pragma GCC diagnostic pop
