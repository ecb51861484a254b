// TEMPORARY stand-in for the spatial stage, so the sound chain links before it lands: no
// binaural rendering. Delete this file when the real BinauralState definition arrives.
#include "engine/Binaural.h"

namespace korvel
{
void BinauralState::render (const HrtfSet&, float*, float*, int, const NodeParams&, bool, float) {}
}
