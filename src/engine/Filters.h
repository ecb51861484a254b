#pragma once

namespace korvel
{
// Low-pass filter of the per-node chain (completed with the sound chain).
struct LowPass
{
};

// Adaptive resonance tamer of every instrument (completed with the sound chain).
struct ResonanceTamer
{
};
}
