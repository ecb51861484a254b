/*
 * Turns the arc's phase into a section, a smooth curve value and an energy. The phase picks a
 * cycle and a place in it, seeded bounds pick the section, and the map's motion and density shape
 * the result.
 */
#include "engine/EnergyArc.h"
#include "engine/Hash.h"
#include "map/document/LiveMap.h"
#include <cmath>

namespace korvel
{
namespace
{
constexpr float sectionBounds[7] { 0.0f, 48.0f, 126.0f, 185.0f, 244.0f, 308.0f, 360.0f };
constexpr float sectionLevels[7] { 0.38f, 0.62f, 0.91f, 0.76f, 0.19f, 0.24f, 0.38f };

float clampUnit (float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
}

void EnergyArc::update (const LiveMap& map)
{
    // A phase of 400 is cycle 1 with u at 40.
    const int cycle = (int) (phase / 360.0);
    const auto u = (float) (phase - cycle * 360.0);

    // Inner bounds move by up to 11.5 units, differently in every cycle.
    const uint32_t cycleOffset = 0u - (uint32_t) cycle * 1253254570u;
    float bounds[7];
    for (int k = 0; k < 7; ++k)
        bounds[k] = sectionBounds[k]
                    + (k == 0 || k == 6 ? 0.0f : (hash01 (map.seed, k, cycleOffset) - 0.5f) * 23.0f);

    int s = 0;
    for (int k = 1; k <= 5 && u >= bounds[k]; ++k)
        s = k;

    // The divisor stays positive: the closest inner bounds are 59 apart and can approach by 23 at
    // most, leaving 36.
    const float f = clampUnit ((u - bounds[s]) / (bounds[s + 1] - bounds[s]));
    const float level = sectionLevels[s] + (sectionLevels[s + 1] - sectionLevels[s]) * (3.0f - 2.0f * f) * f * f;
    const double sway = 0.06 * std::sin (0.103 * phase) + 0.045 * std::sin (0.039 * phase + (double) map.seed);

    section = s;
    arc = clampUnit ((float) (level + sway));
    energy = clampUnit ((map.motion + 0.38f) * (arc - 0.53f) + 0.53f + (map.density - 0.54f) * 1.15f);
}
}
