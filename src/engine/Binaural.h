#pragma once

namespace korvel
{
// Binaural impulse responses prepared for the device rate (completed with the spatial stage).
struct HrtfSet
{
};

// Per-instrument binaural renderer state (completed with the spatial stage).
struct BinauralState
{
};
}
