#pragma once
#include <cstdint>

namespace korvel
{
struct LiveMap;

// The song clock and the energy curve; advances only while pieces are rendered.
struct EnergyArc
{
    double seconds = 0.0;
    double beats = 0.0;
    double phase = 0.0;   // evolution phase in cycle units
    int64_t step = 0;     // current sixteenth: floor(4 * beats + 1e-8)
    float arc = 0.0f;     // 0..1
    float energy = 0.0f;  // 0..1
    int section = 0;      // 0..5, index into stageNames

    void update (const LiveMap& map); // the engine defines it
};
}
