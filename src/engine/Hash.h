#pragma once
#include <cstdint>

namespace korvel
{
// The repeatable hash of seed and counter, with an optional per-choice offset.
// Computed in uint32_t: the wrap-around is the definition, not an accident.
inline float hash01 (int64_t seed, int64_t counter, uint32_t offset = 0)
{
    uint32_t x = (uint32_t) seed * 374761393u - (uint32_t) counter * 1640531527u + offset;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return (float) ((x >> 8) ^ (x >> 24)) / 16777216.0f;
}
}
